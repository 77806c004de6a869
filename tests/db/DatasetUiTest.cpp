/*
 * Checks that widgets and a table view stay in step with a Dataset in both directions.
 * DatasetTableModel presents all rows to a view and passes cell edits on, while DatasetBinder ties
 * single widgets to fields of the current row. User input puts the dataset into Edit, and the
 * tests then post or cancel and compare widgets, dataset and table. Signals that Qt sends only for
 * real user input are emitted by hand after the widget has been changed.
 */
#include "ButtonEdit.h"
#include "DatasetBinder.h"
#include "DatasetTableModel.h"
#include "TestDatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QTableView>
#include <gtest/gtest.h>

namespace {
struct DatasetUiFixture : ::testing::Test {
    TestDataLocation loc;
    std::unique_ptr<DbConnection> db = loc.connect();
    // Declared after db because it is built on that connection and has to be destroyed before it.
    Dataset props{db.get(), "SELECT * FROM Properties ORDER BY PropertyID"};
    void SetUp() override
    {
        db->exec("INSERT INTO Properties (PropertyID, Caption, Price, Promote, PropertyTypeID, PropertyVAT) VALUES "
                 "(1, 'First', 1500, 1, 2, 17.5), (2, 'Second', 250000, 0, 3, 20)");
        props.setDisplayFormat("PropertyVAT", "0.## %");
        props.setEditFormat("PropertyVAT", "0.#####");
        props.open();
    }
};
} // namespace

TEST_F(DatasetUiFixture, TableModelShowsFormatsFollowsTheViewAndEditsCells)
{
    DatasetTableModel model(&props);
    // Each entry gives field, title, width and visibility. An empty or missing title falls back to
    // the field name, and the hidden PropertyVAT column still delivers data through the model.
    model.setColumns({{"PropertyID", "ID", 40}, {"Caption", "Headline", 150}, {"Price"}, {"Promote"}, {"PropertyVAT", "", 0, false}});
    QTableView view;
    model.attachView(&view);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Headline");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "Price");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "250,000.00");
    EXPECT_EQ(model.data(model.index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), "17.5 %");
    EXPECT_TRUE(view.isColumnHidden(4));
    EXPECT_EQ(view.columnWidth(1), 150);
    // The view follows the dataset and the dataset the view.
    props.moveTo(1);
    EXPECT_EQ(view.currentIndex().row(), 1);
    view.setCurrentIndex(model.index(0, 1));
    EXPECT_EQ(props.currentRow(), 0);
    // Editing a cell edits the row; posting writes it.
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // The cell lies in row 1 while row 0 is current, so the model has to move the dataset there
    // before editing. The second call changes another field of the same pending edit, and one
    // post() writes both.
    EXPECT_TRUE(model.setData(model.index(1, 1), "Changed"));
    EXPECT_TRUE(model.setData(model.index(1, 3), int(Qt::Checked), Qt::CheckStateRole));
    props.post();
    EXPECT_EQ(db->stringValue("SELECT Caption || Promote FROM Properties WHERE PropertyID = 2"), "Changed1");
    // Rows appear and go with the dataset.
    props.append();
    EXPECT_EQ(model.rowCount(), 3);
    props.cancel();
    EXPECT_EQ(model.rowCount(), 2);
    model.setReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    // Lets the caller supply data for a role. An invalid QVariant means nothing to add; true is no
    // real font, merely a value that is easy to recognise.
    model.cellRole = [](int row, int, int role) { return role == Qt::FontRole && row == 0 ? QVariant(true) : QVariant(); };
    EXPECT_TRUE(model.data(model.index(0, 1), Qt::FontRole).toBool());
}

TEST_F(DatasetUiFixture, TableModelFindsItsFieldsAgainWhenTheDatasetReadsOtherColumns)
{
    DatasetTableModel model(&props);
    model.setColumns({{"Caption"}, {"Price"}, {"Promote"}});
    ASSERT_EQ(model.data(model.index(1, 0)).toString(), "Second");
    EXPECT_EQ(model.data(model.index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Reopened on other columns in another order: each column finds its field anew.
    props.setSql("SELECT Promote, Caption, PropertyID FROM Properties ORDER BY PropertyID DESC");
    props.open();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Second");
    EXPECT_EQ(model.data(model.index(1, 0), DatasetTableModel::RawValueRole).toString(), "First");
    // A column whose field is not in the query stays in the model but delivers an invalid value.
    EXPECT_FALSE(model.data(model.index(0, 1)).isValid());
    EXPECT_EQ(model.data(model.index(1, 2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Other columns over the same fields.
    model.setColumns({{"PropertyID"}, {"Caption"}});
    EXPECT_EQ(model.data(model.index(0, 0), DatasetTableModel::RawValueRole).toInt(), 2);
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "First");
}

TEST_F(DatasetUiFixture, BinderShowsTheCurrentRowAndWritesUserChanges)
{
    // The list behind the combo box is a dataset of its own, opened before binding so that its
    // rows are there to fill the box.
    Dataset types(db.get(), "SELECT * FROM PropertyTypes ORDER BY PropertyType");
    types.open();
    QLineEdit caption, vat, price;
    QCheckBox promote;
    QPlainTextEdit notes;
    QComboBox type;
    QLabel vatLabel;
    DatasetBinder binder(&props);
    binder.bind(&caption, "Caption");
    binder.bind(&vat, "PropertyVAT");
    binder.bind(&vatLabel, "PropertyVAT");
    binder.bind(&promote, "Promote");
    binder.bind(&notes, "Notes");
    // Stores the key in PropertyTypeID of the bound dataset and shows the PropertyType text of the
    // matching row in types.
    binder.bind(&type, "PropertyTypeID", &types, "PropertyTypeID", "PropertyType");
    EXPECT_EQ(caption.text(), "First");
    // The limit is not set in the test, so it comes from the bound field.
    EXPECT_EQ(caption.maxLength(), 100);
    // The same field in two widgets: the line edit uses the edit format, the label the display
    // format.
    EXPECT_EQ(vat.text(), "17.5");
    EXPECT_EQ(vatLabel.text(), "17.5 %");
    EXPECT_TRUE(promote.isChecked());
    EXPECT_EQ(type.currentText(), db->stringValue("SELECT PropertyType FROM PropertyTypes WHERE PropertyTypeID = 2"));
    props.next();
    EXPECT_EQ(caption.text(), "Second");
    EXPECT_FALSE(promote.isChecked());
    EXPECT_EQ(vatLabel.text(), "20 %");

    // The user types: the dataset goes into edit state and takes the values.
    caption.setText("Seaside Cottage");
    // QLineEdit sends textEdited only for typing, not for setText(), so it is emitted here.
    emit caption.textEdited(caption.text());
    EXPECT_EQ(props.state(), Dataset::Edit);
    // Typed with its percent sign, the value is still stored as the number 12.5.
    vat.setText("12.5 %");
    emit vat.textEdited(vat.text());
    // setChecked() and setPlainText() send their change signals themselves, so these two need no
    // emit; the combo box's activated below does.
    promote.setChecked(true);
    notes.setPlainText("Line 1\nLine 2");
    const int cottage = type.findText("Cottage");
    ASSERT_GE(cottage, 0);
    type.setCurrentIndex(cottage);
    emit type.activated(cottage);
    props.post();
    const SqlRows r = db->select("SELECT Caption, PropertyVAT, Promote, Notes, PropertyTypeID FROM Properties WHERE PropertyID = 2");
    EXPECT_EQ(r.rows[0][0].toString(), "Seaside Cottage");
    EXPECT_DOUBLE_EQ(r.rows[0][1].toDouble(), 12.5);
    EXPECT_EQ(r.rows[0][2].toInt(), 1);
    EXPECT_EQ(r.rows[0][3].toString(), "Line 1\nLine 2");
    // The position in the combo box is also the row in types, which gives the expected key without
    // writing it down.
    EXPECT_EQ(r.rows[0][4], types.value(cottage, types.fieldIndex("PropertyTypeID")));
    // Cancel shows the stored row again.
    caption.setText("not kept");
    emit caption.textEdited(caption.text());
    props.cancel();
    EXPECT_EQ(caption.text(), "Seaside Cottage");
}

TEST_F(DatasetUiFixture, FieldsThatCannotBeEditedMakeReadOnlyWidgets)
{
    Dataset joined(db.get(), "SELECT Properties.PropertyID, PropertyTypes.PropertyType FROM Properties LEFT OUTER JOIN "
                             "PropertyTypes ON PropertyTypes.PropertyTypeID = Properties.PropertyTypeID");
    joined.open();
    QLineEdit typeName;
    DatasetBinder binder(&joined);
    binder.bind(&typeName, "PropertyType");
    // The property type comes from the joined table and cannot be written, so binding alone makes
    // the widget read-only while it still shows the value.
    EXPECT_TRUE(typeName.isReadOnly());
    EXPECT_FALSE(typeName.text().isEmpty());
}

TEST_F(DatasetUiFixture, CurrencyShowsTheLocalesMoneyAndStoresTheTypedNumber)
{
    // The default locale is shared by the whole process, so it is set to C at the end and does not
    // leak into later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    QLineEdit price;
    DatasetBinder binder(&props);
    binder.bindCurrency(&price, "Price");
    EXPECT_EQ(price.text(), QLocale().toCurrencyString(1500.0));
    EXPECT_TRUE(price.text().contains(QLocale().currencySymbol()));
    // Typed with the sign and group separators, or plain: the number goes in.
    for (const auto& [typed, stored] : {std::pair{QLocale().toCurrencyString(2500.5), 2500.5}, std::pair{QString("1,234"), 1234.0},
                                        std::pair{QString("99"), 99.0}}) {
        price.setText(typed);
        emit price.textEdited(typed);
        EXPECT_DOUBLE_EQ(props.asFloat("Price"), stored) << typed.toStdString();
        EXPECT_EQ(price.text(), typed);   // left as typed while typing
    }
    price.setText("");
    // An empty text stores NULL rather than 0.
    emit price.textEdited("");
    EXPECT_TRUE(props.isNull("Price"));
    props.cancel();
    // Once the edit is cancelled, the stored 1500 is shown as formatted money again.
    EXPECT_EQ(price.text(), QLocale().toCurrencyString(1500.0));
    QLocale::setDefault(QLocale::c());
}

TEST_F(DatasetUiFixture, ButtonEditShowsItsTextAndOffersItsButtonOnlyOnARow)
{
    ButtonEdit owner;
    QString name = "Ann";
    DatasetBinder binder(&props);
    // The text comes from the function, not from the field, and is worked out anew when the row
    // changes. It may read other fields, as it does with Caption.
    binder.bind(&owner, "VendorID", [&] { return name + " " + props.asString("Caption"); });
    EXPECT_EQ(owner.text(), "Ann First");
    EXPECT_TRUE(owner.lineEdit()->isReadOnly());
    EXPECT_TRUE(owner.button()->isEnabled());
    int clicks = 0;
    QObject::connect(&owner, &ButtonEdit::buttonClicked, [&] { ++clicks; });
    owner.button()->click();
    EXPECT_EQ(clicks, 1);
    props.next();
    EXPECT_EQ(owner.text(), "Ann Second");
    props.close();
    // With no row to stand on, the function's text is not shown, though it would still yield
    // "Ann", and the button is disabled.
    EXPECT_EQ(owner.text(), "");
    EXPECT_FALSE(owner.button()->isEnabled());
}

TEST_F(DatasetUiFixture, TypingIntoABrowsingRowKeepsWhatWasTyped)
{
    QLineEdit caption;
    DatasetBinder binder(&props);
    binder.bind(&caption, "Caption");
    caption.setText("Firstly");
    // The first key press takes the dataset from Browse to Edit. If that change refreshed the
    // widgets from the row, "First" would overwrite the typed text before it was stored.
    emit caption.textEdited("Firstly");
    EXPECT_EQ(caption.text(), "Firstly");
    EXPECT_EQ(props.asString("Caption"), "Firstly");
}
