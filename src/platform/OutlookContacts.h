#pragma once
// The Outlook contacts folder as the import sees it: one contact item per card
// of the vCard files that Outlook exported, each property under its Outlook
// name (FirstName, HomeAddressStreet, Email1Address, Spouse, Body, ...).

#include "VCard.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TOutlookContactItem {
public:
    TOutlookContactItem() = default;
    explicit TOutlookContactItem(const VCardContact& contact);

    // The property of that Outlook name; empty when the card has none.
    QString value(const QString& name) const { return values_.value(name); }
    QString FullName() const { return value(QStringLiteral("FullName")); }
    // A distribution list (a group card) rather than a contact.
    bool isDistributionList() const { return distributionList_; }

private:
    QHash<QString, QString> values_;
    bool distributionList_ = false;
};

class TOutlookContactsFolder {
public:
    // The exported files that stand for the folder.
    QStringList FileNames;

    // Reads every file; raises VornException for a file that cannot be read.
    void Load();
    int Count() const { return int(items_.size()); }
    // 1 to Count, as the folder's Items are numbered.
    const TOutlookContactItem& Item(int index) const;

private:
    std::vector<TOutlookContactItem> items_;
};
