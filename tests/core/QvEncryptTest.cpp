/*
 * Checks digests, reversible string encryption and password hashing through their observable
 * results. MD5 is compared with known digests and across its string, file, byte and stream forms,
 * which must agree for the same bytes. Encrypted text must decrypt to the original, and damaged
 * input must give an empty string. Password checks cover the salted form and the older MD5 form,
 * with the rehash flag telling the caller when a stored value should be rewritten.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "QvEncrypt.h"
#include "TestEnv.h"

TEST(QvEncrypt, MD5OfStringKnownDigests)
{
    // RFC 1321 test suite values.
    EXPECT_EQ(MD5OfString(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5OfString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(MD5OfString(QStringLiteral("message digest")), QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0"));
    // Letter case of the input matters.
    EXPECT_NE(MD5OfString(QStringLiteral("ABC")), MD5OfString(QStringLiteral("abc")));
}

TEST(QvEncrypt, MD5OfFileMatchesContentAndFailsQuietly)
{
    const QString dir = TestEnv::makeTempDir();
    const QString name = dir + QStringLiteral("/f.bin");
    // Larger than one read block, so several blocks are digested.
    QByteArray data;
    // The bytes run 7, 38, 69 and so on modulo 256. The odd total length leaves a short last read
    // for an even block size, so the tail is tested too.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        data.append(char(i * 31 + 7));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    EXPECT_EQ(MD5OfFile(name), MD5OfBytes(data));

    QFile e(dir + QStringLiteral("/empty"));
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    EXPECT_EQ(MD5OfFile(e.fileName()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));

    // A path that cannot be read as a file gives an empty string, which differs from the digest of
    // an empty file above, so a caller can tell the two apart.
    EXPECT_EQ(MD5OfFile(dir + QStringLiteral("/missing")), QString());
    EXPECT_EQ(MD5OfFile(dir), QString());
}

TEST(QvEncrypt, MD5StreamInPiecesEqualsTheWhole)
{
    const QByteArray text = "The quick brown fox jumps over the lazy dog";
    // The text has 43 bytes: pieces of 7 make six full calls and one of a single byte, while 64
    // and 1000 are clipped by qMin to one call.
    for (const int piece : {1, 7, 64, 1000}) {
        MD5Stream hash;
        for (qsizetype at = 0; at < text.size(); at += piece)
            hash.addData(text.constData() + at, qMin<qsizetype>(piece, text.size() - at));
        EXPECT_EQ(hash.hexResult(), QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")) << piece;
    }
    MD5Stream empty;
    // A null pointer is accepted when the length is zero and must leave the digest of no data.
    empty.addData(nullptr, 0);
    EXPECT_EQ(empty.hexResult(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(QvEncrypt, EncryptDecryptRoundTrip)
{
    // QStringLiteral takes its length from the literal, so the last text keeps its embedded NUL
    // and has five characters.
    const QStringList texts = {QString(), QStringLiteral("x"), QString(100, QLatin1Char('p')),
                               QStringLiteral("Pässwörd €"), QStringLiteral("a\nb\0c")};
    static const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]+$"));
    for (const QString& t : texts) {
        const QString enc = EncryptString(t);
        EXPECT_TRUE(upperHex.match(enc).hasMatch()) << enc.toStdString();
        EXPECT_EQ(DecryptString(enc), t);
        // Short texts are skipped because their hex, such as 78 for "x", could turn up in the
        // cipher text by chance.
        if (t.size() >= 8) {
            EXPECT_FALSE(enc.contains(QString::fromLatin1(t.toUtf8().toHex().toUpper())));
        }
    }
    // A fresh nonce each time: the same text never gives the same cipher text.
    EXPECT_NE(EncryptString(QStringLiteral("secret")), EncryptString(QStringLiteral("secret")));
    // Lower-case hex of the same bytes still deciphers.
    const QString enc = EncryptString(QStringLiteral("secret"));
    EXPECT_EQ(DecryptString(enc.toLower()), QStringLiteral("secret"));
}

TEST(QvEncrypt, DecryptRejectsForeignText)
{
    const QString good = EncryptString(QStringLiteral("secret"));
    QString flipped = good;
    // The digit is swapped for another valid hex digit, so the length and alphabet stay right and
    // only a check of the content can reject it.
    flipped[30] = flipped[30] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
    // Dropping one character leaves an odd number of digits, dropping two loses a whole byte, and
    // the leading G keeps the length but is not hex.
    const QStringList bad = {QString(), QStringLiteral("ABC"), QStringLiteral("not hex at all"),
                             QString(64, QLatin1Char('0')), good.left(good.size() - 1), good.left(good.size() - 2),
                             good + QStringLiteral("00"), flipped, QStringLiteral("G") + good.mid(1)};
    for (const QString& b : bad)
        EXPECT_EQ(DecryptString(b), QString()) << b.toStdString();
}

TEST(QvEncrypt, PasswordHashSaltedAndVerifiable)
{
    const QString h1 = HashPassword(QStringLiteral("letmein"));
    const QString h2 = HashPassword(QStringLiteral("letmein"));
    EXPECT_TRUE(h1.startsWith(QStringLiteral("pbkdf2-sha256$")));
    EXPECT_NE(h1, h2);
    // The flag starts as true so that the check below proves VerifyPassword writes false for a
    // current hash.
    bool rehash = true;
    EXPECT_TRUE(VerifyPassword(QStringLiteral("letmein"), h1, &rehash));
    EXPECT_FALSE(rehash);
    EXPECT_FALSE(VerifyPassword(QStringLiteral("letmeout"), h1));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("letmein"), QStringLiteral("pbkdf2-sha256$x$00$00")));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("letmein"), QString()));

    // The old stored form: unsalted MD5, accepted once and flagged for rewriting.
    const QString legacy = MD5OfString(QStringLiteral("letmein"));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("letmein"), legacy, &rehash));
    EXPECT_TRUE(rehash);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("letmein"), legacy.toUpper()));
    // The flag is still true from the earlier calls, so a failed check must clear it; otherwise a
    // caller could rewrite the hash for a wrong password.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("LetMeIn"), legacy, &rehash));
    EXPECT_FALSE(rehash);
    // A non-ASCII password hashed from its 8-bit form by an older copy.
    const QString cafe = QStringLiteral("café");
    // Byte E9 is é in the 8-bit form, while UTF-8 needs C3 A9, so the two legacy digests differ
    // and both have to be tried.
    EXPECT_TRUE(VerifyPassword(cafe, MD5OfBytes(QByteArray("caf\xE9")), &rehash));
    EXPECT_TRUE(rehash);
    EXPECT_TRUE(VerifyPassword(cafe, MD5OfString(cafe)));
    EXPECT_TRUE(VerifyPassword(cafe, HashPassword(cafe)));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("cafe"), HashPassword(cafe)));
}
