// The SMTP launcher other test suites use: it must come up and record mail.
#include "SmtpTestServer.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

// Speaks SMTP by hand over a plain socket, waiting for the reply to each command before sending
// the next, and then compares what the server recorded.
TEST(SmtpTestServer, ReceivesAMessage)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    QTcpSocket socket;
    socket.connectToHost(server.host(), quint16(server.port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Reads one reply (all its lines) and checks its code.
    auto expect = [&](const char* code) {
        // A reply may have several lines: "250-..." announces more, while "250 ..." is the last
        // and the one whose code is compared.
        for (;;) {
            while (!socket.canReadLine())
                if (!socket.waitForReadyRead(5000))
                    return false;
            const QByteArray line = socket.readLine();
            if (line.size() < 4 || line.at(3) != '-')
                return line.startsWith(code);
        }
    };
    EXPECT_TRUE(expect("220"));
    for (const char* line : {"HELO test\r\n", "MAIL FROM:<a@example.com>\r\n", "RCPT TO:<b@example.com>\r\n", "DATA\r\n"}) {
        socket.write(line);
        // DATA is the only command here starting with D, and its reply 354 asks for the message
        // text.
        EXPECT_TRUE(expect(line[0] == 'D' ? "354" : "250")) << line;
    }
    // The empty line ends the headers, and a line holding just a dot ends the message.
    socket.write("Subject: Hello\r\n\r\nBody\r\n.\r\n");
    EXPECT_TRUE(expect("250"));
    // Stops the test when no message arrives, since messages[0] below needs one.
    ASSERT_TRUE(server.waitForMessages(1));
    const auto messages = server.messages();
    EXPECT_EQ(messages[0].mailFrom, QStringLiteral("a@example.com"));
    EXPECT_EQ(messages[0].recipients, QStringList{QStringLiteral("b@example.com")});
    EXPECT_TRUE(messages[0].data.contains("Subject: Hello"));
}
