#pragma once
// Names of files as UTF-8 bytes, held in one block with an index: the lists
// an unchanged rebuild reads (pictures, page records, folder listings) hold
// tens of thousands of names, and a string and a hash node for each cost
// more than the whole rebuild's other work.

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// What tells a file apart from any other and from itself before a change (a
// rewrite renamed into place or written in place): device, inode, size,
// modification and change times. Empty when it is not a regular file.
constexpr qsizetype FileIdentitySize = 5 * sizeof(qint64);
inline QByteArray FileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QByteArray();
    const qint64 numbers[] = {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                              qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                              qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    return QByteArray(reinterpret_cast<const char*>(numbers), sizeof numbers);
}

// A whole file read into a buffer of its size (a list of tens of thousands
// of lines is not grown by doubling); false when it cannot be read.
inline bool ReadWholeFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n >= 0;
            if (n <= 0)
                break;   // a file that shrank while read ends here
            got += n;
        }
        bytes.truncate(got);
        // A file that grew while read is read to its end.
        char more[4096];
        for (ssize_t n; ok && (n = ::read(fd, more, sizeof more)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                bytes.append(more, n);
        }
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

// The UTF-8 of text in buffer (ASCII copied as it is, the rest encoded).
inline QByteArrayView Utf8Of(QStringView text, QVarLengthArray<char, 256>& buffer)
{
    const qsizetype n = text.size();
    buffer.resize(n);
    const char16_t* s = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            buffer.resize(utf8.size());
            std::memcpy(buffer.data(), utf8.constData(), size_t(utf8.size()));
            break;
        }
        buffer[i] = char(s[i]);
    }
    return QByteArrayView(buffer.constData(), buffer.size());
}

// Whether QString::fromUtf8(a) < QString::fromUtf8(b) for valid UTF-8: the
// bytes' order is the characters' order, which is that of UTF-16 except
// between a character above U+FFFF and one of U+E000 to U+FFFF.
inline bool Utf8LessAsUtf16(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size();
    qsizetype start = i;
    while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80)
        --start;
    const auto la = static_cast<unsigned char>(a[start]), lb = static_cast<unsigned char>(b[start]);
    const bool byteLess = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    const bool swapped = (la >= 0xF0 && (lb == 0xEE || lb == 0xEF)) || (lb >= 0xF0 && (la == 0xEE || la == 0xEF));
    return swapped ? !byteLess : byteLess;
}

// Whether bytes are UTF-8 (ASCII looked at first, as names mostly are).
inline bool IsUtf8(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return bytes.isValidUtf8();
    return true;
}

// A hash of a name, a word at a time (names are short and ask for no seed).
inline size_t Utf8NameHash(QByteArrayView name)
{
    const char* p = name.data();
    qsizetype n = name.size();
    quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    quint64 w = 0;
    if (n > 0)
        std::memcpy(&w, p, size_t(n));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return size_t(h ^ (h >> 29));
}

// The number of lines of a list (its line feeds, plus one), counted a block at a time.
inline qsizetype LineCount(QByteArrayView bytes)
{
    qsizetype lines = 1;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end && (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++lines;
        ++p;
    }
    return lines;
}

class Utf8Names {
public:
    void clear()
    {
        bytes_.clear();
        ends_.clear();
        slots_.clear();
        hashes_.clear();
        indexed_ = hashed_ = 0;
    }
    void reserve(qsizetype names, qsizetype bytes)
    {
        ends_.reserve(size_t(names));
        bytes_.reserve(size_t(bytes));
        if (slots_.size() < slotsFor(size_t(names))) {
            slots_.assign(slotsFor(size_t(names)), -1);
            indexed_ = 0;
        }
    }
    qsizetype size() const { return qsizetype(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    // Valid until the next name is added.
    QByteArrayView at(qsizetype i) const
    {
        const size_t begin = i == 0 ? 0 : ends_[size_t(i - 1)];
        return QByteArrayView(bytes_.data() + begin, qsizetype(ends_[size_t(i)] - begin));
    }
    QString string(qsizetype i) const { return QString::fromUtf8(at(i)); }
    // Added without looking: a name twice is found at its first index.
    qint32 append(QByteArrayView name)
    {
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        ends_.push_back(bytes_.size());
        return qint32(ends_.size() - 1);
    }
    // The first index of name, or -1.
    qint32 indexOf(QByteArrayView name) const
    {
        index();
        if (slots_.empty())
            return -1;
        const size_t hash = Utf8NameHash(name);
        const size_t mask = slots_.size() - 1;
        for (size_t s = hash & mask;; s = (s + 1) & mask) {
            const qint32 i = slots_[s];
            if (i < 0 || (hashes_[size_t(i)] == quint32(hash) && same(at(i), name)))
                return i;
        }
    }
    qint32 indexOf(QStringView name) const
    {
        QVarLengthArray<char, 256> buffer;
        return indexOf(Utf8Of(name, buffer));
    }
    qint32 insert(QByteArrayView name)
    {
        const qint32 found = indexOf(name);
        return found >= 0 ? found : append(name);
    }
    qint32 insert(QStringView name)
    {
        QVarLengthArray<char, 256> buffer;
        return insert(Utf8Of(name, buffer));
    }
    bool contains(QByteArrayView name) const { return indexOf(name) >= 0; }
    bool contains(QStringView name) const { return indexOf(name) >= 0; }

private:
    static size_t slotsFor(size_t names)
    {
        size_t n = 16;
        while (n < 2 * names + 2)
            n *= 2;
        return n;
    }
    static bool same(QByteArrayView a, QByteArrayView b)
    {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
    }
    // Indexes the names added since the last look-up.
    void index() const
    {
        if (indexed_ == ends_.size())
            return;
        hashes_.resize(ends_.size());
        if (slots_.size() < slotsFor(ends_.size())) {
            slots_.assign(slotsFor(2 * ends_.size()), -1);   // room to grow by as many again
            indexed_ = 0;
        }
        const size_t mask = slots_.size() - 1;
        for (; indexed_ < ends_.size(); ++indexed_) {
            const QByteArrayView name = at(qsizetype(indexed_));
            // Hashes are kept: a rebuilt index and a look-up's mismatches need no second look at the bytes.
            const size_t hash = indexed_ < hashed_ ? hashes_[indexed_] : Utf8NameHash(name);
            hashes_[indexed_] = quint32(hash);
            size_t s = size_t(hashes_[indexed_]) & mask;
            while (slots_[s] >= 0 && !(hashes_[size_t(slots_[s])] == hashes_[indexed_] && same(at(slots_[s]), name)))
                s = (s + 1) & mask;
            if (slots_[s] < 0)
                slots_[s] = qint32(indexed_);
        }
        hashed_ = indexed_;
    }

    std::vector<char> bytes_;
    std::vector<size_t> ends_;
    mutable std::vector<qint32> slots_;
    mutable std::vector<quint32> hashes_;
    mutable size_t indexed_ = 0, hashed_ = 0;
};

// The picture list: a picture's destination (relative to the output folder)
// and its key, which stays a view into the list's bytes as read unless set anew.
struct PictureManifestEntry {
    QByteArray key;
    bool used = false;
    bool present = true;   // false: taken out
};

class PictureManifest {
public:
    using Entry = PictureManifestEntry;
    void clear()
    {
        names_.clear();
        entries_.clear();
        present_ = 0;
    }
    void reserve(qsizetype entries, qsizetype nameBytes)
    {
        names_.reserve(entries, nameBytes);
        entries_.reserve(size_t(entries));
    }
    qsizetype size() const { return present_; }
    bool isEmpty() const { return present_ == 0; }
    Entry* end() const { return nullptr; }
    Entry* find(QByteArrayView dest)
    {
        const qint32 i = names_.indexOf(dest);
        return i >= 0 && entries_[size_t(i)].present ? &entries_[size_t(i)] : nullptr;
    }
    Entry* find(QStringView dest)
    {
        QVarLengthArray<char, 256> buffer;
        return find(Utf8Of(dest, buffer));
    }
    // Sets the entry of dest, added when new.
    void insert(QByteArrayView dest, Entry entry)
    {
        const qint32 i = names_.indexOf(dest);
        entry.present = true;
        if (i < 0) {
            names_.append(dest);
            entries_.push_back(std::move(entry));
            ++present_;
        } else {
            present_ += entries_[size_t(i)].present ? 0 : 1;
            entries_[size_t(i)] = std::move(entry);
        }
    }
    void insert(QStringView dest, Entry entry)
    {
        QVarLengthArray<char, 256> buffer;
        insert(Utf8Of(dest, buffer), std::move(entry));
    }
    // Added without looking: for names read from a list known to hold each once.
    void append(QByteArrayView dest, Entry entry)
    {
        names_.append(dest);
        entries_.push_back(std::move(entry));
        ++present_;
    }
    void remove(QStringView dest)
    {
        if (Entry* e = find(dest)) {
            e->present = false;
            e->key.clear();
            --present_;
        }
    }
    // Every entry by position, taken-out ones included (see Entry::present).
    qsizetype positions() const { return qsizetype(entries_.size()); }
    QByteArrayView name(qsizetype i) const { return names_.at(i); }
    const Entry& at(qsizetype i) const { return entries_[size_t(i)]; }

private:
    Utf8Names names_;
    std::vector<Entry> entries_;
    qsizetype present_ = 0;
};
