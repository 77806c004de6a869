#pragma once
// TIFF structures and JPEG metadata sections written by the tests, byte for
// byte, so that every field (and every fault) is under the test's control.

#include <QByteArray>
#include <QList>
#include <QString>

#include "VornException.h"

#include <functional>

namespace exiftest {

struct Entry {
    quint16 tag = 0;
    quint16 format = 0;
    QList<qint64> numbers; // shorts, longs; rationals as numerator, denominator pairs
    QByteArray bytes;      // ASCII (zero added), byte and undefined values
    int subDir = -1;       // a LONG pointer to that directory
};

struct Dir {
    QList<Entry> entries;
    int next = -1; // the directory that follows in the chain
};

struct Tiff {
    QByteArray bytes;
    QList<qint64> dirOffsets;
    // Offset of entry i of directory d.
    qint64 entryPos(int d, int i) const { return dirOffsets[d] + 2 + 12 * i; }
};

// Directory 0 is the first; values longer than four bytes follow the directories.
Tiff buildTiff(bool littleEndian, const QList<Dir>& dirs, int valueAreaGap = 0);

Entry ascii(quint16 tag, const QByteArray& text);
Entry shorts(quint16 tag, QList<qint64> values);
Entry longs(quint16 tag, QList<qint64> values);
Entry rationals(quint16 tag, QList<qint64> pairs);
Entry srationals(quint16 tag, QList<qint64> pairs);
Entry raw(quint16 tag, quint16 format, const QByteArray& bytes);
Entry pointer(quint16 tag, int dir);

void putU16(QByteArray& b, qint64 pos, quint16 v, bool little);
void putU32(QByteArray& b, qint64 pos, quint32 v, bool little);

// A small JPEG made by our encoder (APP0, tables, scan).
QByteArray plainJpeg(int width = 64, int height = 48);
// The JPEG with sections inserted right after its APP0.
QByteArray withSections(const QByteArray& jpeg, const QList<QByteArray>& sectionBytes);
// FF, marker, length, data.
QByteArray section(quint8 marker, const QByteArray& data);
QByteArray exifSection(const QByteArray& tiff);

// An Exif TIFF block with the camera make, model "Model X" and a maker note
// of noteSize bytes built once its offset from the TIFF header is known.
QByteArray makerExif(bool little, const QByteArray& make, int noteSize,
                     const std::function<QByteArray(quint32 noteOffset)>& note);
// A directory as a maker note: its values' offsets are counted from base,
// the directory itself lying at ifdAt.
QByteArray noteIfd(bool little, const QList<Entry>& entries, quint32 ifdAt, quint32 base);

// The message a call raises; empty when it raises nothing.
template <typename F>
QString raised(F&& f)
{
    try {
        f();
    } catch (const VornException& e) {
        return e.message();
    }
    return {};
}

// Runs a program; false when it is missing or fails. Output in `out`.
bool run(const QString& program, const QStringList& args, QByteArray* out = nullptr);

} // namespace exiftest
