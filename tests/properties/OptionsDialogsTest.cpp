// Custom field names, environment options and the new-property dialog.
#include "FrmCreateNewProperty.h"
#include "FrmCustomFieldNames.h"
#include "FrmEnvironmentOptions.h"

#include "DtaMod.h"
#include "DtaModProperties.h"
#include "Globals.h"
#include "PromptService.h"
#include "TestDatabase.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Gives each test its own data location with a connected data module and a properties module
// attached to it. Members are destroyed in reverse order, so props goes before the dm it uses, and
// dm before its location.
struct OptionsDialogs : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    TDataModProperties props;

    void SetUp() override
    {
        // These globals outlive a single test, so they are reset before the data module starts.
        DataLoadedFilterID = 0;
        DataLoadedType = 0;
        QuickDataLoadMode = false;
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        props.attachDataMod(&dm);
    }
    // Reads the label straight from the database, so a test sees what was stored and not what the
    // form still holds.
    QString label(const QString& id)
    {
        return dm.GetSQLStringValue("SELECT Label FROM CustomFields WHERE ID = :ID", {{"ID", id}});
    }
};

} // namespace

TEST_F(OptionsDialogs, CustomLabelsShowWithoutColonAndStoreAnyTextBound)
{
    // One label is stored with a colon and one without; the form has to show both without it.
    dm.ExecSQL("UPDATE CustomFields SET Label = 'Rooms:' WHERE ID = 'customstring1'");
    dm.ExecSQL("UPDATE CustomFields SET Label = 'Keys' WHERE ID = 'customdate2'");
    QStringList applied;
    // The labels announced by the signal are collected to compare them with the stored ones: the
    // signal carries "Этаж:" with a colon, the table "Этаж" without.
    QObject::connect(&props, &TDataModProperties::customFieldLabelsChanged,
                     [&](const QHash<QString, QString>& labels) { applied = labels.values(); });
    TFormCustomFieldNames form(dm);
    EXPECT_EQ(form.edit("customstring1")->text(), QStringLiteral("Rooms"));
    EXPECT_EQ(form.edit("customdate2")->text(), QStringLiteral("Keys"));
    EXPECT_TRUE(prompts->texts().isEmpty());

    form.edit("customstring2")->setText("Owner's \"nick\" name");
    form.edit("custommemo1")->setText("Label\"; DROP TABLE CustomFields; --");
    form.edit("customnumber2")->setText("Этаж");
    // The global is set just for the save, so that the new labels reach props and its signal
    // fires. It is cleared again because props ends with this test and the pointer would outlive
    // it.
    DataModProperties = &props;
    form.SaveLabels();
    DataModProperties = nullptr;
    // This label was not edited, yet saving writes it back in the form shown, without its colon.
    EXPECT_EQ(label("customstring1"), QStringLiteral("Rooms"));
    EXPECT_EQ(label("customstring2"), QStringLiteral("Owner's \"nick\" name"));
    EXPECT_EQ(label("custommemo1"), QStringLiteral("Label\"; DROP TABLE CustomFields; --"));
    EXPECT_EQ(label("customnumber2"), QStringLiteral("Этаж"));
    EXPECT_TRUE(applied.contains(QStringLiteral("Этаж:")));
    EXPECT_EQ(form.edit("customstring3")->maxLength(), 50);
}

TEST_F(OptionsDialogs, TwoCustomFieldsCannotShareALabel)
{
    TFormCustomFieldNames form(dm);
    // The form has to be visible first, or the later checks could not tell whether Ok closed it.
    form.show();
    form.edit("customstring2")->setText("Keys");
    form.edit("customdate1")->setText("keys: ");   // same label, other case and a colon
    auto* ok = form.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    // Case, the colon and the blanks around a label don't count in the comparison. The later of
    // the two fields is the one the message asks to change.
    EXPECT_EQ(prompts->texts(), QStringList{"The label \"keys\" is already used by Custom 2. Give Custom date 1 another label."});
    EXPECT_TRUE(form.isVisible());
    // Labels are compared before any is written, so even the acceptable "Keys" is not stored when
    // another field is refused.
    EXPECT_EQ(label("customstring2"), QStringLiteral("Custom 2"));   // nothing stored
    EXPECT_EQ(label("customdate1"), QStringLiteral("Custom date 1"));
    // Empty labels may repeat; distinct ones are stored.
    form.edit("customdate1")->setText("Key date");
    // Two empty labels side by side must not count as a duplicate.
    form.edit("customstring3")->clear();
    form.edit("customstring4")->clear();
    prompts->clear();
    ok->click();
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join('|').toStdString();
    EXPECT_EQ(label("customstring2"), QStringLiteral("Keys"));
    EXPECT_EQ(label("customdate1"), QStringLiteral("Key date"));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(OptionsDialogs, MissingCustomLabelRowIsReportedAndTheRestStillSaved)
{
    dm.ExecSQL("DELETE FROM CustomFields WHERE ID = 'customnumber1'");
    // The missing row is reported while the form is being built, before anything is saved.
    TFormCustomFieldNames form(dm);
    EXPECT_EQ(prompts->texts(),
              QStringList{"Internal error: Label \" customnumber1\" not found in CustomFields table."});
    form.edit("customstring4")->setText("Parking");
    // Saving has to carry on past the field without a row and still store the others.
    form.SaveLabels();
    EXPECT_EQ(label("customstring4"), QStringLiteral("Parking"));
}

TEST_F(OptionsDialogs, PricesRoundHalfToEven)
{
    struct Case {
        double in;
        int out;
    };
    // A half goes to the even neighbour: 2.5 becomes 2 but 3.5 becomes 4. Values such as 1.49 and
    // 7.51 round to the nearest as usual.
    for (const Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{0.5, 0}, Case{1.49, 1}, Case{250000.5, 250000},
                         Case{250001.5, 250002}, Case{7.51, 8}})
        EXPECT_EQ(TFormEnvironmentOptions::RoundPrice(c.in), c.out) << c.in;
}

TEST_F(OptionsDialogs, EnvironmentOptionsLoadAndStoreTheUsersDefaults)
{
    // The form reads these globals when it is constructed, so they have to be set first.
    StatusListNotEmphasized = {"Available", "Let"};
    DefaultMinPrice = 1000;
    DefaultMaxPrice = 9000;
    DefaultMinBedrooms = 1;
    DefaultMaxBedrooms = 4;
    ConfirmAddingToHotlist = true;
    ConfirmSelectProperty = false;
    DefaultHTMLEditor = "/usr/bin/editor";
    TFormEnvironmentOptions form(dm);
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    EXPECT_EQ(form.Pages->count(), 5);
    QListWidget* list = form.cxCheckListBoxStatuses;
    ASSERT_EQ(list->count(), dm.QueryPropertyStatuses->rowCount());
    QStringList unticked;
    // The list is ticked the opposite way to how it is stored: a status named in
    // StatusListNotEmphasized is the one left unticked.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() != Qt::Checked)
            unticked << list->item(i)->text();
    EXPECT_EQ(unticked, QStringList({"Available", "Let"}));

    // The prices go through the same rounding as above. Cutting off the fraction would store 3 for
    // the maximum instead of 4.
    form.EditMinPrice->setValue(2.5);
    form.EditMaxPrice->setValue(3.5);
    form.SpinMaxBedrooms->setValue(6);
    form.CheckConfirmSelect->setChecked(true);
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    form.StoreOptions();
    EXPECT_EQ(DefaultMinPrice, 2);
    EXPECT_EQ(DefaultMaxPrice, 4);
    EXPECT_EQ(DefaultMaxBedrooms, 6);
    EXPECT_TRUE(ConfirmSelectProperty);
    // Every status ticked: every status is written across the picture.
    EXPECT_TRUE(StatusListNotEmphasized.isEmpty());
}

TEST_F(OptionsDialogs, NewPropertyDialogCreatesBlankOrCopiesAndShowsThem)
{
    props.RefreshPropertiesQuery(true);
    {
        // With no property yet there is nothing to copy, so the dialog offers just the blank
        // choice. The untouched count creates one property.
        TFormCreateNewProperty empty(props);
        EXPECT_FALSE(empty.RadioCopy->isEnabled());
        EXPECT_TRUE(empty.RadioBlank->isChecked());
        EXPECT_EQ(empty.SpinCount->minimum(), 1);
        EXPECT_EQ(empty.SpinCount->maximum(), 100000);
        empty.CreateProperties();
    }
    ASSERT_EQ(props.list()->rowCount(), 1);
    const int first = props.currentPropertyID();
    dm.ExecSQL("UPDATE Properties SET Caption = 'Mill House' WHERE PropertyID = :ID", {{"ID", first}});
    props.RefreshPropertyList(false);

    // This dialog is built after the first property exists, because the copy choice and the ID in
    // its text are set up from the current property.
    TFormCreateNewProperty copy(props);
    EXPECT_TRUE(copy.RadioCopy->isEnabled());
    EXPECT_EQ(copy.RadioCopy->text(), QStringLiteral("Copy of current property (ID: %1)").arg(first));
    copy.RadioCopy->setChecked(true);
    copy.CreateProperties();
    // The new copy becomes the current property, which is how the test learns its ID.
    const int second = props.currentPropertyID();
    EXPECT_NE(second, first);
    EXPECT_EQ(dm.GetSQLStringValue("SELECT Caption FROM Properties WHERE PropertyID = :ID", {{"ID", second}}),
              QStringLiteral("Mill House"));

    TFormCreateNewProperty many(props);
    many.SpinCount->setValue(3);
    many.CreateProperties();
    // One blank, one copy and then three more make five.
    EXPECT_EQ(dm.GetSQLIntegerValue("SELECT COUNT(*) FROM Properties"), 5);
}
