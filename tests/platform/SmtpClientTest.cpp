/*
 * Runs the mail client against an SMTP server started by the test and looks at both ends: what the
 * server received, and which error the client raised. Each test starts its server before it builds
 * the client's options, which take the server's address and CA file. Received messages are read
 * with Python's email package, not with the program's own code, so an encoding mistake cannot be
 * hidden by a matching decoding mistake. The last test needs no server: it checks how server
 * settings and header texts are converted.
 */
#include "SmtpClient.h"

#include "SmtpTestServer.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The message as a mail reader sees it (Python's email package).
QJsonObject readMail(const QByteArray& data)
{
    const QString file = TestEnv::makeTempDir() + S("/m.eml");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    // The default policy hands out decoded header values, so an encoded subject arrives as
    // readable text. Headers that are absent are left out of the object, while 'headers' lists the
    // name of every header present, which is how an unwanted one is noticed. Attachments are
    // reported by the MD5 of their decoded bytes, as raw bytes do not fit into JSON.
    const char* script = R"(
import email, email.policy, json, sys, hashlib
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
out = {k: str(m[k]) for k in ('From', 'To', 'Subject', 'Date', 'Message-ID', 'MIME-Version', 'X-Mailer') if m[k] is not None}
out['headers'] = [k for k in m.keys()]
out['type'] = m.get_content_type()
body = m.get_body(('plain',))
out['body'] = body.get_content() if body else None
out['attachments'] = [{'type': p.get_content_type(), 'name': p.get_filename(),
                       'md5': hashlib.md5(p.get_payload(decode=True)).hexdigest()} for p in m.iter_attachments()]
print(json.dumps(out))
)";
    QProcess p;
    // With -c, Python puts the arguments after the script into sys.argv from index 1, which is
    // where the script looks for the file.
    p.start(S("/usr/bin/python3"), {S("-c"), QString::fromUtf8(script), file});
    p.waitForFinished(30000);
    // If Python is missing or fails, its output does not parse and the object is empty.
    // Comparisons with expected texts then fail instead of crashing.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Options for a server that is already running, with no login set. The CA file lets the client
// accept the server's certificate where TLS is used. Tests change the returned copy to add an
// account, time limits or another URL.
SmtpOptions optionsFor(const SmtpTestServer& server)
{
    SmtpOptions o;
    o.server = QStringLiteral("%1:%2").arg(server.host()).arg(server.port());
    o.caFile = server.caFile();
    o.mailer = S("Vorn Property Ruror 6.0.3");
    return o;
}

// A complete message that the client accepts. Tests change single fields of it, so a refusal can
// be traced to the changed field.
SmtpMessage message(const QString& to = S("ann@example.com"))
{
    SmtpMessage m;
    m.fromName = S("Estate Office");
    m.fromAddress = S("office@agency.example");
    m.to = to;
    m.subject = S("Properties matching your enquiry");
    m.body = S("Dear Ann,\r\n\r\nSee below.\r\n");
    return m;
}

// Turns the outcome of f into text: the message of an ESmtpError, or an empty string if f returns
// normally. Other exceptions pass through and fail the test.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ESmtpError& e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(SmtpClient, MessagesGoOverOneConnectionAsAReaderExpects)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    const QString pdf = TestEnv::makeTempDir() + S("/Listing 4.pdf");
    // About 39 KB with a control byte, a 0xFF byte and bare line feeds in each numbered line, so
    // damage from line-ending or character conversion would change the checksum.
    QByteArray pdfBytes("%PDF-1.4\n");
    for (int i = 0; i < 5000; ++i)
        pdfBytes += QByteArray::number(i) + " \x01\xff\n";
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pdfBytes);
    f.close();

    SmtpClient client(optionsFor(server));
    client.connect();
    // A semicolon separates addresses as well as a comma does, and the empty entry after the last
    // comma is dropped: two recipients come out.
    SmtpMessage plain = message(S("ann@example.com; bob@example.com,"));
    plain.bcc = S("archive@agency.example");
    // A lone dot on a line ends the data in SMTP, so that line and the one starting with a dot
    // must be escaped in transit and come back unchanged. The body also mixes LF with CR LF, has
    // non-ASCII characters and ends in a run of 120 letters without a break.
    plain.body = S("Line one\n.\n.starts with a dot\r\nPrice \u20AC 250.000, Café ") + QString(120, QLatin1Char('x'));
    client.send(plain);
    SmtpMessage withPdf = message();
    withPdf.fromName = S("Zoë \"The\" Agent");
    // Sixty of these letters take 120 bytes in UTF-8, too much for one encoded word of at most 75
    // characters, so the subject must be split into several and joined again by the reader.
    withPdf.subject = S("Ihre Anfrage: Häuser am See – ") + QString(60, QChar(0x00E4));
    withPdf.attachment = pdf;
    client.send(withPdf);
    SmtpMessage gone = message();
    gone.attachment = S("/nowhere/missing.pdf");
    client.send(gone);
    client.disconnect();

    ASSERT_TRUE(server.waitForMessages(3));
    const auto got = server.messages();
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(got[0].mailFrom, S("office@agency.example"));
    // The server is told the Bcc address as a recipient, while the headers must not mention it, as
    // checked further down.
    EXPECT_EQ(got[0].recipients, (QStringList{S("ann@example.com"), S("bob@example.com"), S("archive@agency.example")}));

    const QJsonObject a = readMail(got[0].data);
    EXPECT_EQ(a[S("To")].toString(), S("ann@example.com, bob@example.com"));
    EXPECT_EQ(a[S("From")].toString(), S("Estate Office <office@agency.example>"));
    EXPECT_EQ(a[S("type")].toString(), S("text/plain"));
    // The reader returns every line ending as a single LF. The final one was not in the body that
    // was passed in.
    EXPECT_EQ(a[S("body")].toString(),
              S("Line one\n.\n.starts with a dot\nPrice \u20AC 250.000, Café ") + QString(120, QLatin1Char('x')) + S("\n"));
    EXPECT_EQ(a[S("X-Mailer")].toString(), S("Vorn Property Ruror 6.0.3"));
    EXPECT_EQ(a[S("MIME-Version")].toString(), S("1.0"));
    EXPECT_FALSE(a[S("Date")].toString().isEmpty());
    // The domain in the Message-ID is that of the sender's address.
    EXPECT_TRUE(a[S("Message-ID")].toString().endsWith(S("@agency.example>")));
    EXPECT_FALSE(a[S("headers")].toArray().contains(S("Bcc")));

    const QJsonObject b = readMail(got[1].data);
    EXPECT_EQ(b[S("Subject")].toString(), withPdf.subject);
    EXPECT_EQ(b[S("From")].toString(), S("\"Zoë \\\"The\\\" Agent\" <office@agency.example>"));
    EXPECT_EQ(b[S("type")].toString(), S("multipart/mixed"));
    // This body already ended in a line break and still gained one, so the extra line break does
    // not depend on how the text ends.
    EXPECT_EQ(b[S("body")].toString(), S("Dear Ann,\n\nSee below.\n\n"));
    const QJsonArray attachments = b[S("attachments")].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0][S("type")].toString(), S("application/pdf"));
    EXPECT_EQ(attachments[0][S("name")].toString(), S("Listing 4.pdf"));
    EXPECT_EQ(attachments[0][S("md5")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(pdfBytes, QCryptographicHash::Md5).toHex()));

    // A missing attachment file: the message goes without it.
    const QJsonObject c = readMail(got[2].data);
    EXPECT_EQ(c[S("type")].toString(), S("text/plain"));
}

TEST(SmtpClient, HeaderValuesNeverAddHeadersAndBadAddressesAreRefusedFirst)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    SmtpClient client(optionsFor(server));
    client.connect();
    SmtpMessage m = message();
    // A line break in a header value would start a new header. CR and LF are each replaced by a
    // space, so the pair leaves two spaces in "Hello  Bcc:" and the rest stays part of the
    // subject.
    m.subject = S("Hello\r\nBcc: evil@example.com");
    m.fromName = S("Office\nX-Evil: 1");
    client.send(m);
    ASSERT_TRUE(server.waitForMessages(1));
    const auto got = server.messages();
    EXPECT_EQ(got[0].recipients, QStringList{S("ann@example.com")});
    const QJsonObject a = readMail(got[0].data);
    EXPECT_EQ(a[S("Subject")].toString(), S("Hello  Bcc: evil@example.com"));
    for (const QJsonValue& h : a[S("headers")].toArray())
        EXPECT_TRUE(h.toString() != S("Bcc") && h.toString() != S("X-Evil")) << h.toString().toStdString();

    // Addresses have to be bare: even the common form with a name and angle brackets is refused.
    // The last two entries, an empty string and a lone separator, contain no address at all.
    for (const char* to : {"nobody", "a b@example.com", "<a@example.com>", "-oQ@example.com", "a@example.com\r\nRCPT TO:<e@x.org>",
                           "Ann <ann@example.com>", "", " ; "}) {
        EXPECT_FALSE(errorOf([&] { client.send(message(S(to))); }).isEmpty()) << to;
    }
    SmtpMessage badFrom = message();
    badFrom.fromAddress = S("office@agency.example\r\nX: y");
    EXPECT_FALSE(errorOf([&] { client.send(badFrom); }).isEmpty());
    client.disconnect();
    // Still the one good message: none of the nine refused sends arrived.
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST(SmtpClient, LoginOnlyOverTls)
{
    SmtpTestServer::Options tls;
    tls.user = S("agent");
    tls.password = S("s3cret");
    // The address from optionsFor carries no smtps scheme, so the connection begins in clear text
    // and is raised to TLS before the login.
    tls.starttls = true;
    SmtpTestServer server(tls);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();

    SmtpOptions o = optionsFor(server);
    o.authenticate = true;
    o.account = S("agent");
    o.password = S("s3cret");
    {
        SmtpClient client(o);
        client.connect();
        client.send(message());
    }
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_EQ(server.authLogins(), QStringList{S("agent")});

    // A wrong password: the server's answer is in the error.
    o.password = S("wrong");
    // The login is part of connect(), so a wrong password already fails there. 535 is the SMTP
    // reply for failed authentication.
    const QString refused = errorOf([&] { SmtpClient(o).connect(); });
    EXPECT_TRUE(refused.contains(S("535"))) << refused.toStdString();

    // Login off: no name or password reaches the server, even though the settings hold them.
    SmtpOptions off = optionsFor(server);
    off.account = S("agent");
    off.password = S("s3cret");
    // Counted here because earlier logins are already in the list; what matters is that the number
    // does not grow.
    const int logins = int(server.authLogins().size());
    SmtpClient anonymous(off);
    anonymous.connect();
    // Connecting without a login succeeds. The server refuses at the send, with reply 530,
    // authentication required.
    EXPECT_TRUE(errorOf([&] { anonymous.send(message()); }).contains(S("530")));
    EXPECT_EQ(server.authLogins().size(), logins);
}

TEST(SmtpClient, NoLoginWithoutTls)
{
    SmtpTestServer::Options clear;
    clear.user = S("agent");
    clear.password = S("s3cret");
    SmtpTestServer server(clear);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    SmtpOptions o = optionsFor(server);
    o.authenticate = true;
    o.account = S("agent");
    o.password = S("s3cret");
    // This server wants a login but was not set up for TLS. The client has to give up in connect()
    // instead of sending the password in clear text, so the server's list of logins stays empty.
    EXPECT_FALSE(errorOf([&] { SmtpClient(o).connect(); }).isEmpty());
    EXPECT_TRUE(server.authLogins().isEmpty());
}

TEST(SmtpClient, SmtpsWithTheServersCertificateOnly)
{
    SmtpTestServer::Options tls;
    tls.smtps = true;
    SmtpTestServer server(tls);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    SmtpOptions o = optionsFor(server);
    // The smtps scheme starts TLS at once instead of raising a plain connection. The port must be
    // given, as the server does not use the default of 465.
    o.server = QStringLiteral("smtps://127.0.0.1:%1").arg(server.port());
    {
        SmtpClient client(o);
        client.connect();
        client.send(message());
    }
    EXPECT_TRUE(server.waitForMessages(1));
    // Not signed by a trusted CA: refused.
    o.caFile.clear();
    // Apart from the CA file the options are those that worked above, so the certificate check
    // alone accounts for the failure.
    EXPECT_FALSE(errorOf([&] { SmtpClient(o).connect(); }).isEmpty());
    EXPECT_EQ(server.messages().size(), 1u);
}

TEST(SmtpClient, RefusalsStallsAndCancelEndWithTheReason)
{
    SmtpTestServer::Options refusing;
    refusing.rejectRecipients = {S("gone@example.com")};
    // The send refused because of its recipient does not count towards this number. The three
    // sends below therefore end in 550, success and 451.
    refusing.failMessage = 2;
    SmtpTestServer server(refusing);
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    SmtpClient client(optionsFor(server));
    client.connect();
    // One refused recipient fails the whole send: the good address gets nothing either, which the
    // final count of one message confirms.
    EXPECT_TRUE(errorOf([&] { client.send(message(S("ann@example.com, gone@example.com"))); }).contains(S("550")));
    // The same client object can be connected again after a failed send.
    client.connect();
    client.send(message());
    EXPECT_TRUE(errorOf([&] { client.send(message()); }).contains(S("451")));
    EXPECT_EQ(server.messages().size(), 1u);

    SmtpTestServer::Options stalling;
    stalling.stall = true;
    SmtpTestServer stall(stalling);
    ASSERT_TRUE(stall.start()) << stall.errorText().toStdString();
    SmtpOptions o = optionsFor(stall);
    o.stallSeconds = 1;
    o.connectTimeoutSeconds = 2;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(errorOf([&] { SmtpClient(o).connect(); }).isEmpty());
    // The limits of 1 and 2 seconds should end the attempt well before this bound, which leaves
    // time for a slow machine.
    EXPECT_LT(t.elapsed(), 15000);

    // Raised so that the stall limit does not end the attempt before the poll callback can.
    o.stallSeconds = 60;
    int polls = 0;
    // Returning true cancels. The first three calls give false and the fourth gives true, and the
    // error must then be exactly the text for a cancelled operation.
    o.poll = [&] { return ++polls > 3; };
    EXPECT_EQ(errorOf([&] { SmtpClient(o).connect(); }), SmtpClient::cancelledText());
}

TEST(SmtpClient, ServerSettingAndHeaderEncoding)
{
    struct Case {
        const char* setting;
        const char* url;
    };
    // The default port follows the scheme: 25 without one, 465 for smtps. A port in the setting
    // wins over it. Blanks around the setting, capitals in the scheme and a slash at the end make
    // no difference.
    for (const Case& c : {Case{"mail.example.com", "smtp://mail.example.com:25"}, Case{" mail.example.com:587 ", "smtp://mail.example.com:587"},
                          Case{"smtps://mail.example.com", "smtps://mail.example.com:465"},
                          Case{"SMTPS://mail.example.com:2465/", "smtps://mail.example.com:2465"}})
        EXPECT_EQ(SmtpServerUrl(S(c.setting)), S(c.url)) << c.setting;
    // A port of 0 or one that is not a number, a space inside the host name, a path and a foreign
    // scheme are all refused by an exception, not by an empty result.
    for (const char* bad : {"", "mail.example.com:0", "mail.example.com:x", "mail example.com", "mail.example.com/x\r\n", "ftp://x"})
        EXPECT_FALSE(errorOf([&] { SmtpServerUrl(S(bad)); }).isEmpty()) << bad;

    EXPECT_EQ(EncodeHeaderText(S("Plain subject")), QByteArray("Plain subject"));
    EXPECT_EQ(EncodeHeaderText(S("A\r\nB")), QByteArray("A  B"));
    // The text is 88 bytes in UTF-8: 8 for "Häuser" with its space and 80 for forty two-byte
    // letters. Base64 makes 120 characters of that, more than one encoded word can hold.
    const QByteArray encoded = EncodeHeaderText(S("Häuser ") + QString(40, QChar(0x00E9)));
    EXPECT_TRUE(encoded.startsWith("=?UTF-8?B?"));
    // The MIME limit of 75 characters covers the whole encoded word, including its charset prefix
    // and closing mark.
    for (const QByteArray& word : encoded.split(' '))
        EXPECT_LE(word.size(), 75);
}
