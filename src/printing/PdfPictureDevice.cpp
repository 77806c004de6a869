/*
 * Forwards a PDF writer's bytes to out_ and swaps caught image objects for ones holding ready JPEG
 * data. Two running counts drive it: counted_ is the position the writer believes it has reached,
 * written_ the position actually reached in out_. Each swap records how the two differ, and finish
 * uses those records to correct the writer's offsets. Calls go in this order: beginPicture and
 * endPicture around each picture, beginTail before the writer closes its document, then finish.
 */
#include "PdfPictureDevice.h"

#include <QRegularExpression>
#include <algorithm>

PdfPictureDevice::PdfPictureDevice(QIODevice* out) : out_(out)
{
    open(QIODevice::WriteOnly);
}

qint64 PdfPictureDevice::writeData(const char* data, qint64 len)
{
    // Counted before the catch is considered: the writer's own offsets include the caught bytes
    // too.
    counted_ += len;
    if (catching_) {
        caught_.append(data, len);
        return len;
    }
    if (!put(QByteArray::fromRawData(data, len)))
        return -1;
    return len;
}

bool PdfPictureDevice::put(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return !failed_;
    // failed_ is never cleared, so after one short write each later put reports failure, even one
    // with no bytes.
    if (out_->write(bytes) != bytes.size())
        failed_ = true;
    written_ += bytes.size();
    return !failed_;
}

void PdfPictureDevice::beginPicture()
{
    catching_ = true;
    caught_.clear();
    caughtAt_ = counted_;
}

bool PdfPictureDevice::endPicture(const QByteArray& jpeg, QSize size)
{
    catching_ = false;
    const QByteArray got = std::exchange(caught_, QByteArray());
    // "N 0 obj" with the image's dictionary and stream, then "M 0 obj" holding
    // the stream's length, and nothing else.
    static const QRegularExpression head(QStringLiteral("^(\\d+) 0 obj\\n<<\\n([^>]*)>>\\nstream\\n"));
    static const QRegularExpression end(QStringLiteral("\\nendstream\\nendobj\\n((\\d+) 0 obj\\n(\\d+)\\nendobj\\n)$"));
    // Latin-1 turns each byte into one character, so the captured lengths below are byte counts.
    const QRegularExpressionMatch h = head.match(QString::fromLatin1(got.left(512)));
    const QRegularExpressionMatch e = end.match(QString::fromLatin1(got.right(64)));
    bool ok = !jpeg.isEmpty() && !size.isEmpty() && h.hasMatch() && e.hasMatch();
    QString dict;
    if (ok) {
        dict = h.captured(2);
        // The three parts must fill the catch exactly. With a head of 150 bytes, a stated length
        // of 631 and an end of 37, got must hold 818 bytes; any other size means something else
        // was caught as well.
        ok = h.capturedLength(0) + e.captured(3).toLongLong() + e.capturedLength(0) == got.size()
             && dict.contains(QStringLiteral("/Subtype /Image\n")) && dict.contains(QStringLiteral("/Filter /DCTDecode\n"))
             && dict.contains(QStringLiteral("/ColorSpace /DeviceRGB\n")) && dict.count(QStringLiteral("/Width 1\n")) == 1
             && dict.count(QStringLiteral("/Height 1\n")) == 1 && !dict.contains(QStringLiteral("Mask"))
             && dict.contains(QStringLiteral("/Length %1 0 R\n").arg(e.captured(2)));
    }
    if (!ok) {
        // Writing the bytes unchanged leaves the gap between the two counts as it was, so no shift
        // is recorded.
        put(got);
        return false;
    }
    dict.replace(QStringLiteral("/Width 1\n"), QStringLiteral("/Width %1\n").arg(size.width()));
    dict.replace(QStringLiteral("/Height 1\n"), QStringLiteral("/Height %1\n").arg(size.height()));
    put(h.captured(1).toLatin1() + " 0 obj\n<<\n" + dict.toLatin1() + ">>\nstream\n");
    put(jpeg);
    put(QByteArrayLiteral("\nendstream\nendobj\n"));
    // Must run before the length object is put, while written_ is still its start. With caughtAt_
    // 1000, 818 bytes caught and a length object of 19, the writer's offset for it is 1799.
    inside_.emplace_back(caughtAt_ + got.size() - e.capturedLength(1), written_);
    put(e.captured(2).toLatin1() + " 0 obj\n" + QByteArray::number(jpeg.size()) + "\nendobj\n");
    // The delta is the running total, not this picture's share: if one picture adds 50000 bytes
    // and the next 20000, the entries hold 50000 and 70000. One entry is therefore enough to move
    // an offset.
    shifts_.emplace_back(counted_, written_ - counted_);
    ++replaced_;
    return !failed_;
}

qint64 PdfPictureDevice::moved(qint64 offset) const
{
    // The -1 sorts before any real file offset, so the search lands on an entry with this exact
    // offset if there is one.
    const auto in = std::lower_bound(inside_.begin(), inside_.end(), std::make_pair(offset, qint64(-1)));
    if (in != inside_.end() && in->first == offset)
        return in->second;
    // The last shift starting at or before the offset applies. With shifts (1818, 50000) and
    // (9000, 70000), 900 stays 900, 1818 becomes 51818 and 9500 becomes 79500.
    const auto after = std::upper_bound(shifts_.begin(), shifts_.end(), offset,
                                        [](qint64 o, const std::pair<qint64, qint64>& s) { return o < s.first; });
    return after == shifts_.begin() ? offset : offset + std::prev(after)->second;
}

void PdfPictureDevice::beginTail()
{
    catching_ = true;
    caught_.clear();
    caughtAt_ = counted_;
}

bool PdfPictureDevice::finish()
{
    catching_ = false;
    QByteArray tail = std::exchange(caught_, QByteArray());
    // Without a replacement the writer's offsets already hold, so the tail needs no particular
    // form.
    if (replaced_ == 0)
        return put(tail);
    // "xref", "0 N", N entries of exactly 20 bytes, the trailer, "startxref" and
    // the table's own offset.
    const qsizetype xref = tail.lastIndexOf("\nxref\n");
    if (xref < 0)
        return false;
    qsizetype at = xref + 6;
    const qsizetype lineEnd = tail.indexOf('\n', at);
    const QList<QByteArray> counts = tail.mid(at, lineEnd - at).split(' ');
    bool ok = lineEnd > 0 && counts.size() == 2 && counts[0] == "0";
    const int entries = ok ? counts[1].toInt(&ok) : 0;
    at = lineEnd + 1;
    if (!ok || entries < 1 || at + qsizetype(entries) * 20 > tail.size())
        return false;
    for (int i = 0; i < entries; ++i, at += 20) {
        char* entry = tail.data() + at;
        if (entry[10] != ' ' || entry[16] != ' ' || entry[18] != ' ' || entry[19] != '\n')
            return false;
        // Only entries in use ("n") hold a byte offset; free ones keep their value.
        if (entry[17] != 'n')
            continue;
        const qint64 offset = QByteArray::fromRawData(entry, 10).toLongLong(&ok);
        if (!ok)
            return false;
        // Zero padding keeps each entry at its fixed width, 345 becoming 0000000345. An offset of
        // more than ten digits cannot be stored and ends the work before the tail is written.
        const QByteArray now = QByteArray::number(moved(offset)).rightJustified(10, '0');
        if (now.size() != 10)
            return false;
        std::copy(now.begin(), now.end(), entry);
    }
    const qsizetype start = tail.indexOf("\nstartxref\n", at);
    if (start < 0)
        return false;
    const qsizetype numberAt = start + 11;
    qsizetype numberEnd = numberAt;
    while (numberEnd < tail.size() && tail[numberEnd] >= '0' && tail[numberEnd] <= '9')
        ++numberEnd;
    // The stated offset must match this device's own count, the 1 skipping the newline before
    // "xref". A mismatch would mean that the recorded positions do not describe this document.
    if (numberEnd == numberAt || tail.mid(numberAt, numberEnd - numberAt).toLongLong() != caughtAt_ + xref + 1)
        return false;
    tail.replace(numberAt, numberEnd - numberAt, QByteArray::number(moved(caughtAt_ + xref + 1)));
    return put(tail);
}
