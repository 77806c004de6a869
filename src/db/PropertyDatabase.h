#pragma once
// Making a new property database: the schema at current versions from the
// schema description, then the rows of "Default Data.sql" from the
// "Database Definitions" folder (lookup lists and the one row of Agency,
// PropertyDefaults and the counters).

#include <QString>

inline constexpr const char* PropertyDatabaseFileName = "properties.sqlite";
inline constexpr const char* DefaultDataScriptName = "Default Data.sql";

// Makes fileName; the file must not exist. It appears complete or not at all.
void CreatePropertyDatabase(const QString& fileName, const QString& definitionsFolder);
