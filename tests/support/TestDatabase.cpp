/*
 * Prepares database files for tests. TestDataLocation builds the folder and the property database
 * in its constructor, so its paths can be used as soon as it exists. The two free functions bring
 * such a file into states that are hard to reach otherwise: one edits its bytes directly, the
 * other has a Python process hold the write lock.
 */
#include "TestDatabase.h"

#include "DbConnection.h"
#include "PropertyDatabase.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

QString TestDatabaseDefinitionsDir()
{
    return QDir(TestEnv::systemDir()).filePath(QStringLiteral("Database Definitions"));
}

TestDataLocation::TestDataLocation() : TestDataLocation(TestEnv::makeTempDir()) {}

TestDataLocation::TestDataLocation(const QString& folder)
{
    // cleanPath() drops a trailing slash before one is added, so "/tmp/a" and "/tmp/a/" both give
    // "/tmp/a/".
    path_ = QDir::cleanPath(folder) + QLatin1Char('/');
    QDir().mkpath(dataFolder());
    CreatePropertyDatabase(databaseFile(), TestDatabaseDefinitionsDir());
}

QString TestDataLocation::dataFolder() const { return path_ + QStringLiteral("Data/"); }

QString TestDataLocation::databaseFile() const { return dataFolder() + QLatin1String(PropertyDatabaseFileName); }

std::unique_ptr<DbConnection> TestDataLocation::connect() const
{
    return std::make_unique<DbConnection>(databaseFile());
}

void DuplicateTableVersionsKey(const QString& file)
{
    qint64 root = 0, pageSize = 0;
    {
        // The connection lives only in this block, so it is gone before the file is changed below.
        DbConnection db(file);
        db.exec(QStringLiteral("INSERT INTO TableVersions (TableName, UserMajorVersion) VALUES ('Qgents', 777)"));
        root = db.intValue(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'TableVersions'"));
        pageSize = db.intValue(QStringLiteral("PRAGMA page_size"));
        ASSERT_EQ(db.intValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE tbl_name = 'TableVersions' "
                                             "AND type = 'index'")),
                  1);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1: root page 5 with pages of 4096 bytes starts at byte 16384.
    ASSERT_TRUE(f.seek((root - 1) * pageSize));
    QByteArray page = f.read(pageSize);
    const qsizetype at = page.indexOf("Qgents");
    ASSERT_GE(at, 0) << "the row lies in the table's root page";
    // Both names have 6 bytes, so the lengths and offsets stored in the page still hold.
    page.replace(at, 6, "Agents");
    ASSERT_TRUE(f.seek((root - 1) * pageSize));
    f.write(page);
}

void StartWriteLockHolder(QProcess& other, const QString& databaseFile, const QString& held, const QString& release)
{
    // isolation_level=None keeps Python from opening transactions of its own, so the lock lasts
    // exactly from BEGIN IMMEDIATE to COMMIT. The UPDATE sets a column to itself and leaves the
    // values as they were.
    other.start(TestEnv::python(),
                {QStringLiteral("-c"),
                 QStringLiteral("import sqlite3, sys, os, time\n"
                                "c = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)\n"
                                "c.execute('BEGIN IMMEDIATE')\n"
                                "c.execute('UPDATE Agency SET AgencyName = AgencyName')\n"
                                "open(sys.argv[2], 'w').close()\n"
                                "while not os.path.exists(sys.argv[3]): time.sleep(0.01)\n"
                                "c.execute('COMMIT')\n"),
                 databaseFile, held, release});
}
