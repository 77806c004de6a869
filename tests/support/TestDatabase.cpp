#include "TestDatabase.h"

#include "DbConnection.h"
#include "PropertyDatabase.h"
#include "TestEnv.h"

#include <QDir>

QString TestDatabaseDefinitionsDir()
{
    return QDir(TestEnv::systemDir()).filePath(QStringLiteral("Database Definitions"));
}

TestDataLocation::TestDataLocation() : TestDataLocation(TestEnv::makeTempDir()) {}

TestDataLocation::TestDataLocation(const QString& folder)
{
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
