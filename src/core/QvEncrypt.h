#pragma once
// MD5 digests and the reversible enciphering of stored passwords.
//
// EncryptString/DecryptString use AES-256-GCM with a key built into the
// program. Anyone holding the program can decipher the text: it keeps stored
// passwords from being read at a glance, it does not protect them.

#include <QByteArray>
#include <QString>

// MD5 of the UTF-8 bytes of Text, 32 lower-case hexadecimal digits.
QString MD5OfString(const QString& text);
QString MD5OfBytes(const QByteArray& bytes);
// MD5 of a file's contents, read in blocks; empty when the file cannot be read.
QString MD5OfFile(const QString& fileName);

// An MD5 digest fed in pieces (bytes as they are read or sent), through
// OpenSSL's MD5, the fastest on this platform.
class MD5Stream {
public:
    MD5Stream();
    ~MD5Stream();
    MD5Stream(const MD5Stream&) = delete;
    MD5Stream& operator=(const MD5Stream&) = delete;
    void addData(const char* data, qint64 size);
    // 32 lower-case hexadecimal digits; ends the digest.
    QString hexResult();

private:
    void* ctx_;
};

// Text enciphered with the built-in key, as upper-case hexadecimal text.
// Raises VornException on failure.
QString EncryptString(const QString& text);
// The inverse of EncryptString; empty for any text that is not its output.
QString DecryptString(const QString& hexText);

// Password hashes for the users database: salted and iterated, stored as
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Callers lower-case the
// password first, as they did for the old plain MD5 form.
QString HashPassword(const QString& password);
// True when password matches the stored hash. A stored bare 32-digit MD5 (the
// old form) is accepted too; needsRehash then becomes true so that the caller
// can store HashPassword(password) in its place.
bool VerifyPassword(const QString& password, const QString& storedHash, bool* needsRehash = nullptr);
