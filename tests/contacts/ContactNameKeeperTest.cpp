/*
 * Checks how a contact's display name, salutation and partner's display name follow the edits made
 * to the name fields, with no dialog or database. Record holds the fields in a map, gives the
 * keeper access to it through two callbacks, and passes each edit to the handler that belongs to
 * its field. A table case loads stored values, calls show() so that they are examined, replays its
 * edits and compares the three resulting names. The name order and salutation style are globals,
 * so every test sets them before it begins.
 */
#include "ContactNameKeeper.h"
#include "Globals.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// A record in memory driven as the contact dialog drives it.
struct Record {
    QMap<QString, QString> fields;
    ContactNameKeeper keeper;
    Record()
    {
        // Both callbacks hold this record's address, so a Record must stay where it was made: the
        // keeper of a copy would read and write the fields of the original. A field never set
        // reads as empty.
        keeper.get = [this](const QString& f) { return fields.value(f); };
        keeper.set = [this](const QString& f, const QString& v) { fields[f] = v; };
    }
    // Detection comes first, on the stored values; only then is the keeper told that the dialog is
    // up and may react to edits.
    void show()
    {
        keeper.detect();
        keeper.Shown = true;
    }
    // One user edit: "Field=value"; the three boxes run their own handlers.
    void edit(const QString& step)
    {
        // The text is split at the first equals sign only. "Name=" gives the field Name and an
        // empty value, which is how a case empties a box.
        const QString field = step.section(QLatin1Char('='), 0, 0);
        const QString value = step.section(QLatin1Char('='), 1);
        // Stored before the handler runs, because the keeper reads the fields back through get and
        // must find the new value there.
        fields[field] = value;
        if (field == QLatin1String("Name"))
            keeper.displayNameEdited(value);
        else if (field == QLatin1String("DearName"))
            keeper.dearNameEdited(value);
        else if (field == QLatin1String("PartnerName"))
            keeper.partnerNameEdited(value);
        else
            keeper.fieldChanged(field);
    }
};

struct KeeperCase {
    const char* what;
    QStringList start;   // stored values when the dialog opens
    QStringList edits;
    const char* name;
    const char* dear;
    const char* partner;
};

// gtest finds this by its name and prints the description instead of the raw bytes of the case.
void PrintTo(const KeeperCase& c, std::ostream* os) { *os << c.what; }

class NameKeeping : public ::testing::TestWithParam<KeeperCase> {
protected:
    // Set anew for each case, since other tests leave different values in these globals.
    void SetUp() override
    {
        ContactNameOrder = 2;
        DearNameStyle = 2;
    }
};

TEST_P(NameKeeping, FollowsTheEditSequence)
{
    const KeeperCase& c = GetParam();
    Record r;
    // Written straight into the map, past the keeper, as values loaded from storage are no edits.
    for (const QString& s : c.start)
        r.fields[s.section(QLatin1Char('='), 0, 0)] = s.section(QLatin1Char('='), 1);
    r.show();
    for (const QString& e : c.edits)
        r.edit(e);
    EXPECT_EQ(r.fields.value(S("Name")), S(c.name)) << c.what;
    EXPECT_EQ(r.fields.value(S("DearName")), S(c.dear)) << c.what;
    EXPECT_EQ(r.fields.value(S("PartnerName")), S(c.partner)) << c.what;
}

// In "a stored name in order 1", "Anna Berg" is recognised as first then last, so the edit to Lund
// gives "Anna Lund" although the global order is 2. The tests are numbered because gtest does not
// allow spaces or commas in their names.
INSTANTIATE_TEST_SUITE_P(
    Sequences, NameKeeping,
    ::testing::Values(
        KeeperCase{"new contact: first then last name, order 2 at each step", {}, {"FirstName=Anna", "LastName=Berg"},
                   "Berg, Anna", "Berg", ""},
        KeeperCase{"salutation in style 2 once title and last name exist", {}, {"Title=Dr", "FirstName=Anna", "LastName=Berg"},
                   "Berg, Anna", "Dr Berg", ""},
        KeeperCase{"a free display name stops the updates",
                   {},
                   {"FirstName=Anna", "LastName=Berg", "Name=The Berg Family", "LastName=Bergman"},
                   "The Berg Family", "Bergman", ""},
        KeeperCase{"emptying the display name resumes it in the global order",
                   {},
                   {"FirstName=Anna", "LastName=Berg", "Name=The Berg Family", "Name=", "LastName=Bergman"},
                   "Bergman, Anna", "Bergman", ""},
        KeeperCase{"a stored name in order 1 keeps following order 1",
                   {"FirstName=Anna", "LastName=Berg", "Name=Anna Berg", "DearName=Anna"},
                   {"LastName=Lund"},
                   "Anna Lund", "Anna", ""},
        KeeperCase{"a style 4 suggestion follows the partner's first name",
                   {"FirstName=Anna", "LastName=Berg", "Name=Berg, Anna", "PartnerFirstName=Olof"},
                   {"DearName=Anna and Olof", "PartnerFirstName=Nils"},
                   "Berg, Anna", "Anna and Nils", "Nils"},
        KeeperCase{"a free salutation is kept", {}, {"DearName=Dear friend", "FirstName=Anna", "LastName=Berg"}, "Berg, Anna",
                   "Dear friend", ""},
        KeeperCase{"partner's display name follows the partner's parts", {},
                   {"PartnerFirstName=Olof", "PartnerLastName=Berg"}, "", "", "Berg, Olof"},
        KeeperCase{"non-Latin letters and quotes are kept as typed", {}, {"FirstName=Łukasz", "LastName=O'Neill"},
                   "O'Neill, Łukasz", "O'Neill", ""}),
    [](const ::testing::TestParamInfo<KeeperCase>& info) { return "Case" + std::to_string(info.index); });

TEST(NameKeeper, DoesNothingBeforeShownOrWhileClosing)
{
    ContactNameOrder = 2;
    DearNameStyle = 2;
    Record r;
    r.edit(S("FirstName=Anna"));
    EXPECT_EQ(r.fields.value(S("Name")), QString());
    r.show();
    r.keeper.Closing = true;
    r.edit(S("LastName=Berg"));
    EXPECT_EQ(r.fields.value(S("Name")), QString());
    // The boxes' own handlers still run.
    r.edit(S("Name=Something else"));
    EXPECT_FALSE(r.keeper.DisplayNameAuto);
}

TEST(NameKeeper, PrepareSaveTrimsAndFillsTheSalutation)
{
    // Style 1 greets by first name, hence the "Anna" expected at the end.
    ContactNameOrder = 2;
    DearNameStyle = 1;
    Record r;
    r.show();
    EXPECT_FALSE(r.keeper.prepareSave());   // no display name
    // These bypass the keeper's handlers, so no salutation exists until prepareSave() fills it in,
    // from the trimmed first name.
    r.fields[S("FirstName")] = S("  Anna ");
    r.fields[S("LastName")] = S("Berg ");
    r.fields[S("Name")] = S("Berg, Anna");
    ASSERT_TRUE(r.keeper.prepareSave());
    EXPECT_EQ(r.fields.value(S("FirstName")), S("Anna"));
    EXPECT_EQ(r.fields.value(S("LastName")), S("Berg"));
    EXPECT_EQ(r.fields.value(S("DearName")), S("Anna"));
}

} // namespace
