#pragma once
// IPTC blocks inside JPEG APP13 sections (Photoshop image resources) and
// TIFF files.

#include <QByteArray>

class TIPTC;

constexpr int MaxIptcValueBytes = 60000;
constexpr int MaxIptcSegment = 65000;

// The IIM bytes of resource 0404 in an APP13 section's data ("Photoshop
// 3.0", "8BIM" blocks); empty when there is none.
QByteArray ReadPhotoshopIptc(const QByteArray& app13Data);

// The IIM block of the records: values cut to 60000 bytes, record version
// 2:00 first unless present, 1:90 (UTF-8) before it when a value is not
// ASCII, padded to an even length. Values of 32768 bytes and more are
// written as extended datasets (length 80 04 and four bytes), as a plain
// two-byte length with its high bit set would be misread. Raises "Unable to create IPTC segment.
// Segment is larger than 65000 bytes.".
QByteArray BuildIptcBlock(const TIPTC& iptc);
// The block as image resource "8BIM", 04 04, empty name, four-byte size.
QByteArray WrapIptcResource(const QByteArray& block);
// The APP13 section data: "Photoshop 3.0", zero, the resources. Raises
// "Cannot add JPEG IPTC header. Section is larger than 65000 bytes.".
QByteArray BuildApp13Data(const QByteArray& resources);
// FF ED, length of data + 2, data.
QByteArray App13SectionBytes(const QByteArray& app13Data);
