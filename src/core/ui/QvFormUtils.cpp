#include "QvFormUtils.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "QvUtils.h"
#include "SettingsStore.h"

namespace {
bool isSizeable(const QWidget* form)
{
    // Fixed-size dialogs have equal minimum and maximum sizes.
    return form->minimumSize() != form->maximumSize();
}
} // namespace

void RestoreFormPosition(QWidget* form, const QString& registryKey, bool withSize)
{
    auto settings = OpenUserSettings();
    settings->beginGroup(registryKey);
    const QString name = form->objectName();
    bool ok = false;
    QPoint pos = form->pos();
    if (const int v = settings->value(name + QStringLiteral("Left")).toInt(&ok); ok)
        pos.setX(v);
    if (const int v = settings->value(name + QStringLiteral("Top")).toInt(&ok); ok)
        pos.setY(v);
    form->move(pos);
    if (withSize) {
        QSize size = form->size();
        if (const int v = settings->value(name + QStringLiteral("Width")).toInt(&ok); ok)
            size.setWidth(v);
        if (const int v = settings->value(name + QStringLiteral("Height")).toInt(&ok); ok)
            size.setHeight(v);
        form->resize(size);
    }
    FitFormToMonitor(form, nullptr, false);
}

void SaveFormPosition(QWidget* form, const QString& registryKey, bool withSize)
{
    auto settings = OpenUserSettings();
    settings->beginGroup(registryKey);
    const QString name = form->objectName();
    settings->setValue(name + QStringLiteral("Left"), form->x());
    settings->setValue(name + QStringLiteral("Top"), form->y());
    if (withSize) {
        settings->setValue(name + QStringLiteral("Width"), form->width());
        settings->setValue(name + QStringLiteral("Height"), form->height());
    }
    settings->endGroup();
    SyncSettings(*settings);
}

void FitFormToMonitor(QWidget* form, QScreen* monitor, bool useWorkArea)
{
    QScreen* screen = monitor ? monitor : form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect rect(form->pos(), form->size());
    const QRect fitted = FitRectToMonitor(rect, screen->availableGeometry(), screen->virtualGeometry(),
                                          isSizeable(form), useWorkArea);
    if (fitted.size() != rect.size())
        form->resize(fitted.size());
    if (fitted.topLeft() != rect.topLeft())
        form->move(fitted.topLeft());
}

void DisableAllForms()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->setEnabled(false);
}

void EnableAllForms()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        w->setEnabled(true);
}
