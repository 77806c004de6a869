/*
 * Drives the enquiry options dialog against a test database: a test changes the Agency row by SQL,
 * opens the dialog, works its controls and reads the row back. The filter is kept there twice, as
 * runnable SQL in EnquiriesSQL and as the definition the builder loads in EnquiriesQuerySettings,
 * and accept() writes both while reject() leaves the row alone. Messages are caught by the
 * fixture's prompts object and compared there. The first test ties the shipped filter file to
 * defaultFilter(), which the later tests then use as their expected value.
 */
#include "EnquiryFixture.h"

#include "ButtonEdit.h"
#include "DbConnection.h"
#include "FrmEnquiriesOptions.h"
#include "QueryBuilderPanel.h"
#include "StoredQuery.h"

#include <QComboBox>
#include <QFile>
#include <QRadioButton>
#include <QTabWidget>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The filter that matching uses when the agency has none.
QbQuery defaultFilter()
{
    QbQuery q;
    q.propertyIDOnly = true;
    q.root.matchAll = true;
    q.root.conditions << QbCondition{S("Promote"), QbOperator::EqualBool, {true}};
    // Either condition in this group is enough. The IsNull one is needed because in SQL a NULL
    // status makes NOT IN unknown rather than true, so a property without a status would otherwise
    // be left out.
    QbGroup status;
    status.matchAll = false;
    status.conditions << QbCondition{S("Status"), QbOperator::IsNull, {}};
    status.conditions << QbCondition{S("Status"), QbOperator::NotInList, {S("Let"), S("Sold"), S("Withdrawn")}};
    q.root.groups.push_back(status);
    return q;
}

struct EnquiriesOptionsUi : EnquiryFixture {
    std::unique_ptr<TFormEnquiriesOptions> dialog;
    void open()
    {
        // Tests change Agency by direct SQL before they call open(), so the dataset is refreshed
        // first; without that the dialog could be built from the values read earlier.
        dm.QueryAgency->refresh();
        dialog = std::make_unique<TFormEnquiriesOptions>(dm);
        dialog->show();
    }
    QString agency(const char* column) { return dm.GetSQLStringValue(S("SELECT %1 FROM Agency").arg(S(column))); }
    QList<int> rowsOf(const QString& sql)
    {
        QList<int> out;
        for (const QVariantList& r : dm.DatabaseProperties().select(sql).rows)
            out << r.value(0).toInt();
        // Sorted so that two queries compare equal when they select the same properties in a
        // different order.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(EnquiriesOptionsUi, ShippedDefaultFilterSelectsWhatTheDefaultSqlSelects)
{
    const QbQuery shipped = KDBStructure::queryFromDefinition(
        LoadQueryDefinitionFile(SystemEnquiriesFolder + S("defaultenquiriesfilter.vsf")));
    EXPECT_EQ(shipped, defaultFilter());
    QFile f(SystemEnquiriesFolder + S("defaultenquiriesSQL.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString reference = QString::fromUtf8(f.readAll());
    const QVariant available = dm.GetSQLIntegerValue(S("SELECT PropertyStatusID FROM PropertyStatuses WHERE PropertyStatus = 'Available'"));
    const QVariant sold = dm.GetSQLIntegerValue(S("SELECT PropertyStatusID FROM PropertyStatuses WHERE PropertyStatus = 'Sold'"));
    const QVariant let = dm.GetSQLIntegerValue(S("SELECT PropertyStatusID FROM PropertyStatuses WHERE PropertyStatus = 'Let'"));
    // Property 1 passes as Available and 4 passes through the null status. 2 and 5 fall out on
    // Sold and Let, and 3 on Promote, which leaves {1, 4}.
    addProperty({.id = 1, .promote = 1, .status = available});
    addProperty({.id = 2, .promote = 1, .status = sold});
    addProperty({.id = 3, .promote = 0, .status = available});
    addProperty({.id = 4, .promote = 1});
    addProperty({.id = 5, .promote = 1, .status = let});
    EXPECT_EQ(rowsOf(KDBStructure::querySql(shipped)), rowsOf(reference));
    EXPECT_EQ(rowsOf(reference), (QList<int>{1, 4}));
}

TEST_F(EnquiriesOptionsUi, WithoutStoredFilterShowsTheDefaultAndOkStoresIt)
{
    open();
    EXPECT_EQ(dialog->builder()->definitionText(), KDBStructure::definitionText(defaultFilter()));
    dialog->accept();
    EXPECT_EQ(agency("EnquiriesSQL").toStdString(), KDBStructure::querySql(defaultFilter()).toStdString());
    EXPECT_EQ(agency("EnquiriesQuerySettings").toStdString(), KDBStructure::definitionText(defaultFilter()).trimmed().toStdString());
}

TEST_F(EnquiriesOptionsUi, UnreadableStoredFilterIsReportedAndTheDefaultShown)
{
    dm.ExecSQL(S("UPDATE Agency SET EnquiriesQuerySettings = 'not a filter'"));
    open();
    EXPECT_EQ(prompts->records().size(), 1u);
    EXPECT_EQ(dialog->builder()->definitionText().toStdString(), KDBStructure::definitionText(defaultFilter()).toStdString());
}

TEST_F(EnquiriesOptionsUi, MissingDefaultFileIsReportedWithItsPath)
{
    // The folder needs its trailing slash, since file names are appended to it directly. The new
    // directory is empty, so the default filter file can't be found.
    SystemEnquiriesFolder = TestEnv::makeTempDir() + S("/");
    open();
    ASSERT_FALSE(prompts->texts().isEmpty());
    EXPECT_EQ(prompts->texts().first(),
              S("Unable to find default enquiries file \"%1defaultenquiriesfilter.vsf\".").arg(SystemEnquiriesFolder));
}

TEST_F(EnquiriesOptionsUi, AFilterWithMoreColumnsIsReducedToPropertyID)
{
    open();
    QbQuery all = defaultFilter();
    all.propertyIDOnly = false;
    dialog->builder()->setQuery(all);
    // SaveFilter() succeeds and switches the builder back to PropertyID only, rather than refusing
    // the wider query. The SQL stored by accept() is then checked separately.
    ASSERT_TRUE(dialog->SaveFilter());
    EXPECT_TRUE(dialog->builder()->propertyIDOnly());
    dialog->accept();
    EXPECT_TRUE(IsPropertyIDOnlyQuery(dm.DatabaseProperties(), agency("EnquiriesSQL")));
}

TEST_F(EnquiriesOptionsUi, QuotesInValuesStayLiteralsAndAreStoredExactly)
{
    open();
    QbQuery q;
    q.propertyIDOnly = true;
    // The single quote must be doubled in the SQL text, giving 'O''Neill "Name"', while the double
    // quotes stay as they are. The definition has to return the same values unescaped, including
    // the non-ASCII one.
    q.root.conditions << QbCondition{S("Status"), QbOperator::InList, {S("O'Neill \"Name\""), S("Łódź")}};
    dialog->builder()->setQuery(q);
    dialog->accept();
    EXPECT_TRUE(agency("EnquiriesSQL").contains(S("'O''Neill \"Name\"'")));
    EXPECT_EQ(KDBStructure::queryFromDefinition(agency("EnquiriesQuerySettings")), q);
}

TEST_F(EnquiriesOptionsUi, EmailTypeControlsQualityAndCancelDropsEdits)
{
    dm.ExecSQL(S("UPDATE Agency SET EnquiryEmailAttachPDF = 1, EmailEnquiryPDFQuality = 3"));
    open();
    EXPECT_TRUE(dialog->attachPDF()->isChecked());
    EXPECT_EQ(dialog->quality()->currentIndex(), 3);
    EXPECT_TRUE(dialog->quality()->isEnabled());
    dialog->textOnly()->setChecked(true);
    EXPECT_FALSE(dialog->quality()->isEnabled());
    dialog->attachPDF()->setChecked(true);
    EXPECT_TRUE(dialog->quality()->isEnabled());
    dialog->quality()->setCurrentIndex(0);
    dialog->reject();
    EXPECT_EQ(agency("EmailEnquiryPDFQuality"), S("3"));
    // This replaces the rejected dialog with a new one that reads Agency again, so the dropped
    // quality edit can't carry over into the accept below.
    open();
    dialog->textOnly()->setChecked(true);
    dialog->accept();
    EXPECT_EQ(agency("EnquiryEmailAttachPDF"), S("0"));
}

TEST_F(EnquiriesOptionsUi, UnknownPdfQualityIsAnInternalError)
{
    dm.ExecSQL(S("UPDATE Agency SET EmailEnquiryPDFQuality = 9"));
    open();
    EXPECT_TRUE(prompts->texts().contains(S("Internal error: Unknown pdf quality in TFormPrint.GetCurrentPDFQuality.")));
}

TEST_F(EnquiriesOptionsUi, HelpFollowsThePage)
{
    open();
    EXPECT_EQ(dialog->helpContext(), 1660);
    // Page index 2 has its own help context; index 3 returns to the one shown on opening.
    dialog->pages()->setCurrentIndex(2);
    EXPECT_EQ(dialog->helpContext(), 1665);
    dialog->pages()->setCurrentIndex(3);
    EXPECT_EQ(dialog->helpContext(), 1660);
}

} // namespace
