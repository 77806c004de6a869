#pragma once
// The query-builder model of the property tables (KDBStructure1): the tables a
// visual query builder joins, the fields a user can choose, the operators each
// offers, and the writer of the SQL text that saved filters keep. Values in that
// text are literals: text single-quoted with quotes doubled (and LIKE wildcards
// escaped), numbers checked and unquoted, Booleans unquoted, empty tests IS NULL.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

enum class QbOperator {
    Equal, NotEqual, LessThan, LessOrEqual, GreaterThan, GreaterOrEqual, IsNull, InList, NotInList,
    StartsWith, NotStartsWith, Contains, NotContains, Between, NotBetween, EqualBool
};

enum class QbFieldType { Text, Memo, Integer, SmallInt, Currency, Date, Boolean };

struct QbOperatorDef {
    QbOperator op;
    QString name;       // "Equal"
    QString caption;    // "is"
};

struct QbTableDef {
    QString name;         // also its alias and caption
    QString joinColumn;   // left join with Properties on this column (empty: the main table)
};

struct QbFieldDef {
    QString group;        // "Main", "Details", "Specifications", "Agency", or empty for the root
    QString caption;
    QString table;
    QString column;
    QbFieldType type;
    int size = 0;
    QList<QbOperator> operators;
    QString valuesSql;    // the list of values offered (value, caption), or empty when typed

    QString qualifiedName() const { return table + QLatin1Char('.') + column; }
};

// One condition as the user composed it.
struct QbCondition {
    QString fieldCaption;
    QbOperator op = QbOperator::Equal;
    QVariantList values;   // one value; two for Between; any number for the lists
    bool operator==(const QbCondition&) const = default;
};

// A group of conditions and groups joined by AND ("all") or OR ("any").
struct QbGroup {
    bool matchAll = true;
    QList<QbCondition> conditions;
    std::vector<QbGroup> groups;
    bool isEmpty() const;   // no condition anywhere inside
    bool operator==(const QbGroup&) const = default;
};

struct QbSortField {
    QString fieldCaption;
    bool descending = false;
    bool operator==(const QbSortField&) const = default;
};

// A whole query: its conditions, its result (every column of Properties, or
// PropertyID alone) and its order.
struct QbQuery {
    QbGroup root;
    bool propertyIDOnly = false;
    QList<QbSortField> orderBy;
    bool operator==(const QbQuery&) const = default;
};

class KDBStructure {
public:
    static const QList<QbTableDef>& tables();
    static const QList<QbFieldDef>& fields();
    static const QList<QbOperatorDef>& operators();
    static const QbFieldDef* field(const QString& caption);
    static const QbOperatorDef& operatorDef(QbOperator op);
    static QString mainTable() { return QStringLiteral("Properties"); }

    // "Properties LEFT OUTER JOIN Ages ON Properties.AgeID = Ages.AgeID ..."
    static QString fromClause();
    // A value as a literal of the field's type; raises VornException for a
    // value that is not of that type (a number field given text).
    static QString literal(const QbFieldDef& field, const QVariant& value);
    // The SQL of one condition; raises for an operator the field does not offer.
    static QString conditionSql(const QbFieldDef& field, QbOperator op, const QVariantList& values);
    // "SELECT Properties.PropertyID FROM ... WHERE c1 AND c2" (AND or OR).
    static QString selectSql(const QList<QbCondition>& conditions, bool matchAll = true);
    static const QbFieldDef* field(const QString& table, const QString& column);
    // The condition of a group, nested groups in parentheses; empty when the
    // group holds no condition.
    static QString whereSql(const QbGroup& group);
    // "SELECT Properties.* FROM ..." (or "SELECT Properties.PropertyID ...")
    // with WHERE and ORDER BY as the query asks.
    static QString querySql(const QbQuery& query);

    // The definition text (versioned JSON, fields named by table and column,
    // typed values, ISO dates) and back. Reading raises VornException for a
    // corrupt text, a newer version or a field this model does not know.
    static QString definitionText(const QbQuery& query);
    static QbQuery queryFromDefinition(const QString& text);
    static constexpr int DefinitionVersion = 1;
};
