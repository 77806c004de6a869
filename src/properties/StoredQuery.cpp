#include "StoredQuery.h"

#include "DbConnection.h"
#include "PromptService.h"
#include "QvFileUtils.h"

StoredQuery MakeStoredQuery(const QbQuery& query)
{
    if (query.root.isEmpty())
        return {};
    return {KDBStructure::definitionText(query).trimmed(), KDBStructure::querySql(query)};
}

bool CheckStoredQuerySQL(DbConnection& db, const QString& sql, const QString& Subject)
{
    if (!sql.trimmed().isEmpty() && db.isValidSql(sql))
        return true;
    ShowError(Subject + QStringLiteral(" is not valid and will not be saved.\r\nSQL:\r\n") + sql);
    return false;
}

bool IsPropertyIDOnlyQuery(DbConnection& db, const QString& sql)
{
    const QStringList columns = db.resultColumns(sql);
    return columns.size() == 1 && columns.first().compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) == 0;
}

void SaveQueryDefinitionFile(const QString& fileName, const QString& definition)
{
    SaveTextFile(fileName, definition.trimmed() + QLatin1Char('\n'), true);
}

QString LoadQueryDefinitionFile(const QString& fileName)
{
    return LoadTextFile(fileName).trimmed();
}
