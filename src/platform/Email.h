#pragma once
// Handing a message to the desktop's mail program, which shows its own compose
// window (the user sends from there), and the address checks every road out
// of the program shares.

#include <QString>
#include <QStringList>

// The program run for a hand-off ("xdg-email" unless the user's settings say
// otherwise; tests use a recording script). Read and written with the e-mail options.
extern QString MailHandOffCommand;

struct MailHandOffMessage {
    QStringList to;
    QStringList bcc;
    QString subject;
    QString body;
    QString attachment;   // a full file name; empty for none
};

// True when text contains "@" (no other test).
bool IsEmailAddress(const QString& text);

// The addresses of a list separated by "," or ";" (blanks around them and empty
// items dropped). Raises VornException naming the first address that is no
// plain address: without "@", with blanks, control characters, angle brackets
// or quotes, or starting with "-".
QStringList ParseEmailAddresses(const QString& text);

// Hands the message over; true when the mail program took it (exit code 0).
// Addresses are checked first (VornException when one is refused). An
// attachment is copied to a private hand-off folder first, since ours may be
// gone before the mail program reads it; a missing attachment file is left out.
bool HandOffMail(const MailHandOffMessage& message);

// Nothing happens for an empty list.
void SendMapiMail(const QStringList& recipients);
void SendMapiMailWithAttachment(const QStringList& recipients, const QString& fileName);

// The folder attachments are copied to (in the user's cache folder, mode 0700);
// copies older than 7 days are removed when it is made.
QString MailHandOffFolder();
