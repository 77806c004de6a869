#pragma once
// The search panel at the left of the record and grid views: statuses,
// markets, locations and types to tick, property IDs, the owner's last name,
// floor area, price and bedroom limits. "&Search" loads the search results.

#include "PropertySearch.h"

#include <QComboBox>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// A drop-down list whose items are ticked; it shows the ticked ones joined by ", ".
class CheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CheckComboBox(QWidget* parent = nullptr);
    void setItems(const QStringList& items);
    // Where the items come from: read again each time the list is opened, so
    // values another copy added, renamed or deleted show as stored.
    void setItemsSource(std::function<QStringList()> source);
    // New items, the ticks kept; a ticked item no longer among them stays, ticked.
    void updateItems(const QStringList& items);
    QStringList checkedItems() const;
    void setChecked(const QString& item, bool checked);
    void uncheckAll();
    QString displayText() const;
    void showPopup() override;
    void hidePopup() override;

signals:
    void checkedChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keepOpen_ = false;
    bool pressedInList_ = false;
    std::function<QStringList()> source_;
};

class TFormSearch : public QWidget {
    Q_OBJECT
public:
    explicit TFormSearch(QWidget* parent = nullptr);
    ~TFormSearch() override;

    QWidget* PanelSearchCaption = nullptr;
    QToolButton* SpeedButtonCloseSearch = nullptr;
    CheckComboBox* cxCheckComboSearchStatus = nullptr;
    CheckComboBox* cxCheckComboSearchMarket = nullptr;
    CheckComboBox* cxCheckComboSearchLocation = nullptr;
    CheckComboBox* cxCheckComboSearchType = nullptr;
    QLineEdit* cxTextEditPropertyID = nullptr;
    QLineEdit* cxTextEditOwner = nullptr;
    QLineEdit* EditSearchMinFloorArea = nullptr;
    QComboBox* ComboSearchMinFloorUnit = nullptr;
    QLineEdit* EditSearchMaxFloorArea = nullptr;
    QComboBox* ComboSearchMaxFloorUnit = nullptr;
    QCheckBox* CheckMinPrice = nullptr;
    QDoubleSpinBox* cxSpinEditMinPrice = nullptr;
    QCheckBox* CheckMaxPrice = nullptr;
    QDoubleSpinBox* cxSpinEditMaxPrice = nullptr;
    QCheckBox* CheckMinBedrooms = nullptr;
    QSpinBox* cxSpinEditMinBedrooms = nullptr;
    QCheckBox* CheckMaxBedrooms = nullptr;
    QSpinBox* cxSpinEditMaxBedrooms = nullptr;
    QPushButton* ButtonSearch = nullptr;
    QPushButton* ButtonClear = nullptr;

    void FillSearchLists();
    void ClearSearch();
    static QStringList CheckedItemsList(const CheckComboBox* combo);
    // The values of the fields as the search takes them.
    PropertySearchCriteria criteria() const;
    void showCriteria(const PropertySearchCriteria& c);
    // The condition the property list puts behind its statement; raises for a
    // bad ID or area.
    SqlClause BuildSearchWhereClause() const;
    // "&Search": the search results, or the field's message and no search.
    void Search();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateSpinEnabling();
    QList<QWidget*> fields_;
};

extern TFormSearch* FormSearch;
