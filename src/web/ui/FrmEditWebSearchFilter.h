#pragma once
// "Edit Web Search Filter": the filter that selects the properties of a
// design's search function, kept in the design as "websearchfilter.vsf"
// (the builder's definition) and "websearchSQL.txt" (the SQL made from it).

#include <QDialog>

class QPushButton;
class QueryBuilderPanel;
class WebDesign;

class TFormEditWebSearchFilter : public QDialog {
    Q_OBJECT
public:
    explicit TFormEditWebSearchFilter(WebDesign& design, QWidget* parent = nullptr);

    // The design's filter when it has one, else the installation's.
    void LoadFilter();
    // Loads the installation's filter; false (and a message) when it is missing.
    bool Reset();
    // Writes both files; false (and a message) when the filter cannot be stored.
    bool SaveFilter();
    // The SQL as stored: the builder's, with PropertyID as its only result.
    QString FilterSQL();

    QueryBuilderPanel* Panel;
    QPushButton *ButtonOK, *ButtonCancel, *ButtonReset, *ButtonHelp;
    QPushButton *ButtonShowSQL = nullptr, *ButtonSaveFilter = nullptr, *ButtonSaveSQL = nullptr;

public slots:
    void accept() override;

private:
    void saveTo(bool definition);

    WebDesign& design_;
};

// The installation's default filter.
QString DefaultWebSearchFilterFileName();
