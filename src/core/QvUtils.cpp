/*
 * Implements the helpers that need no widgets, from folder scans, file comparison and text
 * searches to size formatting, zip archives and the machine id. They are free functions that keep
 * almost nothing between calls; the main exception is the hourglass handler, which
 * SetHourglassHandler stores and HourglassCursor calls as it is made and destroyed. The zip
 * functions hand their work to ZipWriter and ZipReader. Where a file is to be replaced by its
 * packed or unpacked form, the result is built in the temporary folder first and CopyFileReplacing
 * puts it in place, so a failure before that step leaves the target as it was.
 */
#include "QvUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QUrl>

#include "PromptService.h"
#include "QvFileUtils.h"
#include "VornException.h"

// A missing or unreadable folder counts as empty, so true does not prove that the folder exists.
bool IsFolderEmpty(const QString& folder)
{
    QString f = folder;
    // Stops at one character so that the root "/" is not trimmed to an empty path.
    while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
        f.chop(1);
    QDir dir(f);
    if (!dir.exists() || !dir.isReadable())
        return true;
    // Hidden and System bring in dot files and broken links, so a folder holding just those is not
    // reported as empty.
    return dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool DeleteFolder(const QString& folder, bool toRecycleBin)
{
    // Nothing to delete counts as success, so a second call for the same folder also returns true.
    if (!QFileInfo(folder).isDir())
        return true;
    return ShellFileOperation(folder, QString(), FileOpDelete,
                              FileOpNoConfirmation | FileOpSilent | (toRecycleBin ? 0u : unsigned(FileOpNoUndo)));
}

namespace {
// Walks one folder and calls itself for subfolders. The timer is passed by reference, so the pause
// between event rounds is measured over the whole walk and not per folder.
void findFilesIn(const QString& folder, const QString& upperMask, QStringList& list, bool recursive, QElapsedTimer& timer)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                    QDir::Name);
    for (const QFileInfo& fi : entries) {
        // Keeps windows responsive during long scans. Event handlers can run here, in the middle
        // of the walk, so the caller's list must not be changed by them.
        if (timer.elapsed() >= 50) {
            QCoreApplication::processEvents();
            timer.restart();
        }
        if (fi.isDir()) {
            // isDir() is also true for a link to a folder. Following one that points to a parent
            // would recurse without end, so such links are neither entered nor listed.
            if (recursive && !fi.isSymLink())
                findFilesIn(fi.filePath(), upperMask, list, recursive, timer);
            continue;
        }
        // Just the extension is compared: "a.jpg" gives "*.JPG", which equals the upper-cased mask
        // "*.jpg". A mask with more than that, such as "a*.jpg", matches nothing, while "*.*" also
        // takes files without an extension.
        if (upperMask == QLatin1String("*.*") || QStringLiteral("*") + ExtractFileExt(fi.fileName()).toUpper() == upperMask)
            list << fi.filePath();
    }
}
} // namespace

// Results are appended and list is not cleared first, so several calls can collect into one list.
// The mask is upper-cased once here because findFilesIn compares in upper case.
void FindFiles(const QString& folder, const QString& mask, QStringList& list, bool recursive)
{
    QString f = QDir::fromNativeSeparators(folder);
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    QElapsedTimer timer;
    timer.start();
    findFilesIn(f, mask.toUpper(), list, recursive, timer);
}

// Returns -1 for a missing file, which keeps it apart from an existing empty one with size 0.
qint64 GetFileSizeByName(const QString& fileName)
{
    const QFileInfo fi(fileName);
    return fi.exists() ? fi.size() : -1;
}

// Compares contents block by block. A file that cannot be opened makes the result false, so false
// can also mean that the comparison was not possible.
bool FilesAreEqual(const QString& fileNameA, const QString& fileNameB)
{
    QFile a(fileNameA), b(fileNameB);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    if (a.size() != b.size())
        return false;
    constexpr qint64 block = 256 * 1024;
    QByteArray ba(block, Qt::Uninitialized), bb(block, Qt::Uninitialized);
    for (;;) {
        const qint64 na = a.read(ba.data(), block);
        const qint64 nb = b.read(bb.data(), block);
        // Once the counts are known to be equal, testing na alone covers a read error on both
        // sides.
        if (na != nb || na < 0)
            return false;
        // Both files ended together with no difference found; two empty files get here in the
        // first round.
        if (na == 0)
            return true;
        if (memcmp(ba.constData(), bb.constData(), size_t(na)) != 0)
            return false;
    }
}

// The new process is started before this one leaves, so both run side by side for a moment. quit()
// just asks the event loop to end, and the code after the call still runs. mid(1) drops the
// program name from the arguments.
void RestartApplication()
{
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

// Fixes the size first, since the position checks depend on it, then moves the frame into
// workArea.
QRect FitRectToMonitor(const QRect& rect, const QRect& workArea, const QRect& desktop, bool sizeable, bool useWorkArea)
{
    QRect r = rect;
    if (sizeable) {
        const QRect limit = useWorkArea ? workArea : desktop;
        int w = qMin(r.width(), limit.width());
        int h = qMin(r.height(), limit.height());
        // The minimum of 300 by 200 is applied after the limit and therefore wins on a smaller
        // area.
        h = qMax(h, 200);
        w = qMax(w, 300);
        r.setSize(QSize(w, h));
    }
    // Computed from x and width because QRect::right() is one less than their sum.
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    if (r.x() + r.width() > right)
        r.moveLeft(right - r.width());
    // Tested after the right edge so that the left edge wins when the frame is too wide. With a
    // work area from 0 to 1000, a frame at 200 of width 1200 first moves to -200 and then to 0.
    // Top and bottom follow the same order.
    if (r.x() < workArea.x())
        r.moveLeft(workArea.x());
    if (r.y() + r.height() > bottom)
        r.moveTop(bottom - r.height());
    if (r.y() < workArea.y())
        r.moveTop(workArea.y());
    return r;
}

QString JoinIntegers(const QList<int>& values, bool compact)
{
    QStringList parts;
    parts.reserve(values.size());
    for (int v : values)
        parts << QString::number(v);
    return parts.join(compact ? QStringLiteral(", ") : QStringLiteral(" , "));
}

// Surrounding blanks are accepted. The number must fit an int, so "3000000000" gives false.
bool IsInteger(const QString& text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok && !text.trimmed().isEmpty();
}

// Each character of delimiters separates on its own. Blank pieces are dropped but the others keep
// their spaces: "a; b;;" split at ";" gives "a" and " b".
void SplitString(const QString& text, const QString& delimiters, QStringList& list)
{
    list.clear();
    QString piece;
    auto flush = [&] {
        if (!piece.trimmed().isEmpty())
            list << piece;
        piece.clear();
    };
    for (QChar c : text) {
        if (delimiters.contains(c))
            flush();
        else
            piece += c;
    }
    // The last piece has no delimiter after it and would be lost without this call.
    flush();
}

QString FloatToStrDot(double value)
{
    QString s = QLocale().toString(value, 'g', 15);
    // Group separators must go before the comma becomes a dot. In a German locale 1234.5 is
    // written "1.234,5", turns into "1234,5" here and into "1234.5" below.
    s.remove(QLocale().groupSeparator());
    return s.replace(QLatin1Char(','), QLatin1Char('.'));
}

QString IncludeTrailingSlash(const QString& text)
{
    return text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
}

// Encodes the text as UTF-8 with percent signs, leaving the characters !'()* as they are besides
// the usual unreserved ones.
QString UrlEncode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!'()*"));
}

int FindCharForward(const QString& text, int start, QChar ch, QChar stopCh)
{
    if (start < 1)
        start = 1;
    for (int i = start; i <= text.size(); ++i) {
        const QChar c = text[i - 1];
        if (c == ch)
            return i;
        // A stopCh at the start position is ignored, so a search may begin on one. In "<b>",
        // looking for ">" from 1 with stopCh "<" returns 3. As ch is tested first, it is also
        // found when both are the same character.
        if (c == stopCh && i != start)
            return 0;
    }
    return 0;
}

namespace {
// Takes a 1-based pos and compares without regard to case; a match that would run past the end of
// text is refused.
bool matchesAt(const QString& subText, const QString& text, int pos)
{
    return pos >= 1 && pos - 1 + subText.size() <= text.size()
        && QStringView(text).mid(pos - 1, subText.size()).compare(subText, Qt::CaseInsensitive) == 0;
}
} // namespace

int FindTextForward(const QString& subText, const QString& text, int start, QChar stopCh)
{
    if (subText.isEmpty())
        return 0;
    if (start < 1)
        start = 1;
    for (int i = start; i - 1 + subText.size() <= text.size(); ++i) {
        if (matchesAt(subText, text, i))
            return i;
        // With i counted from 1, text[i] is the character after position i, so the search ends
        // before a match could begin on stopCh. In "a;b", looking for "b" with stopCh ";" gives 0
        // from position 1 but 3 from position 2.
        if (i < text.size() && text[i] == stopCh)
            return 0;
    }
    return 0;
}

int FindTextBackward(const QString& subText, const QString& text, int start, QChar stopCh)
{
    if (subText.isEmpty() || start <= 0)
        return 0;
    // A start beyond the end is pulled back to the last character. The result is where the match
    // begins, which is at or before start.
    for (int i = qMin(start, int(text.size())); i >= 1; --i) {
        if (matchesAt(subText, text, i))
            return i;
        // text[i - 2] is the character before position i, the mirror of the test in
        // FindTextForward.
        if (i >= 2 && text[i - 2] == stopCh)
            return 0;
    }
    return 0;
}

QString FormatSizeWithUnit(const QString& unitName, double value)
{
    // Keeps about three digits: 9.5 shows as 9.50, 45.25 with one decimal and 120.4 as 120.
    const int decimals = value < 10 ? 2 : (value >= 100 ? 0 : 1);
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals) + QLatin1Char(' ') + unitName;
}

QString FormatByteSize(qint64 size, bool useNbsp, bool inKB)
{
    QString result;
    if (size <= 0) {
        result = QStringLiteral("0 bytes");
    } else if (inKB) {
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        // Adding 1 after the integer division keeps files of 1 to 1023 bytes from showing as 0 KB.
        result = locale.toString(size / 1024 + 1) + QStringLiteral(" KB");
    } else {
        const double k = double(size) / 1024.0, m = k / 1024.0, g = m / 1024.0;
        if (g >= 1)
            result = FormatSizeWithUnit(QStringLiteral("GB"), g);
        else if (m >= 1)
            result = FormatSizeWithUnit(QStringLiteral("MB"), m);
        else if (k >= 1)
            result = FormatSizeWithUnit(QStringLiteral("KB"), k);
        else
            result = QString::number(size) + QStringLiteral(" bytes");
    }
    // The result is then HTML and no longer plain text.
    if (useNbsp)
        result.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    return result;
}

namespace {
QString encodeMapPart(const QString& part)
{
    QString s = part.trimmed();
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // A plus typed by the user is already "%2B" at this point, so the "+" put in for spaces stays
    // unambiguous.
    return UrlEncode(s).replace(QLatin1String("%20"), QLatin1String("+"));
}
} // namespace

QString MapUrlForAddress(const QString& address, const QString& city, const QString& zipCode, const QString& state,
                         const QString& country)
{
    QString url = QStringLiteral("https://www.openstreetmap.org/search?query=<ADDRESS>, <CITY>, <STATE>, <ZIPCODE>, <COUNTRY>");
    // Case-insensitive placeholder replacement, as in page templates.
    const std::pair<const char*, QString> parts[] = {{"<address>", encodeMapPart(address)},
                                                     {"<city>", encodeMapPart(city)},
                                                     {"<state>", encodeMapPart(state)},
                                                     {"<zipcode>", encodeMapPart(zipCode)},
                                                     {"<country>", encodeMapPart(country)}};
    // An encoded value contains no "<", so text from one field cannot be taken for a placeholder
    // in a later round.
    for (const auto& [tag, value] : parts)
        url.replace(QLatin1String(tag), value, Qt::CaseInsensitive);
    return url;
}

void ShowSmtpSettingsWarning(const QString& reason)
{
    ShowWarning(QStringLiteral("Invalid SMTP email server settings. ") + reason);
}

// Stops at the first problem and shows one warning for it. User name and password matter just when
// authentication is required; no connection is tried.
bool ValidateSmtpSettings(const QString& server, const QString& fromAddress, const QString& userName,
                          const QString& password, bool authenticationRequired)
{
    QString reason;
    if (server.trimmed().isEmpty())
        reason = QStringLiteral("SMTP server name is empty. Specify a valid SMTP server name.");
    else if (fromAddress.trimmed().isEmpty())
        reason = QStringLiteral("\"From\" email address is empty. Specify a valid email address.");
    else if (authenticationRequired && userName.trimmed().isEmpty())
        reason = QStringLiteral("User name is empty. Specify a valid user name.");
    else if (authenticationRequired && password.trimmed().isEmpty())
        reason = QStringLiteral("Password is empty. Specify a valid password.");
    if (reason.isEmpty())
        return true;
    ShowSmtpSettingsWarning(reason);
    return false;
}

QString GetComputerID()
{
    // The hardware address of the first network adapter (by name), else the
    // machine id, else the host name (a container or chroot may have neither).
    QDir net(QStringLiteral("/sys/class/net"));
    // Sorting by name keeps the choice repeatable, but an added adapter that sorts earlier changes
    // the id.
    const QStringList adapters = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& a : adapters) {
        if (a == QLatin1String("lo"))
            continue;
        QFile f(net.filePath(a) + QStringLiteral("/address"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString mac = QString::fromLatin1(f.readAll()).trimmed().toUpper();
        // Adapters with a blank or all-zero address would not tell machines apart, so the next one
        // is tried.
        if (mac.size() > 1 && mac != QLatin1String("00:00:00:00:00:00"))
            return mac;
    }
    QFile id(QStringLiteral("/etc/machine-id"));
    if (id.open(QIODevice::ReadOnly)) {
        const QString hex = QString::fromLatin1(id.readAll()).trimmed().toUpper();
        // An id beginning "0123456789ab" is shortened to "0123-4567".
        if (hex.size() >= 8)
            return hex.left(4) + QLatin1Char('-') + hex.mid(4, 4);
    }
    return QSysInfo::machineHostName();
}

void ZipFolder(const QString& zipName, const QString& folder, const ZipProgress& progress)
{
    ZipWriter writer(zipName);
    writer.addFolder(folder, QString(), 7);
    writer.commit(progress);
}

// With an empty zipName the archive takes the place of fileName itself, the form that UnzipFile
// undoes when its destFile is empty.
void ZipFile(const QString& fileName, const QString& zipName)
{
    if (!zipName.isEmpty()) {
        ZipWriter writer(zipName);
        writer.addFile(fileName, QFileInfo(fileName).fileName(), 7);
        writer.commit();
        return;
    }
    // The name is taken at once, so that two callers never share it.
    QFile reserved;
    const QString temp = CreateUniqueFile(GetTempFolder() + QStringLiteral("temp.zip"), QString(), reserved);
    // Closing leaves the empty file on disk, and that file keeps the name taken until the writer
    // uses it.
    reserved.close();
    try {
        {
            // The inner block destroys the writer before its archive is copied.
            ZipWriter writer(temp);
            writer.addFile(fileName, QFileInfo(fileName).fileName(), 7);
            writer.commit();
        }
        // The original is replaced here, after commit has returned, so an exception while packing
        // leaves it untouched.
        CopyFileReplacing(temp, fileName);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    QFile::remove(temp);
}

void UnzipFile(const QString& zipName, const QString& destFile, qint64 maxSize)
{
    // Held by pointer so that the reader can be released before the copy, which may overwrite the
    // archive it reads.
    std::unique_ptr<ZipReader> reader;
    try {
        reader = std::make_unique<ZipReader>(zipName);
    } catch (const VornException& e) {
        // Recognised by its exact text, so this comparison must follow any change to that message
        // in the reader.
        if (e.message() == QLatin1String("File is not a zip file."))
            throw VornException(QStringLiteral("UnzipFile failed: File is not a zip file."));
        throw;
    }
    if (reader->count() == 0 || reader->entry(0).isFolder)
        throw VornException(QStringLiteral("UnzipFile failed: Archive contains no files"));
    if (reader->count() > 1)
        throw VornException(QStringLiteral("UnzipFile failed: Archive contains more than 1 file."));
    if (reader->entry(0).isSymLink)
        throw VornException(QStringLiteral("UnzipFile failed: Archive contains no files"));

    // Only the one entry, under a name of our own: the archive may come from a server.
    QString tempFolder;
    for (int attempt = 0; attempt < 100 && tempFolder.isEmpty(); ++attempt) {
        const QString candidate = GetUniqueFolderName(GetTempFolder(), QStringLiteral("TempUnzipFolder"));
        // GetUniqueFolderName just proposes a name; mkdir decides who owns it. After 100 lost
        // attempts the function gives up with an exception.
        if (QDir().mkdir(candidate))   // fails when another caller took the name meanwhile
            tempFolder = candidate;
    }
    if (tempFolder.isEmpty())
        throw VornException(QStringLiteral("Unable to create a temporary folder in \"%1\".").arg(GetTempFolder()));
    try {
        const QString unpacked = tempFolder + QStringLiteral("/unzipped.tmp");
        reader->extractTo(0, unpacked, maxSize);
        reader.reset();
        CopyFileReplacing(unpacked, destFile.isEmpty() ? zipName : destFile);
    } catch (...) {
        QDir(tempFolder).removeRecursively();
        throw;
    }
    QDir(tempFolder).removeRecursively();
}

namespace {
// One handler for the whole program, kept without a lock, so it must not be replaced while another
// thread uses it.
std::function<void(bool)> hourglassHandler;
} // namespace

void SetHourglassHandler(std::function<void(bool)> handler)
{
    hourglassHandler = std::move(handler);
}

HourglassCursor::HourglassCursor()
{
    // Remembers whether this object really showed an hourglass. If a handler is installed during
    // its lifetime, the destructor then does not take back one that was never shown.
    active_ = bool(hourglassHandler);
    if (active_)
        hourglassHandler(true);
}

HourglassCursor::~HourglassCursor()
{
    if (active_ && hourglassHandler)
        hourglassHandler(false);
}

bool CpuHasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    // The static is initialised once, even with several threads calling. The comma expression runs
    // __builtin_cpu_init before the feature is queried.
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
#else
    return false;
#endif
}
