/*
 * Opens documents and map links through the desktop, keeps form sizes within the screen, reads
 * HTML colours and switches the wait cursor. The colour functions share htmlColor and differ in
 * what they return and in whether a bad value brings up an error box. The form size and cursor
 * functions first check that the application object is a QGuiApplication, so they can also be
 * called in a program without windows.
 */
#include "QvUtils.h"

// The helpers that need the GUI library: a program that uses none of them
// (publishing, opening the database from the command line) starts without
// loading it.

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <climits>

#include "PromptService.h"

bool OpenDocument(const QString& fileOrUrl)
{
    if (fileOrUrl.trimmed().isEmpty())
        return false;
    const QUrl asUrl(fileOrUrl);
    const bool isUrl = asUrl.isValid() && asUrl.scheme().size() > 1;   // "c:" is no scheme
    return QDesktopServices::openUrl(isUrl ? asUrl : QUrl::fromLocalFile(fileOrUrl));
}

namespace {
QSize screenSize()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* s = app->primaryScreen())
            return s->size();
    // Without a screen the limit is so large that qMin in the callers changes nothing.
    return QSize(INT_MAX, INT_MAX);
}
} // namespace

// A value below minimum is replaced by the default, not raised to minimum. With default 600,
// minimum 400 and a screen 1080 high, 0 gives 600 and 5000 gives 1080. The minimum is applied last
// and wins over a smaller screen.
int ValidFormHeight(int value, int defaultValue, int minimum)
{
    int v = value < minimum ? defaultValue : value;
    v = qMin(v, screenSize().height());
    return qMax(v, minimum);
}

int ValidFormWidth(int value, int defaultValue, int minimum)
{
    int v = value < minimum ? defaultValue : value;
    v = qMin(v, screenSize().width());
    return qMax(v, minimum);
}

namespace {
// Callers must look at valid and not at the returned colour: an empty value with an unlisted
// itemType gives an invalid QColor, yet counts as valid because it means "no colour".
QColor htmlColor(const QString& value, const QString& itemType, bool* valid, bool showError = true)
{
    *valid = true;
    if (value.isEmpty() || value.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) {
        const QString t = itemType.toLower();
        if (t == QLatin1String("background"))
            return QColor(255, 255, 255);
        if (t == QLatin1String("text"))
            return QColor(0, 0, 0);
        if (t == QLatin1String("link"))
            return QColor(0, 0, 255);
        if (t == QLatin1String("vlink"))
            return QColor(128, 0, 128);
        if (t == QLatin1String("alink"))
            return QColor(255, 0, 0);
        return QColor();
    }
    static const struct {
        const char* name;
        QRgb rgb;
    } names[] = {{"aqua", 0x00FFFF},   {"black", 0x000000}, {"blue", 0x0000FF},  {"fuchsia", 0xFF00FF},
                 {"gray", 0x808080},   {"green", 0x008000}, {"lime", 0x00FF00},  {"maroon", 0x800000},
                 {"navy", 0x000080},   {"olive", 0x808000}, {"purple", 0x800080}, {"red", 0xFF0000},
                 {"silver", 0xC0C0C0}, {"teal", 0x008080},  {"white", 0xFFFFFF}, {"yellow", 0xFFFF00}};
    for (const auto& n : names)
        if (value.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return QColor(QRgb(n.rgb));

    const int first = value.contains(QLatin1Char('#')) ? 1 : 0;
    const QString red = value.mid(first, 2), green = value.mid(first + 2, 2), blue = value.mid(first + 4, 2);
    // Blue highest, red lowest, as the pairs are joined into one number.
    bool ok = false;
    // "#FF8000" splits into FF, 80 and 00 and is joined as "0080FF"; the lowest byte, FF, is then
    // read back as red.
    const QString joined = blue + green + red;
    const uint v = joined.toUInt(&ok, 16);
    // toUInt would accept a leading sign, so one is refused here.
    if (!ok || joined.isEmpty() || joined.startsWith(QLatin1Char('+')) || joined.startsWith(QLatin1Char('-'))) {
        *valid = false;
        if (showError)
            ShowError(InvalidHtmlColorMessage(value));
        return QColor();
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}
} // namespace

QString InvalidHtmlColorMessage(const QString& value)
{
    return value + QStringLiteral(" is not a valid HTML color value. Enter a hex value (#RRGGBB) or a standard color name.");
}

// color may be null when just the validity is wanted. Otherwise it is written even on failure,
// with an invalid QColor.
bool TryHtmlColorToColor(const QString& value, const QString& itemType, QColor* color)
{
    bool valid = false;
    const QColor c = htmlColor(value, itemType, &valid, false);
    if (color)
        *color = c;
    return valid;
}

QColor HtmlColorToColor(const QString& value, const QString& itemType)
{
    bool valid = false;
    return htmlColor(value, itemType, &valid);
}

// The item type passed here affects just the default colour, not validity. A bad value brings up
// the error box.
bool IsValidHtmlColor(const QString& value)
{
    bool valid = false;
    htmlColor(value, QStringLiteral("background"), &valid);
    return valid;
}

void OpenMapForAddress(const QString& address, const QString& city, const QString& zipCode, const QString& state,
                       const QString& country)
{
    OpenDocument(MapUrlForAddress(address, city, zipCode, state, country));
}

// Qt keeps override cursors on a stack, so each call with true needs one with false;
// HourglassCursor makes such pairs.
void ShowWaitCursor(bool on)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}
