#pragma once
// Telling UTF-16 text that carries no signature: Windows tools write address
// books and text exports that way, and as bytes they pass for UTF-8 full of
// NUL characters.

#include <QByteArrayView>
#include <QString>

enum class Utf16Order { None, LittleEndian, BigEndian };

// The byte order of UTF-16 text without a signature, told by the zero bytes
// that mostly Latin text has in one half of each pair; None for any other text.
Utf16Order DetectUtf16WithoutSignature(QByteArrayView bytes);

// The byte order named by a UTF-16 signature, else DetectUtf16WithoutSignature.
// signatureBytes is 2 with a signature, else 0.
Utf16Order DetectUtf16(QByteArrayView bytes, int* signatureBytes = nullptr);

// The text of UTF-16 bytes in that order, without the signature.
QString DecodeUtf16(QByteArrayView bytes, Utf16Order order);
