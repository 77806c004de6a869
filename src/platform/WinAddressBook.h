#pragma once
// The address book as the import sees it: the chosen vCard files are the book,
// one entry per card (a group card is a distribution list, Kind 1), each
// entry's properties named as the address book names them (GIVEN_NAME,
// SURNAME, HOME_ADDRESS_CITY, SPOUSE_NAME, COMMENT, ...).

#include "VCard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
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
    // Whether CardBytes(index) reads only what is held, not its file again.
    bool CardInMemory(int index) const;
    // Raises as CardBytes does when the file of card index was changed since
    // the book was loaded; safe beside CardBytes on another thread.
    void CheckCardFile(int index) const;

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

// Every card of a book in order, as CardBytes gives them, read a few hundred
// ahead on a worker thread while the caller stores the ones before: reading
// took a sixth of an import's time. At a card that CardBytes read from its
// file again, the file is checked once more when the caller takes it, so a
// file changed meanwhile stops the caller at the same card as CardBytes
// would. While it lasts nothing else may use the book.
class TWABCardsAhead {
public:
    explicit TWABCardsAhead(const TWinAddressBook& book);
    ~TWABCardsAhead();
    TWABCardsAhead(const TWABCardsAhead&) = delete;
    TWABCardsAhead& operator=(const TWABCardsAhead&) = delete;

    // The next card (the first call gives card 0); raises what CardBytes
    // raised for it. Valid until the next call.
    const VCardContactBytes& next();
    // How many cards the worker has read so far.
    int cardsRead() const { return read_.load(std::memory_order_acquire); }

private:
    // Cards as their fields' bytes in one buffer: no allocation per card.
    struct Block {
        int first = 0;                      // the book's index of its first card
        int count = 0;
        QByteArray bytes;                   // the fields of each card, one after the other
        std::vector<qint32> sizes;          // of each field of each card; -1: null
        std::vector<char> flags;            // of each card: Group, FromFile, Long
        std::vector<VCardContactBytes> longCards;   // those flagged Long, in order, as their own copies
        std::exception_ptr error;           // raised for card first + count
    };
    enum : char { Group = 1, FromFile = 2, Long = 4 };
    static constexpr int BlockCards = 256;
    static constexpr size_t Blocks = 2;   // handed over and not yet taken, at most
    // A block of long cards is handed sooner; a card longer than this is not
    // copied into one, so the fields' sizes in a block stay small.
    static constexpr qsizetype BlockBytes = 1 << 20;

    void work();
    void add(Block& block, const VCardContactBytes& card, bool fromFile);
    // Hands block over and gives the worker an empty one for card next; false once stopped.
    bool hand(std::unique_ptr<Block>& block, int next);

    const TWinAddressBook& book_;
    std::mutex mutex_;
    std::condition_variable ready_changed_;
    std::deque<std::unique_ptr<Block>> ready_;
    std::vector<std::unique_ptr<Block>> spare_;
    bool stop_ = false;
    std::atomic<int> read_ = 0;
    bool waiting_ = false;   // the caller, for a block
    bool full_ = false;      // the worker, for room
    std::unique_ptr<Block> current_;   // the caller's
    qsizetype at_ = 0;                 // where the next card's fields begin in it
    size_t longAt_ = 0;                // its next long card
    int next_ = 0;
    VCardContactBytes card_;
    std::thread thread_;   // last: started once the rest is ready
};
