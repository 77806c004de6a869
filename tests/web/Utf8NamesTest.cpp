/*
 * Tests the name list that stores file names as UTF-8 yet answers questions asked in UTF-16, the
 * picture list with the same kind of lookup, and the helpers that read a file and count its lines.
 * The expected positions depend on the order of the calls within each test, so a call added in the
 * middle shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include "Utf8Names.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Names whose UTF-8 order and UTF-16 order differ, beside ones where they agree.
QStringList orderCases()
{
    // The two orders part at characters beyond U+FFFF. U+1F600 starts with the surrogate D83D in
    // UTF-16 and so sorts before U+E000, while its first UTF-8 byte, F0, sorts after EE.
    return {QString(),
            QStringLiteral("a"),
            QStringLiteral("ab"),
            QStringLiteral("b"),
            QStringLiteral("images/p1.jpg"),
            QStringLiteral("images/p10.jpg"),
            QStringLiteral("images/p1_full.jpg"),
            QString::fromUtf8("caf\xc3\xa9"),                    // U+00E9
            QString::fromUtf8("caf\xc3\xa8"),                    // U+00E8
            QString::fromUtf8("x\xee\x80\x80"),                  // U+E000
            QString::fromUtf8("x\xef\xbf\xbd"),                  // U+FFFD
            QString::fromUtf8("x\xef\xbf\xbdz"),
            QString::fromUtf8("x\xf0\x9f\x98\x80"),              // U+1F600
            QString::fromUtf8("x\xf0\x9f\x98\x80" "a"),
            QString::fromUtf8("x\xf0\x90\x80\x80"),              // U+10000
            QString::fromUtf8("x\xe4\xb8\xad"),                  // U+4E2D
            QString::fromUtf8("\xf4\x8f\xbf\xbf"),               // U+10FFFF
            QString::fromUtf8("\xef\xbc\xa1")};                  // U+FF21
}

} // namespace

TEST(Utf8Names, UTF8IsOrderedAsItsTextInUTF16)
{
    const QStringList cases = orderCases();
    // Takes every pair both ways round and each name with itself, where "less" has to be false.
    for (const QString& a : cases)
        for (const QString& b : cases) {
            const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
            EXPECT_EQ(Utf8LessAsUtf16(ua, ub), a < b) << a.toStdString() << " / " << b.toStdString();
        }
}

TEST(Utf8Names, EachNameIsFoundAtItsFirstIndex)
{
    Utf8Names names;
    EXPECT_EQ(names.indexOf(QByteArrayView("a")), -1);
    QList<QByteArray> added;
    // Two of three names get the longer ending: 13 leaves a remainder of 1, so it becomes
    // property13_full.jpg, while 12 becomes property12.jpg.
    for (int i = 0; i < 5000; ++i)
        added << QByteArrayLiteral("images/property") + QByteArray::number(i) + (i % 3 ? "_full.jpg" : ".jpg");
    for (const QByteArray& name : added)
        names.append(name);
    // A name twice: the first stays the one found.
    EXPECT_EQ(names.append(added[7]), 5000);
    // Number 7 has to be found at 7 although the same name also stands at 5000.
    for (int i = 0; i < added.size(); ++i)
        ASSERT_EQ(names.indexOf(added[i]), i);
    EXPECT_EQ(names.indexOf(QByteArrayView("images/property5000.jpg")), -1);
    EXPECT_EQ(names.indexOf(QByteArrayView("")), -1);
    // Added after the index was made, and asked as text.
    EXPECT_EQ(names.insert(QByteArrayView("")), 5001);
    // insert adds an unknown name at the end and gives its new position; for a known one, as with
    // property13 below, it gives the old position and adds nothing.
    EXPECT_EQ(names.insert(QString::fromUtf8("images/caf\xc3\xa9.jpg").toUtf8()), 5002);
    EXPECT_EQ(names.indexOf(QStringView(QString::fromUtf8("images/caf\xc3\xa9.jpg"))), 5002);
    EXPECT_EQ(names.indexOf(QStringView(u"images/property13_full.jpg")), 13);
    EXPECT_EQ(names.insert(QByteArrayView("images/property13_full.jpg")), 13);
    EXPECT_EQ(names.at(5002), QString::fromUtf8("images/caf\xc3\xa9.jpg").toUtf8());
    EXPECT_EQ(names.string(5002), QString::fromUtf8("images/caf\xc3\xa9.jpg"));
    // 5000 names, the repeated one and the two new inserts.
    EXPECT_EQ(names.size(), 5003);
}

TEST(Utf8Names, PictureListEntriesAreSetTakenOutAndSetAgain)
{
    PictureManifest list;
    list.append("images/a.jpg", {QByteArrayLiteral("key a"), false});
    list.append("images/b.jpg", {QByteArrayLiteral("key b"), false});
    EXPECT_EQ(list.size(), 2);
    ASSERT_NE(list.find(QStringView(u"images/a.jpg")), list.end());
    EXPECT_EQ(list.find(QStringView(u"images/a.jpg"))->key, "key a");
    EXPECT_EQ(list.find(QStringView(u"images/c.jpg")), list.end());
    // Removing takes the entry out of find and size, but its place stays: when a.jpg is set again
    // the list has 3 positions, not 4, and c.jpg stands at 2.
    list.remove(u"images/a.jpg");
    EXPECT_EQ(list.find(QStringView(u"images/a.jpg")), list.end());
    EXPECT_EQ(list.size(), 1);
    list.insert(QStringView(u"images/a.jpg"), {QByteArrayLiteral("key a2"), true});
    list.insert(QStringView(u"images/b.jpg"), {QByteArrayLiteral("key b2"), true});
    list.insert(QStringView(u"images/c.jpg"), {QByteArrayLiteral("key c"), true});
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.positions(), 3);
    EXPECT_EQ(list.find(QStringView(u"images/a.jpg"))->key, "key a2");
    EXPECT_EQ(list.find(QStringView(u"images/b.jpg"))->key, "key b2");
    EXPECT_TRUE(list.find(QStringView(u"images/c.jpg"))->used);
    EXPECT_EQ(list.name(2), QByteArrayView("images/c.jpg"));
}

TEST(Utf8Names, WholeFilesAreReadAndWhatIsNoFileIsNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The buffer starts filled and is used again for each size, so a read that does not replace
    // the old content shows up, above all with the empty file.
    QByteArray bytes = "left over";
    // Covers the empty file, both sides of 4096 bytes and a file far larger.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(4095), qsizetype(4096), qsizetype(300001)}) {
        QByteArray content(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            content[i] = char('a' + i % 26);
        QFile f(dir.filePath(QStringLiteral("list")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        ASSERT_TRUE(ReadWholeFile(f.fileName(), bytes));
        EXPECT_EQ(bytes, content);
    }
    EXPECT_FALSE(ReadWholeFile(dir.filePath(QStringLiteral("missing")), bytes));
    EXPECT_TRUE(bytes.isEmpty());
    bytes = "left over";
    // A folder exists but is no file: the read has to fail and, as for a missing file, empty the
    // buffer.
    EXPECT_FALSE(ReadWholeFile(dir.path(), bytes));
    EXPECT_TRUE(bytes.isEmpty());
    // The count is the number of line feeds plus one, so empty text has 1 line and a closing line
    // feed starts another: two feeds give 3.
    EXPECT_EQ(LineCount(""), 1);
    EXPECT_EQ(LineCount("a\nb\n"), 3);
    EXPECT_EQ(LineCount("\n\n\nx"), 4);
}
