#pragma once
// The address book as the import sees it: the chosen vCard files are the book,
// one entry per card (a group card is a distribution list, Kind 1), each
// entry's properties named as the address book names them (GIVEN_NAME,
// SURNAME, HOME_ADDRESS_CITY, SPOUSE_NAME, COMMENT, ...).

#include "VCard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class TWinAddressBook;

class TWABContact {
public:
    TWABContact(TWinAddressBook* book, const QString& displayName, int kind, const QByteArray& entryID);

    TWinAddressBook* Book = nullptr;
    QString DisplayName;
    int Kind = 0;   // 0 mail user, 1 distribution list
    QByteArray EntryID;

    // "NAME=value" lines, read from the book on first use.
    const QStringList& Properties();
    // The value of one property; empty when the entry has none.
    QString Value(const QString& name);
    // The same by the property's number (PropertyNumber), looked up once for many entries.
    QString Value(int number) const;
    // The same of a card as UTF-8 (TWinAddressBook::CardBytes).
    static const QByteArray& Value(const VCardContactBytes& card, int number);
    // The number of a property name (letter case ignored); -1 for one the book does not have.
    static int PropertyNumber(const QString& name);

private:
    QStringList properties_;
    bool loaded_ = false;
};

class TWinAddressBook {
public:
    TWinAddressBook() = default;
    TWinAddressBook(const TWinAddressBook&) = delete;
    TWinAddressBook& operator=(const TWinAddressBook&) = delete;

    // The files that make up the book.
    QStringList FileNames;

    // Reads the entries of every file; raises VornException for a file that
    // cannot be read.
    void LoadFile();
    int Count() const { return count_; }
    // Raises "Internal error: WAB Contacts index out of range" outside 0..Count-1.
    // Made from its card when asked for, the entry is valid until another
    // entry is asked for.
    TWABContact& Contacts(int index);

    // The "NAME=value" lines of the entry with that identifier.
    QStringList OpenEntry(const QByteArray& entryID) const;
    // The card of the entry with that identifier; nullptr for none. Valid
    // until another entry's card is asked for. Raises VornException when its
    // file was changed since the book was loaded.
    const VCardContact* Card(const QByteArray& entryID) const;
    // The card of entry index (0..Count-1) in UTF-8, as an import binds it,
    // without making its text or its entry; valid until another card is read.
    // Raises as Contacts and Card do.
    const VCardContactBytes& CardBytes(int index) const;

private:
    // A book of agency size holds a hundred thousand cards: only where each
    // card begins is kept, and a card is read from its file when its entry is
    // asked for, so neither the files, the cards nor the entries are ever all
    // held (kept entries, small and many, also left the heap slow for the
    // database's own allocations during the import).
    std::vector<std::unique_ptr<VCardFile>> files_;
    std::vector<int> firstCards_;   // of each file, in the book
    int count_ = 0;
    std::optional<TWABContact> entry_;
    int entryIndex_ = -1;
    mutable VCard read_;   // the card last read, its capacity kept for the next
    mutable VCardContactBytes bytes_;   // of read_
    mutable int bytesIndex_ = -1;
    mutable VCardContact card_;
    mutable qint64 cardIndex_ = -1;
};
