#pragma once
// Keeps a contact's display name, salutation and partner's display name in
// step with the name fields while the contact dialog edits it. It works on the
// record through two functions, so the dialog and the tests drive the same code.

#include <QString>
#include <functional>

class ContactNameKeeper {
public:
    // The record's text fields by column name (Title, FirstName, Name, DearName, ...).
    std::function<QString(const QString& field)> get;
    // Sets a field (the record goes into edit state).
    std::function<void(const QString& field, const QString& value)> set;

    quint8 DisplayNameOrder = 0;
    bool DisplayNameAuto = false;
    quint8 DearNameStyle = 0;
    bool DearNameAuto = false;
    quint8 PartnerNameOrder = 0;
    bool PartnerNameAuto = false;
    bool Shown = false;
    bool Closing = false;

    // Detects the orders and styles the stored texts follow (when shown).
    void detect();

    // A field of the record changed through its box (not the three name boxes).
    void fieldChanged(const QString& field);
    // A name field, the title or another field that counts as a name change.
    void nameFieldChanged();
    // The partner's first name.
    void partnerFirstNameChanged();
    // The user edited one of the three boxes (typed or picked a suggestion).
    void displayNameEdited(const QString& text);
    void dearNameEdited(const QString& text);
    void partnerNameEdited(const QString& text);

    void UpdateDisplayName();
    void UpdateDearName();
    void UpdatePartnerName();

    // Trims first, middle and last name and fills an empty salutation with the
    // global style; false (and nothing changed) when the display name is empty.
    bool prepareSave();

    // Fields whose change runs nameFieldChanged.
    static bool isNameTrigger(const QString& field);

private:
    bool active() const { return Shown && !Closing; }
    QString f(const char* field) const;
};
