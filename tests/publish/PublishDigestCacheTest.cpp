/*
 * Checks the saved digest cache and the file stamps that decide whether a cached digest may still
 * be used. The cache tests write entries with one PublishDigestCache, load the same path into
 * another and ask for digests by name and FileStamp. What a later save keeps depends on what was
 * stored or matched since the load, so the order of load, lookup, store and save matters. The last
 * test stamps real files, then uses made-up times to check when a stamp counts as settled.
 */
#include "PublishDigestCache.h"

#include "PublishTestFiles.h"
#include "TestEnv.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>

namespace {
// Both have 32 characters, so swapping one for the other in a saved file changes neither its
// length nor its form.
const QString DigestA = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString DigestB = QStringLiteral("fedcba9876543210fedcba9876543210");

// Inode and device have fixed defaults, so two calls with the same size and times give equal
// stamps.
FileStamp stamp(qint64 size, qint64 mtime, qint64 ctime, quint64 inode = 7, quint64 device = 3)
{
    FileStamp s;
    s.size = size;
    s.mtimeNs = mtime;
    s.ctimeNs = ctime;
    s.inode = inode;
    s.device = device;
    return s;
}

class PublishDigestCacheTest : public ::testing::Test {
protected:
    // Only the path is set; the file does not exist until saveTwo() writes it.
    void SetUp() override { file = TestEnv::makeTempDir() + QStringLiteral("/site.digests"); }
    // A cache saved with two entries.
    void saveTwo()
    {
        PublishDigestCache cache;
        // save() takes no path, so load() has to name the file first, even though nothing is there
        // to read yet.
        cache.load(file);
        cache.store(QStringLiteral("index.html"), base, DigestA);
        cache.store(QStringLiteral("c1/images/R&D é 1.jpg"), stamp(5, 6, 7), DigestB);
        ASSERT_TRUE(cache.save());
    }
    QString file;
    // The change time is 100 ms after the modification time, and both run down to single
    // nanoseconds, so mixed-up or rounded times would not match after a reload.
    FileStamp base = stamp(1000, 1'700'000'000'123'456'789, 1'700'000'000'223'456'789);
};
} // namespace

TEST_F(PublishDigestCacheTest, AnswersOnlyForTheSameStamp)
{
    saveTwo();
    PublishDigestCache cache;
    ASSERT_TRUE(cache.load(file));
    EXPECT_EQ(cache.lookup(QStringLiteral("index.html"), base), DigestA);
    EXPECT_EQ(cache.lookup(QStringLiteral("c1/images/R&D é 1.jpg"), stamp(5, 6, 7)), DigestB);
    EXPECT_EQ(cache.lookup(QStringLiteral("other.html"), base), QString());
    EXPECT_EQ(cache.lookup(QStringLiteral("index.html"), FileStamp()), QString());
    // Any field that differs means the file may have changed.
    const std::vector<std::function<void(FileStamp&)>> changes = {
        [](FileStamp& s) { s.size += 1; },   [](FileStamp& s) { s.mtimeNs += 1; }, [](FileStamp& s) { s.ctimeNs += 1; },
        [](FileStamp& s) { s.inode += 1; },  [](FileStamp& s) { s.device += 1; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Starting from a fresh copy keeps the differences from adding up: each lookup is off in
        // one field only.
        FileStamp changed = base;
        changes[i](changed);
        EXPECT_EQ(cache.lookup(QStringLiteral("index.html"), changed), QString()) << "field " << i;
    }
}

TEST_F(PublishDigestCacheTest, DamagedOrMissingFileIsAnEmptyCache)
{
    PublishDigestCache cache;
    EXPECT_FALSE(cache.load(file));   // missing
    EXPECT_EQ(cache.size(), 0);
    saveTwo();
    const QByteArray good = readAll(file);
    const std::vector<std::pair<const char*, QByteArray>> damages = {
        {"empty", QByteArray()},
        {"torn before the seal", good.left(good.lastIndexOf("end "))},
        {"torn inside a line", good.left(40)},
        {"one digit changed", QByteArray(good).replace(DigestA.toLatin1(), DigestB.toLatin1())},
        {"other format", QByteArray(good).replace("digests 1", "digests 9")},
        {"seal changed", good.left(good.size() - 3) + "00\n"},
        {"garbage", QByteArray("\x01\x02\xff\n end \n", 10)},
    };
    // Each round overwrites the whole file from bytes held in memory, so one damage does not carry
    // over into the next.
    for (const auto& [what, data] : damages) {
        SCOPED_TRACE(what);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        f.close();
        EXPECT_FALSE(cache.load(file));
        EXPECT_EQ(cache.size(), 0);
        EXPECT_EQ(cache.lookup(QStringLiteral("index.html"), base), QString());
    }
}

TEST_F(PublishDigestCacheTest, SaveKeepsOnlyWhatThisRunSawAndReplacesTheFile)
{
    saveTwo();
    PublishDigestCache cache;
    ASSERT_TRUE(cache.load(file));
    EXPECT_EQ(cache.lookup(QStringLiteral("index.html"), base), DigestA);   // the other file is gone
    // Only index.html was looked up since the load, so the image's entry is dropped and the size
    // falls from 2 to 1.
    ASSERT_TRUE(cache.save());
    PublishDigestCache again;
    ASSERT_TRUE(again.load(file));
    EXPECT_EQ(again.size(), 1);
    // This lookup also marks the entry as used; without it the next save would drop index.html.
    EXPECT_EQ(again.lookup(QStringLiteral("index.html"), base), DigestA);
    // Names that cannot be listed on the server are not kept.
    again.store(QStringLiteral("bad\nname"), base, DigestB);
    again.store(QStringLiteral("short.html"), base, QStringLiteral("abc"));
    ASSERT_TRUE(again.save());
    ASSERT_TRUE(cache.load(file));
    EXPECT_EQ(cache.size(), 1);
    // A folder where the file should be: saving fails, nothing is lost.
    PublishDigestCache nowhere;
    // The path runs through site.digests, which is a regular file, so no folder can be made there.
    nowhere.load(file + QStringLiteral("/no/such/folder.digests"));
    nowhere.store(QStringLiteral("index.html"), base, DigestA);
    EXPECT_FALSE(nowhere.save());
    EXPECT_TRUE(cache.load(file));
}

TEST(PublishFileStamp, StampsAndSettling)
{
    const QString dir = TestEnv::makeTempDir();
    EXPECT_FALSE(StampOfFile(dir + QStringLiteral("/missing")).valid());
    EXPECT_FALSE(StampOfFile(dir).valid());
    const QString name = dir + QStringLiteral("/a.html");
    writeFile(name, "12345");
    const FileStamp first = StampOfFile(name);
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(first.size, 5);
    EXPECT_EQ(StampOfFile(name), first);
    // Rewritten with the same size and its old modification time put back:
    // the change time still tells.
    QThread::msleep(20);
    writeFile(name, "54321");
    const QDateTime old = QDateTime::fromMSecsSinceEpoch(first.mtimeNs / 1'000'000);
    QFile f(name);
    // ReadWrite keeps the five bytes, where WriteOnly alone would empty the file and change its
    // size.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    f.close();
    EXPECT_NE(StampOfFile(name), first);

    // One clock reading serves all cases, so their ages are exact.
    const qint64 now = FileClockNs();
    struct Case {
        const char* what;
        qint64 age;       // how long before the read the file was last changed
        bool wholeSeconds;
        bool settled;
    } cases[] = {
        {"just written", 1'000'000, false, false},
        {"a second ago", 1'000'000'000, false, true},
        {"a second ago, whole seconds", 1'000'000'000, true, false},
        {"a minute ago, whole seconds", 60'000'000'000, true, true},
    };
    for (const Case& c : cases) {
        // With now at 100.4 s and an age of 1 s, t is 99.4 s; whole seconds cut it to 99.0 s,
        // which must still count as unsettled.
        qint64 t = now - c.age;
        if (c.wholeSeconds)
            t -= t % 1'000'000'000;
        EXPECT_EQ(StampSettled(stamp(10, t, t), now), c.settled) << c.what;
    }
    EXPECT_FALSE(StampSettled(FileStamp(), now));
}
