/*
 * Sends emails over SMTP with libcurl, keeping one connection for several messages. connect()
 * turns the server text into a URL and opens the connection; send() then checks the message,
 * builds its headers and body and runs a transfer on the same handle; disconnect() frees it. The
 * handle, the options and the state shared with libcurl's callbacks live in Impl, and setCommon()
 * sets the handle up afresh before each transfer. connect() must succeed before send() is called.
 */
#include "SmtpClient.h"

#include "CurlGlobal.h"
#include "Email.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QUuid>
#include <curl/curl.h>

namespace {

// A line break inside a header value would start a new header line, so each CR or LF becomes a
// space; "a\r\nb" gets two.
QString flattened(QString text)
{
    for (QChar& c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text;
}

// Accepts characters from space (0x20) to tilde (0x7e). Text containing "=?" is refused too, since
// a mail reader could take it for an encoded word; the callers then encode it.
bool isPlainAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return !text.contains(QStringLiteral("=?"));
}

// A display name as a quoted string or encoded words.
QByteArray encodeDisplayName(const QString& name)
{
    const QString flat = flattened(name).trimmed();
    if (!isPlainAscii(flat))
        return EncodeHeaderText(flat);
    QString quoted = flat;
    // Backslashes are doubled first; the other way round, those added before quotes would be
    // doubled as well. The name A"B becomes "A\"B".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return '"' + quoted.toLatin1() + '"';
}

QByteArray rfc2822Date(const QDateTime& now)
{
    // The sign is taken from the whole offset, because -30 minutes has an hour part of 0. An
    // offset of -12600 seconds is -210 minutes and gives -0330.
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")) + zone).toLatin1();
}

// Body lines with CR LF ends, quoted-printable, so any server takes it.
QByteArray quotedPrintable(const QString& body)
{
    QString text = body;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QList<QByteArray> lines = text.toUtf8().split('\n');
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QByteArray& line = lines[l];
        int width = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const bool last = i == line.size() - 1;
            QByteArray piece;
            // A space or tab stays only inside a line, since one at the end could be stripped on
            // the way. Other bytes outside the printable range, and "=" itself, become "=" and two
            // hex digits: "é" is C3 A9 in UTF-8 and gives =C3=A9.
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last))
                piece = QByteArray(1, char(c));
            else
                piece = QByteArray("=") + hex[c >> 4] + hex[c & 15];
            // 75 characters plus the "=" of the soft break make the 76 allowed per line. The whole
            // piece is tested, so an escape is never cut: at width 73, "=C3" would reach 76 and
            // moves to the next line.
            if (width + piece.size() > 75) {
                out += "=\r\n";
                width = 0;
            }
            out += piece;
            width += int(piece.size());
        }
        if (l + 1 < lines.size())
            out += "\r\n";
    }
    return out + "\r\n";
}

QString domainOf(const QString& address)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    return at >= 0 ? address.mid(at + 1) : QStringLiteral("localhost");
}

QStringList addressesOf(const QString& list)
{
    try {
        return ParseEmailAddresses(list);
    } catch (const VornException& e) {
        throw ESmtpError(e.message());
    }
}

} // namespace

QString SmtpServerUrl(const QString& server)
{
    QString text = server.trimmed();
    QString scheme = QStringLiteral("smtp");
    int port = 25;
    if (text.startsWith(QStringLiteral("smtps://"), Qt::CaseInsensitive)) {
        scheme = QStringLiteral("smtps");
        port = 465;
        text = text.mid(8);
    } else if (text.startsWith(QStringLiteral("smtp://"), Qt::CaseInsensitive)) {
        text = text.mid(7);
    }
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    QString host = text;
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        port = text.mid(colon + 1).toInt(&ok);
        host = text.left(colon);
        if (!ok || port < 1 || port > 65535)
            throw ESmtpError(QStringLiteral("Invalid SMTP server \"%1\".").arg(flattened(server)));
    }
    // Letters may be non-ASCII here; toAce() below converts them. Characters with a meaning in a
    // URL, such as "@", "/" or "?", are refused, so the host cannot change the shape of the URL.
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')))
            throw ESmtpError(QStringLiteral("Invalid SMTP server \"%1\".").arg(flattened(server)));
    if (host.isEmpty())
        throw ESmtpError(QStringLiteral("Invalid SMTP server \"%1\".").arg(flattened(server)));
    return QStringLiteral("%1://%2:%3").arg(scheme, QString::fromLatin1(QUrl::toAce(host)), QString::number(port));
}

QByteArray EncodeHeaderText(const QString& text)
{
    const QString flat = flattened(text);
    if (isPlainAscii(flat))
        return flat.toLatin1();
    // Words of at most 45 bytes (60 encoded), never splitting a character.
    QByteArray out;
    QByteArray word;
    auto flush = [&] {
        if (word.isEmpty())
            return;
        if (!out.isEmpty())
            out += ' ';
        // 45 bytes make 60 Base64 characters, and the 12 around them give 72, within the 75
        // allowed for one encoded word. Mail readers drop the space between two such words, so the
        // text joins up again.
        out += "=?UTF-8?B?" + word.toBase64() + "?=";
        word.clear();
    };
    for (qsizetype i = 0; i < flat.size(); ++i) {
        QString one = flat.mid(i, 1);
        // A character such as an emoji takes two UTF-16 units, and half of it has no valid UTF-8,
        // so the pair is taken together and i skips its second half.
        if (flat[i].isHighSurrogate() && i + 1 < flat.size())
            one = flat.mid(i++, 2);
        const QByteArray bytes = one.toUtf8();
        // A character that no longer fits starts a new word: 22 times "é" fill 44 bytes, and the
        // next would make 46.
        if (word.size() + bytes.size() > 45)
            flush();
        word += bytes;
    }
    flush();
    return out;
}

// send() relies on this check: exactly one sender, and at least one recipient in to or bcc. A
// message with only bcc recipients passes.
void CheckSmtpMessage(const SmtpMessage& message)
{
    if (addressesOf(message.fromAddress).size() != 1)
        throw ESmtpError(QStringLiteral("Invalid email address \"%1\".").arg(flattened(message.fromAddress)));
    if (addressesOf(message.to).isEmpty() && addressesOf(message.bcc).isEmpty())
        throw ESmtpError(QStringLiteral("The email has no recipient."));
}

// Libcurl holds pointers to this object and to its errorBuffer, so it must stay at one address
// while curl exists.
struct SmtpClient::Impl {
    SmtpOptions options;
    CURL* curl = nullptr;
    bool connected = false;
    QString url;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    QByteArray lastReply;       // the server's last answer line
    QByteArray upload;
    qsizetype uploadPos = 0;
    bool cancelled = false;

    static size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

    // Hands out the next part of upload. With 10 bytes left and room for 4 it gives 4, 4 and 2,
    // then 0, which ends the upload.
    static size_t read(char* buffer, size_t size, size_t n, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const size_t left = size_t(self->upload.size() - self->uploadPos);
        const size_t count = std::min(left, size * n);
        memcpy(buffer, self->upload.constData() + self->uploadPos, count);
        self->uploadPos += qsizetype(count);
        return count;
    }

    // Libcurl calls this repeatedly during a transfer; a result other than 0 aborts it. Once set,
    // cancelled stays set until the next connect() or send(), and check() uses it to tell a cancel
    // from other failures.
    static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto* self = static_cast<Impl*>(user);
        if (self->options.poll && self->options.poll())
            self->cancelled = true;
        return self->cancelled ? 1 : 0;
    }

    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        if (qEnvironmentVariableIsSet("VORN_SMTP_TRACE") && (type == CURLINFO_TEXT || type == CURLINFO_HEADER_OUT))
            fprintf(stderr, "* %.*s", int(size), data);
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* self = static_cast<Impl*>(user);
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        if (!line.isEmpty())
            self->lastReply = line;
        return 0;
    }

    void check(CURLcode rc)
    {
        if (rc == CURLE_OK)
            return;
        if (rc == CURLE_ABORTED_BY_CALLBACK && cancelled)
            throw ESmtpError(SmtpClient::cancelledText());
        // Libcurl's message for this transfer is the more exact one, but it can be empty; then the
        // general text for the code is used.
        QString text = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)).trimmed();
        const QString reply = QString::fromUtf8(lastReply);
        if (!reply.isEmpty() && !text.contains(reply))
            text += QStringLiteral(" (server: ") + reply + QLatin1Char(')');
        throw ESmtpError(text);
    }

    void setCommon()
    {
        // Drops the options of the previous transfer but keeps the open connection, which is how
        // send() goes on where connect() left off. Whatever a transfer needs, login included, must
        // therefore be set again.
        curl_easy_reset(curl);
        errorBuffer[0] = 0;
        lastReply.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.toUtf8().constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(options.connectTimeoutSeconds));
        // Less than 1 byte per second for stallSeconds ends the transfer as timed out.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stallSeconds));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Without verbose mode libcurl does not call debug(), and lastReply would stay empty.
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Impl::debug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::discard);
        // With a login, TLS is required; without, it is used whenever offered.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(options.authenticate ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        if (!options.caFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
        if (options.authenticate) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, options.account.toUtf8().constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, options.password.toUtf8().constData());
        }
    }
};

SmtpClient::SmtpClient(SmtpOptions options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
    CurlGlobalInit();
}

SmtpClient::~SmtpClient() { disconnect(); }

bool SmtpClient::connected() const { return d->connected; }

void SmtpClient::connect()
{
    disconnect();
    d->url = SmtpServerUrl(d->options.server);
    d->curl = curl_easy_init();
    if (!d->curl)
        throw ESmtpError(QStringLiteral("Unable to create an SMTP connection."));
    d->cancelled = false;
    d->setCommon();
    // Greeting, TLS and login, then a NOOP: the connection stays for the messages.
    curl_easy_setopt(d->curl, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(d->curl, CURLOPT_NOBODY, 1L);
    try {
        d->check(curl_easy_perform(d->curl));
    } catch (...) {
        // Without a handle send() refuses to run, so a failed connect() cannot be followed by a
        // message.
        disconnect();
        throw;
    }
    d->connected = true;
}

void SmtpClient::send(const SmtpMessage& message)
{
    if (!d->curl)
        throw ESmtpError(QStringLiteral("Not connected to the SMTP server."));
    CheckSmtpMessage(message);
    const QString from = ParseEmailAddresses(message.fromAddress).value(0);
    const QStringList to = addressesOf(message.to);
    const QStringList bcc = addressesOf(message.bcc);

    QList<QByteArray> headers;
    headers << "Date: " + rfc2822Date(QDateTime::currentDateTime());
    const QByteArray name = flattened(message.fromName).trimmed().isEmpty() ? QByteArray()
                                                                            : encodeDisplayName(message.fromName) + ' ';
    headers << "From: " + name + '<' + from.toUtf8() + '>';
    if (!to.isEmpty())
        headers << "To: " + to.join(QStringLiteral(", ")).toUtf8();
    headers << "Subject: " + EncodeHeaderText(message.subject);
    headers << "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@'
                   + QUrl::toAce(domainOf(from)) + '>';
    headers << "MIME-Version: 1.0";
    if (!d->options.mailer.isEmpty())
        headers << "X-Mailer: " + EncodeHeaderText(d->options.mailer);

    d->setCommon();
    d->cancelled = false;
    curl_easy_setopt(d->curl, CURLOPT_MAIL_FROM, ('<' + from.toUtf8() + '>').constData());
    curl_slist* rcpt = nullptr;
    // Bcc addresses go into the envelope only; no header names them, so the other recipients do
    // not see them.
    for (const QString& a : to + bcc)
        rcpt = curl_slist_append(rcpt, ('<' + a.toUtf8() + '>').constData());
    curl_easy_setopt(d->curl, CURLOPT_MAIL_RCPT, rcpt);

    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    const QFileInfo attachment(message.attachment);
    if (!message.attachment.isEmpty() && attachment.isFile()) {
        // In this branch libcurl writes the MIME headers itself, multipart boundary included, so
        // only the message's own headers are handed over.
        for (const QByteArray& h : headers)
            headerList = curl_slist_append(headerList, h.constData());
        curl_easy_setopt(d->curl, CURLOPT_HTTPHEADER, headerList);
        mime = curl_mime_init(d->curl);
        curl_mimepart* text = curl_mime_addpart(mime);
        QString body = message.body;
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        const QByteArray bodyBytes = body.toUtf8() + "\r\n";
        curl_mime_data(text, bodyBytes.constData(), size_t(bodyBytes.size()));
        curl_mime_type(text, "text/plain; charset=UTF-8");
        curl_mime_encoder(text, "quoted-printable");
        curl_mimepart* file = curl_mime_addpart(mime);
        curl_mime_filedata(file, QFile::encodeName(attachment.absoluteFilePath()).constData());
        curl_mime_filename(file, EncodeHeaderText(attachment.fileName()).replace('"', '\'').constData());
        curl_mime_type(file, "application/pdf");
        curl_mime_encoder(file, "base64");
        curl_easy_setopt(d->curl, CURLOPT_MIMEPOST, mime);
    } else {
        headers << "Content-Type: text/plain; charset=UTF-8";
        headers << "Content-Transfer-Encoding: quoted-printable";
        // The empty line divides headers from body. The bytes must stay in d->upload until the
        // transfer ends, because read() takes them from there.
        d->upload = headers.join("\r\n") + "\r\n\r\n" + quotedPrintable(message.body);
        d->uploadPos = 0;
        curl_easy_setopt(d->curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(d->curl, CURLOPT_READFUNCTION, &Impl::read);
        curl_easy_setopt(d->curl, CURLOPT_READDATA, d.get());
        curl_easy_setopt(d->curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(d->upload.size()));
    }
    // The result is kept and checked only after the clean-up, because check() throws and would
    // leave the lists and the MIME parts unfreed.
    const CURLcode rc = curl_easy_perform(d->curl);
    // libcurl keeps pointers to these until the transfer ends.
    curl_easy_setopt(d->curl, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(d->curl, CURLOPT_MIMEPOST, nullptr);
    curl_slist_free_all(rcpt);
    curl_slist_free_all(headerList);
    curl_mime_free(mime);
    d->upload.clear();
    d->check(rc);
}

void SmtpClient::disconnect()
{
    if (d->curl) {
        // The debug and progress callbacks may still run here, so Impl must outlive this call.
        curl_easy_cleanup(d->curl);   // says QUIT on a connection still open
        d->curl = nullptr;
    }
    d->connected = false;
}
