#pragma once
// Tag tables and the value formatting they share: each table row names a tag
// number and the routine that turns its raw value into text.

#include <QString>

#include <span>

struct TTIFFTag;

using TTagFormatter = QString (*)(const TTIFFTag& tag);

struct TTagDef {
    quint16 Tag;
    const char* Name;
    TTagFormatter Format; // nullptr: FormatDefault
};

// A code and the text the standard gives it.
struct TCodeText {
    int Code;
    const char* Text;
};

const TTagDef* FindTagDef(std::span<const TTagDef> table, quint16 tag);
// "Unknown (0x" + four hexadecimal digits + ")".
QString UnknownTagName(quint16 tag);

// Text by format: ASCII up to its first zero, numbers separated by ", ",
// rationals as "n/d", byte and undefined arrays of more than 10 values as
// "Binary object".
QString FormatDefault(const TTIFFTag& tag);
// The first value looked up in a code table; the number itself when missing.
QString FormatCode(const TTIFFTag& tag, std::span<const TCodeText> codes);
// The first value as a decimal number with at most `decimals` places.
QString FormatDecimal(const TTIFFTag& tag, int decimals);
// A number with at most `decimals` places, trailing zeros dropped.
QString DecimalText(double value, int decimals);
