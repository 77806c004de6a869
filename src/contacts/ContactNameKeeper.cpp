/*
 * Recomposes a contact's display name, salutation and partner's name when the fields they are
 * built from change, as long as the text still follows a recognised pattern. detect reads the
 * stored texts and gives each a pattern number and an auto flag; the three edited methods set the
 * same pair anew from what the user typed. fieldChanged leads to the Update methods, which consult
 * that pair and write through set. prepareSave ignores the pairs and does the last tidying before
 * a save.
 */
#include "ContactNameKeeper.h"

#include "DtaModuleContacts.h"
#include "Globals.h"

#include <QStringList>

// Without a get function every field reads as empty. set has no such fallback and must be assigned
// before a method writes.
QString ContactNameKeeper::f(const char* field) const { return get ? get(QString::fromLatin1(field)) : QString(); }

void ContactNameKeeper::detect()
{
    const QString first = f("FirstName"), middle = f("MiddleName"), last = f("LastName");
    const QString name = f("Name");
    // Order 0 means that the text matches no known arrangement of the parts. Such a text counts as
    // hand-written and turns auto off, while a blank one leaves auto on.
    DisplayNameOrder = quint8(TDataModuleContacts::DetectNameOrder(name, first, middle, last));
    DisplayNameAuto = name.trimmed().isEmpty() || DisplayNameOrder != 0;
    const QString dear = f("DearName");
    DearNameStyle = quint8(TDataModuleContacts::DetectDearNameStyle(dear, f("Title"), first, middle, last, f("PartnerFirstName")));
    DearNameAuto = dear.trimmed().isEmpty() || DearNameStyle != 0;
    const QString partner = f("PartnerName");
    PartnerNameOrder = quint8(TDataModuleContacts::DetectNameOrder(partner, f("PartnerFirstName"), f("PartnerMiddleName"),
                                                                   f("PartnerLastName")));
    PartnerNameAuto = partner.trimmed().isEmpty() || PartnerNameOrder != 0;
}

bool ContactNameKeeper::isNameTrigger(const QString& field)
{
    // Contact details such as phones and cities count as well, so filling one in can also fill a
    // blank name or salutation. PartnerFirstName is absent because fieldChanged tests for it
    // first, in a branch of its own.
    static const QStringList triggers = {
        QStringLiteral("FirstName"),      QStringLiteral("MiddleName"),        QStringLiteral("LastName"),
        QStringLiteral("Title"),          QStringLiteral("HomeCity"),          QStringLiteral("HomeCounty"),
        QStringLiteral("HomeCountry"),    QStringLiteral("HomePostcode"),      QStringLiteral("HomePhone"),
        QStringLiteral("HomeFax"),        QStringLiteral("HomeMobile"),        QStringLiteral("HomeEmail"),
        QStringLiteral("BusinessJobTitle"), QStringLiteral("BusinessDepartment"), QStringLiteral("BusinessOffice"),
        QStringLiteral("BusinessPhone"),  QStringLiteral("BusinessPhone2"),    QStringLiteral("BusinessFax"),
        QStringLiteral("BusinessMobile"), QStringLiteral("BusinessEmail"),     QStringLiteral("PartnerPhone"),
        QStringLiteral("PartnerMobile"),  QStringLiteral("PartnerFax"),        QStringLiteral("PartnerWorkPhone"),
        QStringLiteral("PartnerMiddleName"), QStringLiteral("PartnerLastName")};
    return triggers.contains(field, Qt::CaseInsensitive);
}

void ContactNameKeeper::fieldChanged(const QString& field)
{
    if (field.compare(QLatin1String("PartnerFirstName"), Qt::CaseInsensitive) == 0) {
        partnerFirstNameChanged();
    } else if (isNameTrigger(field)) {
        // Runs for the partner's middle and last name too, as both are triggers. It does not touch
        // the partner's display name, so the block below adds that.
        nameFieldChanged();
        // The partner's display name follows all of the partner's name parts.
        if (active() && (field.compare(QLatin1String("PartnerMiddleName"), Qt::CaseInsensitive) == 0
                         || field.compare(QLatin1String("PartnerLastName"), Qt::CaseInsensitive) == 0)) {
            UpdatePartnerName();
            UpdateDearName();
        }
    }
}

void ContactNameKeeper::nameFieldChanged()
{
    // Changes that arrive before Shown is set or once Closing is set leave the composed texts
    // alone.
    if (!active())
        return;
    UpdateDisplayName();
    UpdateDearName();
}

void ContactNameKeeper::partnerFirstNameChanged()
{
    if (!active())
        return;
    UpdatePartnerName();
    UpdateDearName();
}

void ContactNameKeeper::UpdateDisplayName()
{
    // A blank name is composed whatever the flag and order say. Any other is replaced only while
    // auto is on and its order is known, so hand-written text survives.
    if ((!DisplayNameAuto || DisplayNameOrder == 0) && !f("Name").trimmed().isEmpty())
        return;
    const int order = DisplayNameOrder != 0 ? DisplayNameOrder : ContactNameOrder;
    const QString name = TDataModuleContacts::ComposeContactName(order, f("FirstName"), f("MiddleName"), f("LastName"));
    // set puts the record into edit state, so a text that comes out the same is not written.
    if (name != f("Name"))
        set(QStringLiteral("Name"), name);
}

void ContactNameKeeper::UpdateDearName()
{
    if (!((DearNameAuto && DearNameStyle != 0) || f("DearName").trimmed().isEmpty()))
        return;
    // The member hides the global of the same name, hence the :: on the fallback style.
    const int style = DearNameStyle != 0 ? DearNameStyle : ::DearNameStyle;
    const QString dear = TDataModuleContacts::ComposeDearName(style, f("Title"), f("FirstName"), f("MiddleName"),
                                                              f("LastName"), f("PartnerFirstName"));
    if (dear != f("DearName"))
        set(QStringLiteral("DearName"), dear);
}

void ContactNameKeeper::UpdatePartnerName()
{
    if ((!PartnerNameAuto || PartnerNameOrder == 0) && !f("PartnerName").trimmed().isEmpty())
        return;
    const int order = PartnerNameOrder != 0 ? PartnerNameOrder : ContactNameOrder;
    const QString name =
        TDataModuleContacts::ComposeContactName(order, f("PartnerFirstName"), f("PartnerMiddleName"), f("PartnerLastName"));
    if (name != f("PartnerName"))
        set(QStringLiteral("PartnerName"), name);
}

void ContactNameKeeper::displayNameEdited(const QString& text)
{
    // Judges the text passed in, not the stored Name, and changes only the order and the flag; the
    // record is not written here.
    if (!text.trimmed().isEmpty()) {
        DisplayNameOrder = quint8(TDataModuleContacts::DetectNameOrder(text, f("FirstName"), f("MiddleName"), f("LastName")));
        DisplayNameAuto = DisplayNameOrder != 0;
    } else {
        // Clearing the box hands the name back to the keeper: with the global order and auto on,
        // the next name change composes it again.
        DisplayNameOrder = ContactNameOrder;
        DisplayNameAuto = true;
    }
}

void ContactNameKeeper::dearNameEdited(const QString& text)
{
    if (!text.trimmed().isEmpty()) {
        DearNameStyle = quint8(TDataModuleContacts::DetectDearNameStyle(text, f("Title"), f("FirstName"), f("MiddleName"),
                                                                        f("LastName"), f("PartnerFirstName")));
        DearNameAuto = DearNameStyle != 0;
    } else {
        DearNameStyle = ::DearNameStyle;
        DearNameAuto = true;
    }
}

void ContactNameKeeper::partnerNameEdited(const QString& text)
{
    if (!text.trimmed().isEmpty()) {
        PartnerNameOrder = quint8(TDataModuleContacts::DetectNameOrder(text, f("PartnerFirstName"), f("PartnerMiddleName"),
                                                                       f("PartnerLastName")));
        PartnerNameAuto = PartnerNameOrder != 0;
    } else {
        PartnerNameOrder = ContactNameOrder;
        PartnerNameAuto = true;
    }
}

bool ContactNameKeeper::prepareSave()
{
    // Must stay ahead of the writes below, so that a refused save leaves the record as it was.
    if (f("Name").trimmed().isEmpty())
        return false;
    // Trimmed before the salutation is composed, so that a first name of " Ann " goes into it as
    // "Ann".
    for (const char* field : {"FirstName", "MiddleName", "LastName"}) {
        const QString v = f(field);
        if (v != v.trimmed())
            set(QString::fromLatin1(field), v.trimmed());
    }
    // Takes the global style even when the DearNameStyle member holds a detected one.
    if (f("DearName").trimmed().isEmpty())
        set(QStringLiteral("DearName"),
            TDataModuleContacts::ComposeDearName(::DearNameStyle, f("Title"), f("FirstName"), f("MiddleName"), f("LastName"),
                                                 f("PartnerFirstName")));
    return true;
}
