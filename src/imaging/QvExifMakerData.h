#pragma once
// Maker notes of Nikon, Olympus, Casio, Fujifilm, Canon, Seiko Epson and
// Sanyo cameras, decoded through libexif in the module "vorn_exif", opened
// with the first maker note read (its maker-note tables, including Canon's
// camera-settings records, are the only part of it we use).

#include <QByteArray>
#include <QList>
#include <QString>

struct TMakerNoteEntry {
    quint16 Tag = 0;
    QString Name;
    QString Value;
};

// "NIKON", "OLYMP", "CASIO", "FUJIF", "CANON", "SEIKO" or "SANYO" for a
// camera maker we decode; empty for any other.
QString MakerNoteKindOf(const QString& cameraMake);

// The maker note's entries in an Exif block ("Exif", two zero bytes, the
// TIFF structure) holding the camera make and the maker note. A value
// made of name=value lines becomes one entry per line; entries named
// "SKIP" are left out.
QList<TMakerNoteEntry> DecodeMakerNote(const QByteArray& exifBlock);
