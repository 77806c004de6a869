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
};
