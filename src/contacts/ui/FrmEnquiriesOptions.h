#pragma once
// "Enquiries Options": the agency's matching filter (a query-builder
// definition stored with its SQL), the e-mail response settings and texts and
// the postal response template, on the Agency row of TDataMod.

#include <QDialog>

class ButtonEdit;
class DatasetBinder;
class QComboBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QueryBuilderPanel;
class TDataMod;

class TFormEnquiriesOptions : public QDialog {
    Q_OBJECT
public:
    explicit TFormEnquiriesOptions(TDataMod& dataMod, QWidget* parent = nullptr);

    bool Loading = false;
    QueryBuilderPanel* builder() const { return builder_; }
    QTabWidget* pages() const { return pages_; }
    QComboBox* quality() const { return quality_; }
    QRadioButton* attachPDF() const { return attach_; }
    QRadioButton* textOnly() const { return textOnly_; }
    ButtonEdit* postalTemplate() const { return postal_; }
    ButtonEdit* listingsTemplate() const { return listings_; }

    // Loads the installed default filter; raises when its file is missing.
    void Reset();
    // Validates the builder's filter and puts it into the Agency row; false
    // (reported, nothing stored) when its SQL does not compile, or when
    // another copy changed the stored filter since it was loaded here (a
    // branch it names renamed, say): then the builder shows it as stored.
    bool SaveFilter();
    void chooseListingsTemplate();
    void choosePostalTemplate();
    int helpContext() const;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void attachChanged();
    QString propertyIDOnlySQL();

    TDataMod& dm_;
    DatasetBinder* binder_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QueryBuilderPanel* builder_ = nullptr;
    QComboBox* quality_ = nullptr;
    QRadioButton* textOnly_ = nullptr;
    QRadioButton* attach_ = nullptr;
    ButtonEdit* postal_ = nullptr;
    ButtonEdit* listings_ = nullptr;
    QList<QPushButton*> debugButtons_;
    bool shown_ = false;
    // The stored filter as loaded into the builder.
    QString loadedFilterSql_;
    bool filterChangedElsewhere_ = false;
};
