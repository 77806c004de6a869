/*
 * Serves the cards of several vCard files as one numbered book, reading each from its file when
 * asked for. An index is mapped to its file and the card read there as UTF-8; the text form and
 * the entry are built on top of that, and each of the three stages remembers only its latest
 * result. One table ties the property names to the card's fields and also fixes the order in which
 * cards are packed for reading ahead. There a worker thread fills blocks of cards and passes them
 * through a short queue to the caller, which sends emptied blocks back for reuse. LoadFile has to
 * run before any of this.
 */
#include "WinAddressBook.h"

#include "VornException.h"

#include <QtEndian>

TWABContact::TWABContact(TWinAddressBook* book, const QString& displayName, int kind, const QByteArray& entryID)
    : Book(book), DisplayName(displayName), Kind(kind), EntryID(entryID)
{
}

// The flag is separate from the list because an entry without any filled property gives an empty
// list, which must not be looked up again.
const QStringList& TWABContact::Properties()
{
    if (!loaded_) {
        properties_ = Book ? Book->OpenEntry(EntryID) : QStringList();
        loaded_ = true;
    }
    return properties_;
}

namespace {

// The address book's property names and the fields of a card they read.
struct PropertyName {
    const char* name;
    QString VCardContact::*text;
    QByteArray VCardContactBytes::*bytes;
};
// A row's position is its property number and also its place among a packed card's sizes. A field
// without a row would be missing from OpenEntry and from cards read ahead.
const PropertyName PropertyNames[] = {
    {"DISPLAY_NAME", &VCardContact::fullName, &VCardContactBytes::fullName},
    {"DISPLAY_NAME_PREFIX", &VCardContact::prefix, &VCardContactBytes::prefix},
    {"GIVEN_NAME", &VCardContact::firstName, &VCardContactBytes::firstName},
    {"MIDDLE_NAME", &VCardContact::middleName, &VCardContactBytes::middleName},
    {"SURNAME", &VCardContact::lastName, &VCardContactBytes::lastName},
    {"HOME_ADDRESS_STREET", &VCardContact::homeStreet, &VCardContactBytes::homeStreet},
    {"HOME_ADDRESS_CITY", &VCardContact::homeCity, &VCardContactBytes::homeCity},
    {"HOME_ADDRESS_STATE_OR_PROVINCE", &VCardContact::homeState, &VCardContactBytes::homeState},
    {"HOME_ADDRESS_POSTAL_CODE", &VCardContact::homePostalCode, &VCardContactBytes::homePostalCode},
    {"HOME_ADDRESS_COUNTRY", &VCardContact::homeCountry, &VCardContactBytes::homeCountry},
    {"HOME_TELEPHONE_NUMBER", &VCardContact::homePhone, &VCardContactBytes::homePhone},
    {"HOME_FAX_NUMBER", &VCardContact::homeFax, &VCardContactBytes::homeFax},
    {"MOBILE_TELEPHONE_NUMBER", &VCardContact::mobilePhone, &VCardContactBytes::mobilePhone},
    {"EMAIL_ADDRESS", &VCardContact::email, &VCardContactBytes::email},
    {"SPOUSE_NAME", &VCardContact::spouse, &VCardContactBytes::spouse},
    {"TITLE", &VCardContact::jobTitle, &VCardContactBytes::jobTitle},
    {"COMPANY_NAME", &VCardContact::company, &VCardContactBytes::company},
    {"DEPARTMENT_NAME", &VCardContact::department, &VCardContactBytes::department},
    {"BUSINESS_TELEPHONE_NUMBER", &VCardContact::businessPhone, &VCardContactBytes::businessPhone},
    {"BUSINESS2_TELEPHONE_NUMBER", &VCardContact::businessPhone2, &VCardContactBytes::businessPhone2},
    {"BUSINESS_FAX_NUMBER", &VCardContact::businessFax, &VCardContactBytes::businessFax},
    {"COMMENT", &VCardContact::notes, &VCardContactBytes::notes},
};

} // namespace

int TWABContact::PropertyNumber(const QString& name)
{
    for (int i = 0; i < int(std::size(PropertyNames)); ++i)
        if (name.compare(QLatin1String(PropertyNames[i].name), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TWABContact::Value(const QString& name) { return Value(PropertyNumber(name)); }

QString TWABContact::Value(int number) const
{
    const VCardContact* card = Book ? Book->Card(EntryID) : nullptr;
    if (!card || number < 0 || number >= int(std::size(PropertyNames)))
        return {};
    return card->*PropertyNames[number].text;
}

const QByteArray& TWABContact::Value(const VCardContactBytes& card, int number)
{
    // Static, so that an unknown number can still be answered with a reference.
    static const QByteArray none;
    if (number < 0 || number >= int(std::size(PropertyNames)))
        return none;
    return card.*PropertyNames[number].bytes;
}

void TWinAddressBook::LoadFile()
{
    files_.clear();
    firstCards_.clear();
    count_ = 0;
    // The remembered entry and cards belong to the old files; with the same index they would
    // otherwise be returned for the new ones.
    entry_.reset();
    cardIndex_ = bytesIndex_ = -1;
    for (const QString& file : std::as_const(FileNames)) {
        files_.push_back(std::make_unique<VCardFile>());
        files_.back()->open(file);
        // The running total before each file: files of 3, 0 and 2 cards give 0, 3, 3 and a count
        // of 5.
        firstCards_.push_back(count_);
        count_ += files_.back()->count();
    }
}

TWABContact& TWinAddressBook::Contacts(int index)
{
    if (index < 0 || index >= Count())
        throw EInternalError(QStringLiteral("Internal error: WAB Contacts index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(Count()));
    if (!entry_ || entryIndex_ != index) {
        // The entry's identifier: its place in the book.
        QByteArray id(4, '\0');
        // The four bytes Card reads back: index 258 becomes 02 01 00 00.
        qToLittleEndian(quint32(index), id.data());
        const VCardContact* card = Card(id);
        entry_.emplace(this, card->displayName(), card->isGroup ? 1 : 0, id);
        entryIndex_ = index;
    }
    return *entry_;
}

const VCardContact* TWinAddressBook::Card(const QByteArray& entryID) const
{
    if (entryID.size() != 4)
        return nullptr;
    const quint32 i = qFromLittleEndian<quint32>(entryID.constData());
    if (i >= quint32(count_))
        return nullptr;
    if (cardIndex_ != qint64(i)) {
        // Marked empty first, so that a read that throws does not leave the old index standing for
        // a card that was not completed. The text made here is kept apart from bytes_, so it
        // outlasts a later CardBytes call for another card.
        cardIndex_ = -1;
        card_ = VCardContactOf(CardBytes(int(i)));
        cardIndex_ = i;
    }
    return &card_;
}

const VCardContactBytes& TWinAddressBook::CardBytes(int index) const
{
    if (index < 0 || index >= count_)
        throw EInternalError(QStringLiteral("Internal error: WAB Contacts index out of range\r\nIndex: %1, Count: %2")
                                 .arg(index)
                                 .arg(count_));
    if (bytesIndex_ != index) {
        // The fields in bytes_ may be slices of read_, which the next read overwrites, so the
        // index is dropped before reading and set again only when both match.
        bytesIndex_ = -1;
        // The last file that starts at or before index. With starts 0, 3, 3, index 2 gives file 0
        // and index 3 gives file 2, so the empty file between them is passed over.
        const size_t file = size_t(std::upper_bound(firstCards_.begin(), firstCards_.end(), index) - firstCards_.begin()) - 1;
        files_[file]->read(index - firstCards_[file], read_);
        bytes_ = VCardContactBytesOf(read_);
        bytesIndex_ = index;
    }
    return bytes_;
}

QStringList TWinAddressBook::OpenEntry(const QByteArray& entryID) const
{
    const VCardContact* c = Card(entryID);
    if (!c)
        return {};
    QStringList lines;
    for (const PropertyName& p : PropertyNames)
        if (const QString& value = c->*p.text; !value.isEmpty())
            lines << QLatin1String(p.name) + QLatin1Char('=') + value;
    return lines;
}

bool TWinAddressBook::CardInMemory(int index) const
{
    if (index < 0 || index >= count_)
        return true;   // CardBytes raises without reading
    const size_t file = size_t(std::upper_bound(firstCards_.begin(), firstCards_.end(), index) - firstCards_.begin()) - 1;
    return files_[file]->inMemory(index - firstCards_[file]);
}

namespace {

constexpr size_t CardFields = std::size(PropertyNames);

} // namespace

void TWinAddressBook::CheckCardFile(int index) const
{
    if (index < 0 || index >= count_)
        return;
    const size_t file = size_t(std::upper_bound(firstCards_.begin(), firstCards_.end(), index) - firstCards_.begin()) - 1;
    // Touches none of the remembered cards, which the worker may be changing at this moment.
    files_[file]->checkUnchanged();
}

TWABCardsAhead::TWABCardsAhead(const TWinAddressBook& book) : book_(book), thread_([this] { work(); }) {}

// The flag is set under the lock so the worker cannot miss it between testing its condition and
// going to sleep. The worker looks at it only in hand, so the join may wait while it finishes
// filling a block.
TWABCardsAhead::~TWABCardsAhead()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_changed_.notify_all();
    thread_.join();
}

// Packs one card at the end of the block: a size per table row, then the bytes without separators.
// A null field has size -1 and an empty one 0, so the two stay distinct.
void TWABCardsAhead::add(Block& block, const VCardContactBytes& card, bool fromFile)
{
    qsizetype total = 0;
    for (const PropertyName& p : PropertyNames)
        total += (card.*p.bytes).size();
    const bool isLong = total > BlockBytes;
    for (const PropertyName& p : PropertyNames) {
        const QByteArray& v = card.*p.bytes;
        // A long card still gets its full row of sizes, all -1, so that card i's sizes begin at i
        // * CardFields for every card.
        block.sizes.push_back(v.isNull() || isLong ? -1 : qint32(v.size()));
        // Copied: a field may be a slice of the file's bytes, which the next card's read replaces.
        if (!isLong)
            block.bytes.append(v.constData(), v.size());
    }
    if (isLong) {
        // Copying the card alone would still point at the reader's bytes, so each field is then
        // given a buffer of its own.
        VCardContactBytes& own = block.longCards.emplace_back(card);
        for (const PropertyName& p : PropertyNames)
            if (const QByteArray& v = own.*p.bytes; !v.isNull())
                own.*p.bytes = QByteArray(v.constData(), v.size());
    }
    block.flags.push_back(char((card.isGroup ? Group : 0) | (fromFile ? FromFile : 0) | (isLong ? Long : 0)));
    ++block.count;
}

// Waits while two blocks are queued, which bounds how far the worker runs ahead. Both waiting
// flags are read and written under the mutex, so each side wakes the other only when it is
// waiting.
bool TWABCardsAhead::hand(std::unique_ptr<Block>& block, int next)
{
    {
        std::unique_lock lock(mutex_);
        full_ = true;
        ready_changed_.wait(lock, [this] { return stop_ || ready_.size() < Blocks; });
        full_ = false;
        if (stop_)
            return false;
        ready_.push_back(std::move(block));
        if (!spare_.empty()) {
            block = std::move(spare_.back());
            spare_.pop_back();
        }
        if (waiting_)
            ready_changed_.notify_all();
    }
    // The old block has been moved away, so without a spare the pointer is null here.
    if (!block)
        block = std::make_unique<Block>();
    block->first = next;
    block->count = 0;
    block->bytes.resize(0);   // the room stays
    block->sizes.clear();
    block->flags.clear();
    block->longCards.clear();
    block->error = nullptr;
    return true;
}

// A failure travels with the cards read before it, so the caller gets those first. For 600 short
// cards the blocks hold 256, 256 and 88.
void TWABCardsAhead::work()
{
    auto block = std::make_unique<Block>();
    const int count = book_.Count();
    for (int k = 0; k < count; ++k) {
        try {
            // Asked before the read, because the read itself can bring the card into memory and
            // change the answer.
            const bool fromFile = !book_.CardInMemory(k);
            add(*block, book_.CardBytes(k), fromFile);
            read_.store(k + 1, std::memory_order_release);
        } catch (...) {
            block->error = std::current_exception();
            hand(block, k + 1);
            return;
        }
        if ((block->count == BlockCards || block->bytes.size() >= BlockBytes) && !hand(block, k + 1))
            return;   // stopped
    }
    if (block->count > 0)
        hand(block, count);
}

const VCardContactBytes& TWABCardsAhead::next()
{
    const int k = next_;
    // An index past the end raises before CardBytes touches anything it shares with the worker.
    if (k >= book_.Count())
        return book_.CardBytes(k);   // raises
    // The used-up block is given back only now, since the card returned last may still point into
    // it. A failure does not advance next_, so calling again raises again.
    if (!current_ || k >= current_->first + current_->count) {
        if (current_ && current_->error)
            std::rethrow_exception(current_->error);
        std::unique_lock lock(mutex_);
        if (current_)
            spare_.push_back(std::move(current_));
        waiting_ = true;
        ready_changed_.wait(lock, [this] { return !ready_.empty(); });
        waiting_ = false;
        current_ = std::move(ready_.front());
        ready_.pop_front();
        if (full_)
            ready_changed_.notify_all();
        at_ = 0;
        longAt_ = 0;
    }
    if (k >= current_->first + current_->count)
        std::rethrow_exception(current_->error);   // read nothing before it failed
    const size_t i = size_t(k - current_->first);
    // Changed since the worker read it, the file stops the import here, as reading it here would.
    if (current_->flags[i] & FromFile)
        book_.CheckCardFile(k);
    ++next_;
    if (current_->flags[i] & Long)
        return current_->longCards[longAt_++];
    // With 22 rows in the table, the card at i = 2 has its sizes from position 44.
    const qint32* size = current_->sizes.data() + i * CardFields;
    for (const PropertyName& p : PropertyNames) {
        // No copy is made: the field points into the current block, and at_ moves on by its size,
        // by nothing for a null one.
        card_.*p.bytes = *size < 0 ? QByteArray() : QByteArray::fromRawData(current_->bytes.constData() + at_, *size);
        at_ += qMax(*size, 0);
        ++size;
    }
    card_.isGroup = current_->flags[i] & Group;
    return card_;
}
