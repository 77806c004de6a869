/*
 * Tells UTF-16 byte order from a signature or, failing that, from where zero bytes fall, and
 * decodes such text. DecodeUtf16 repeats the detection only to learn how many signature bytes to
 * skip; the order is the caller's.
 */
#include "TextEncoding.h"

#include <QStringDecoder>

Utf16Order DetectUtf16WithoutSignature(QByteArrayView bytes)
{
    // The start is enough; an odd last byte is left out.
    const qsizetype n = qMin<qsizetype>(bytes.size(), 8192) & ~qsizetype(1);
    if (n < 4)
        return Utf16Order::None;
    qsizetype zeroHigh = 0, zeroLow = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        zeroHigh += bytes[i + 1] == '\0';
        zeroLow += bytes[i] == '\0';
    }
    // "Hi" as 48 00 69 00 has 2 pairs, zeroHigh 2 and zeroLow 0: 8 >= 2 and 0 < 2, so
    // little-endian. Zeros spread over both halves give None.
    const qsizetype pairs = n / 2;
    // Text in UTF-8 or an 8-bit code page has no NUL at all.
    if (zeroHigh * 4 >= pairs && zeroLow * 8 < zeroHigh)
        return Utf16Order::LittleEndian;
    if (zeroLow * 4 >= pairs && zeroHigh * 8 < zeroLow)
        return Utf16Order::BigEndian;
    return Utf16Order::None;
}

Utf16Order DetectUtf16(QByteArrayView bytes, int* signatureBytes)
{
    if (signatureBytes)
        *signatureBytes = 0;
    const bool le = bytes.startsWith("\xFF\xFE"), be = bytes.startsWith("\xFE\xFF");
    if (le || be) {
        if (signatureBytes)
            *signatureBytes = 2;
        return le ? Utf16Order::LittleEndian : Utf16Order::BigEndian;
    }
    return DetectUtf16WithoutSignature(bytes);
}

QString DecodeUtf16(QByteArrayView bytes, Utf16Order order)
{
    int signature = 0;
    DetectUtf16(bytes, &signature);
    // Any order but BigEndian, None included, decodes as little-endian.
    QStringDecoder decoder(order == Utf16Order::BigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                           QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes.sliced(signature));
}
