#pragma once
// The visual query builder over the property tables (KDBStructure): a tree
// of "all"/"any" groups of conditions, each field offering only its
// operators and a value editor for its type, the result fields and the
// order. Saved search filters use it; the enquiry filter and the web
// editors use it too.

#include "KDBStructure.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

class DbConnection;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QueryBuilderGroup;

class QueryBuilderPanel : public QWidget {
    Q_OBJECT
public:
    explicit QueryBuilderPanel(QWidget* parent = nullptr);

    // Where list fields take their values from (may be null: typed values).
    void setConnection(DbConnection* db) { db_ = db; }
    DbConnection* connection() const { return db_; }

    // The query as composed; raises VornException for a value that is not of
    // its field's type.
    QbQuery query() const;
    void setQuery(const QbQuery& query);
    // No conditions left (the result and order stay).
    void clearConditions();
    bool hasConditions() const;

    QString generateSQL() const { return KDBStructure::querySql(query()); }
    QString definitionText() const { return KDBStructure::definitionText(query()); }
    // Raises for a corrupt, newer or unknown-field definition; the builder is then unchanged.
    void loadDefinition(const QString& text);
    void saveToFile(const QString& fileName) const;
    void loadFromFile(const QString& fileName);

    // The result: every column of Properties, or PropertyID alone.
    void setPropertyIDResultField(bool propertyIDOnly);
    bool propertyIDOnly() const;
    // A note beside the order control (where the order is not used).
    void setOrderNote(const QString& text);

    QueryBuilderGroup* rootGroup() const { return root_; }
    QComboBox* resultCombo() const { return result_; }
    QComboBox* orderCombo() const { return order_; }
    QCheckBox* orderDescending() const { return descending_; }

signals:
    void changed();

private:
    friend class QueryBuilderGroup;
    friend class QueryBuilderCondition;
    void notify();

    DbConnection* db_ = nullptr;
    QueryBuilderGroup* root_ = nullptr;
    QComboBox* result_ = nullptr;
    QComboBox* order_ = nullptr;
    QCheckBox* descending_ = nullptr;
    QLabel* orderNote_ = nullptr;
    int loading_ = 0;
};

class QueryBuilderCondition : public QFrame {
    Q_OBJECT
public:
    QueryBuilderCondition(QueryBuilderPanel* panel, QWidget* parent);
    QbCondition condition() const;
    void setCondition(const QbCondition& c);
    QComboBox* fieldCombo() const { return field_; }
    QComboBox* operatorCombo() const { return operator_; }
    QList<QWidget*> valueEditors() const { return editors_; }

signals:
    void removeRequested();

private:
    void fieldChanged();
    void rebuildEditors();
    QWidget* makeEditor(const QbFieldDef& f, QbOperator op);
    QVariant editorValue(QWidget* editor, const QbFieldDef& f) const;
    void setEditorValue(QWidget* editor, const QVariant& v);
    const QbFieldDef* currentField() const;
    QbOperator currentOperator() const;

    QueryBuilderPanel* panel_;
    QComboBox* field_;
    QComboBox* operator_;
    QWidget* values_;
    QList<QWidget*> editors_;
};

class QueryBuilderGroup : public QFrame {
    Q_OBJECT
public:
    QueryBuilderGroup(QueryBuilderPanel* panel, bool isRoot, QWidget* parent);
    QbGroup group() const;
    void setGroup(const QbGroup& g);
    void clear();
    QueryBuilderCondition* addCondition();
    QueryBuilderGroup* addGroup();
    QComboBox* matchCombo() const { return match_; }
    // The words around the all/any choice ("Properties where" ... "of the following apply:").
    void setCaption(const QString& lead, const QString& tail);
    QList<QueryBuilderCondition*> conditions() const { return conditions_; }
    QList<QueryBuilderGroup*> groups() const { return groups_; }

signals:
    void removeRequested();

private:
    QueryBuilderPanel* panel_;
    QLabel* lead_;
    QComboBox* match_;
    QLabel* tail_;
    QVBoxLayout* conditionsLayout_;
    QVBoxLayout* groupsLayout_;
    QList<QueryBuilderCondition*> conditions_;
    QList<QueryBuilderGroup*> groups_;
};
