/*
 * Checks addresses and hands a message to the desktop's mail program as command-line arguments.
 * HandOffMail does the work: it parses both address lists, builds one mailto: argument, copies the
 * attachment into a folder of its own and waits for the program to end. The SendMapi functions are
 * short forms of it. Copies stay behind after the call and are cleared by a later call of
 * MailHandOffFolder once they are old enough.
 */
#include "Email.h"

#include "Mapping.h"
#include "VornException.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

QString MailHandOffCommand = QStringLiteral("xdg-email");

namespace {

constexpr int KeepHandOffDays = 7;

bool isPlainAddress(const QString& a)
{
    // "a@b" passes; "@b", "a@" and "-a@b" do not. A leading "-" could be taken for an option by a
    // command line.
    if (!a.contains(QLatin1Char('@')) || a.startsWith(QLatin1Char('-')) || a.startsWith(QLatin1Char('@'))
        || a.endsWith(QLatin1Char('@')))
        return false;
    for (const QChar c : a) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>')
            || c == QLatin1Char('"') || c == QLatin1Char(',') || c == QLatin1Char(';'))
            return false;
    }
    return true;
}

// The attachment as a copy the mail program can read after our own files are gone.
QString handOffCopy(const QString& fileName)
{
    const QFileInfo source(fileName);
    // Each copy gets a unique folder, so the attachment keeps its own file name and two files of
    // the same name do not collide.
    QTemporaryDir dir(MailHandOffFolder() + QStringLiteral("/XXXXXX"));
    if (!dir.isValid())
        throw VornException(QStringLiteral("Unable to create the temporary folder \"%1\".").arg(MailHandOffFolder()));
    // Without this the folder would be deleted when dir goes out of scope, before the mail program
    // has read the copy.
    dir.setAutoRemove(false);
    const QString copy = dir.path() + QLatin1Char('/') + source.fileName();
    if (!QFile::copy(source.absoluteFilePath(), copy)) {
        // Automatic removal is already off, so the empty folder has to be removed by hand.
        dir.remove();
        throw VornException(QStringLiteral("Unable to copy \"%1\" to \"%2\".").arg(fileName, copy));
    }
    return copy;
}

} // namespace

bool IsEmailAddress(const QString& text) { return text.contains(QLatin1Char('@')); }

QStringList ParseEmailAddresses(const QString& text)
{
    QStringList addresses;
    QString item;
    auto take = [&] {
        const QString a = item.trimmed();
        item.clear();
        if (a.isEmpty())
            return;
        if (!isPlainAddress(a))
            throw VornException(QStringLiteral("Invalid email address \"%1\".").arg(a));
        addresses << a;
    };
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';'))
            take();
        else
            item += c;
    }
    // The last item has no separator after it.
    take();
    return addresses;
}

QString MailHandOffFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    const QString folder = CreatePrivateTempFolder(cache, QStringLiteral("vorn-mail-handoff"));
    const QDateTime oldest = QDateTime::currentDateTime().addDays(-KeepHandOffDays);
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        // The age is that of the copy's folder, which is set when the file is put into it.
        if (entry.lastModified() < oldest)
            QDir(entry.absoluteFilePath()).removeRecursively();
    }
    return folder;
}

bool HandOffMail(const MailHandOffMessage& message)
{
    // Parsing comes before any copying, so a refused address leaves no attachment copy behind.
    QStringList to, bcc;
    for (const QString& list : message.to)
        to << ParseEmailAddresses(list);
    for (const QString& list : message.bcc)
        bcc << ParseEmailAddresses(list);

    // Every address inside one mailto: argument, so none can be read as an option.
    auto encoded = [](const QStringList& list) {
        QStringList out;
        for (const QString& a : list)
            out << QString::fromLatin1(QUrl::toPercentEncoding(a, "@!$'*+-._~=/{}|^`"));
        return out.join(QLatin1Char(','));
    };
    QString mailto = QStringLiteral("mailto:") + encoded(to);
    if (!bcc.isEmpty())
        mailto += QStringLiteral("?bcc=") + encoded(bcc);
    QStringList args{QStringLiteral("--utf8")};
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    if (!message.attachment.isEmpty() && QFileInfo(message.attachment).isFile())
        args << QStringLiteral("--attach") << handOffCopy(message.attachment);
    args << mailto;

    // The whole setting is the program's name or path: it is not split at blanks, so it cannot
    // carry arguments.
    const QString program = MailHandOffCommand.trimmed().isEmpty() ? QStringLiteral("xdg-email") : MailHandOffCommand.trimmed();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    if (!process.waitForStarted())
        return false;
    // The mail program's own dialog may stay up for long: wait for it.
    process.waitForFinished(-1);
    // A crash is told apart from a normal end first, since the exit code means something only
    // after a normal one.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void SendMapiMail(const QStringList& recipients) { SendMapiMailWithAttachment(recipients, QString()); }

void SendMapiMailWithAttachment(const QStringList& recipients, const QString& fileName)
{
    if (recipients.isEmpty())
        return;
    MailHandOffMessage m;
    m.to = recipients;
    m.attachment = fileName;
    // The result is dropped: a refused address still raises, but a mail program that fails is not
    // reported.
    HandOffMail(m);
}
