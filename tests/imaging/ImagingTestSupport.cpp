/*
 * Makes the pictures and encoded files that the imaging tests feed in, and measures what comes
 * out. Synthetic pictures depend only on their arguments, so a test can build the same one again.
 * The GIF, DNG, PNG and Exif bytes are put together by hand, low byte first for GIF and TIFF data
 * and high byte first for PNG and JPEG lengths, while the JPEG and JPEG 2000 pictures go through
 * libjpeg and OpenJPEG. The functions share no state; failures show as an empty array, false or -1
 * where they are reported at all.
 */
#include "ImagingTestSupport.h"

#include <QFile>
#include <QList>

#include <cstring>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <cstdio>
#include <jpeglib.h>
#include <openjpeg.h>
#include <zlib.h>

namespace imagingtest {

// Mixes smooth ramps, hard-edged squares, a disc and light noise, so one picture offers gradients,
// edges and texture. Red rises from left to right, green from top to bottom, and blue alternates
// in 16-pixel squares.
QImage makePhoto(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_ARGB32);
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Takes four of the generator's high bits, giving noise from -8 to 7 that is added
            // equally to all three channels.
            const int noise = int((state >> 24) & 15) - 8;
            // The lower limit of 1 avoids a division by zero in a picture one pixel wide, where
            // red is then just 0. At width 23, x = 11 gives 11 * 255 / 22 = 127.
            int r = x * 255 / std::max(1, width - 1);
            int g = y * 255 / std::max(1, height - 1);
            int b = ((x / 16 + y / 16) % 2) ? 200 : 60;
            const int dx = x - width / 3, dy = y - height / 2;
            // The radius is height / 5 in whole pixels. Below a height of 5 it is 0 and no disc
            // appears.
            if (dx * dx + dy * dy < (height / 5) * (height / 5)) {
                r = 240;
                g = 200;
                b = 40;
            }
            // qRgb keeps only the low byte of each value, so without the clamp 255 + 7 would wrap
            // round to 6.
            row[x] = qRgb(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255), std::clamp(b + noise, 0, 255));
        }
    }
    return image;
}

QImage makeFlat(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // fill takes the raw pixel value, which in this format is the QRgb itself, alpha included.
    image.fill(colour);
    return image;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Walks the segments after the two-byte start marker and joins the payloads of all quantisation
// table segments, including their table id bytes. Two files with equal results were written with
// the same tables in the same order.
QByteArray jpegQuantisationTables(const QByteArray& jpeg)
{
    QByteArray tables;
    for (qsizetype at = 2; at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF;) {
        const uchar marker = uchar(jpeg[at + 1]);
        // The length is stored high byte first and counts its own two bytes but not the marker. A
        // length of 67 therefore means 65 bytes of payload, with the next marker 69 bytes on.
        const int length = uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]);
        if (marker == 0xDB)
            tables += jpeg.mid(at + 4, length - 2);
        // Compressed data follows the start-of-scan segment and cannot be walked by lengths.
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return tables;
}

// Replaces an existing file. A failure to open is not reported to the caller.
void writeAll(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// Puts an Exif segment directly after the start marker, holding a minimal TIFF structure with the
// orientation as its single entry. The input must begin with that two-byte marker; its remaining
// bytes are kept as they are.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    // The explicit length keeps the embedded zero byte. "II" announces low byte first, which u16
    // and u32 have to follow.
    QByteArray tiff("II*\0", 4);
    auto u16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xFFFF)); u16(quint16(v >> 16)); };
    u32(8);       // IFD0 offset
    u16(1);       // one entry
    u16(0x0112);  // Orientation
    u16(3);       // SHORT
    u32(1);
    u16(quint16(orientation));
    // A SHORT fills half of the four-byte value field, so two zero bytes complete it.
    u16(0);
    u32(0);       // no next IFD
    QByteArray app("Exif\0\0", 6);
    app += tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length includes its own two bytes: 6 for the Exif prefix, 26 for the TIFF data and 2
    // make 34. It is written high byte first, unlike the TIFF data inside.
    const int length = int(app.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment += app;
    QByteArray out = jpeg.left(2);
    out += segment;
    out += jpeg.mid(2);
    return out;
}

// Returns the largest difference in any channel, alpha included, or -1 when the sizes differ. 0
// therefore means equal pictures.
int maxChannelDiff(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    // Bringing both to one format lets pictures of different formats be compared; those without
    // alpha count as opaque.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            worst = std::max({worst, std::abs(qRed(p[c]) - qRed(q[c])), std::abs(qGreen(p[c]) - qGreen(q[c])),
                              std::abs(qBlue(p[c]) - qBlue(q[c])), std::abs(qAlpha(p[c]) - qAlpha(q[c]))});
        }
    }
    return worst;
}

// Lists the chunk types in file order, with repeated types listed again. Checksums are not looked
// at.
QList<QByteArray> pngChunks(const QByteArray& png)
{
    QList<QByteArray> names;
    qsizetype pos = 8;
    while (pos + 8 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        names.append(png.mid(pos + 4, 4));
        // 12 covers the length, type and checksum fields of four bytes each. A 13-byte IHDR at
        // offset 8 thus leads to the next chunk at 33.
        pos += 12 + qsizetype(length);
    }
    return names;
}

// Stores the exact colours without dithering and returns false, writing no file, once a 257th
// colour turns up.
bool writeGif(const QImage& source, const QString& fileName)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QList<QRgb> palette;
    std::vector<uchar> indices;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque, so pixels that differ only in alpha share one palette
            // entry.
            const QRgb c = image.pixel(x, y) | 0xFF000000;
            qsizetype i = palette.indexOf(c);
            if (i < 0) {
                if (palette.size() == 256)
                    return false;
                palette.append(c);
                i = palette.size() - 1;
            }
            indices.push_back(uchar(i));
        }
    // The header declares 256 entries, so the table must take up its full 768 bytes even when
    // fewer colours are in use.
    while (palette.size() < 256)
        palette.append(qRgb(0, 0, 0));
    QByteArray out("GIF89a");
    auto u16 = [&](int v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    u16(image.width());
    u16(image.height());
    out.append(char(0xF7)).append('\0').append('\0'); // global table of 256 colours
    for (QRgb c : palette)
        out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    out.append(',');
    u16(0);
    u16(0);
    u16(image.width());
    u16(image.height());
    out.append('\0');
    out.append(char(8)); // minimum code size
    // 9-bit codes with a clear code often enough that the table never grows wider.
    QByteArray data;
    quint32 bits = 0;
    int nbits = 0;
    // Codes are packed from the lowest bit up. At most 7 bits wait between calls, so 9 more always
    // fit. Code 256 on an empty buffer sends out a zero byte and leaves a single 1 bit waiting.
    auto put = [&](int code) {
        bits |= quint32(code) << nbits;
        nbits += 9;
        while (nbits >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        // 256 is the clear code and 257 below ends the data. A decoder adds one entry per code
        // after the first, starting at 258, so 200 pixels reach entry 456. That is below 512,
        // where codes would have to grow to 10 bits.
        if (i % 200 == 0)
            put(256);
        put(indices[i]);
    }
    put(257);
    // The last few bits do not fill a byte and would be lost without this.
    if (nbits > 0)
        data.append(char(bits & 0xFF));
    // A GIF block holds at most 255 bytes behind its length byte, so 600 bytes become blocks of
    // 255, 255 and 90. The zero-length block after the loop ends the list.
    for (qsizetype pos = 0; pos < data.size(); pos += 255) {
        const QByteArray block = data.mid(pos, 255);
        out.append(char(block.size()));
        out += block;
    }
    out.append('\0').append(';');
    writeAll(fileName, out);
    return true;
}

// Writes the three colour channels losslessly and drops alpha. jp2Box chooses between the JP2
// container and the bare codestream.
bool writeJpeg2000(const QImage& source, const QString& fileName, bool jp2Box, int resolutions)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0; // lossless
    params.cp_disto_alloc = 1;
    // Selects the reversible wavelet transform, which a lossless result needs besides the zero
    // rate above.
    params.irreversible = 0;
    params.numresolution = resolutions;
    opj_image_cmptparm_t comps[3];
    for (auto& c : comps) {
        // Clears the fields that are not set below, such as the component offsets.
        std::memset(&c, 0, sizeof c);
        c.dx = c.dy = 1;
        c.w = OPJ_UINT32(image.width());
        c.h = OPJ_UINT32(image.height());
        c.prec = 8;
        c.sgnd = 0;
    }
    opj_image_t* img = opj_image_create(3, comps, OPJ_CLRSPC_SRGB);
    if (!img)
        return false;
    img->x0 = img->y0 = 0;
    // x1 and y1 are the far edges of the picture area, equal to the size because the origin is 0
    // and the sample step is 1.
    img->x1 = OPJ_UINT32(image.width());
    img->y1 = OPJ_UINT32(image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int i = y * image.width() + x;
            img->comps[0].data[i] = qRed(c);
            img->comps[1].data[i] = qGreen(c);
            img->comps[2].data[i] = qBlue(c);
        }
    opj_codec_t* codec = opj_create_compress(jp2Box ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    bool ok = opj_setup_encoder(codec, &params, img);
    opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(fileName.toLocal8Bit().constData(), OPJ_FALSE) : nullptr;
    // Each step needs the one before it, so the chain stops at the first failure and ok becomes
    // false. The cleanup below runs either way.
    ok = stream && opj_start_compress(codec, img, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    return ok;
}

// Builds a raw picture with a 16-bit colour mosaic whose left half is strongly red and right half
// strongly blue, so a swapped or turned result is easy to tell. The file is laid out as header,
// directory, longer values, then pixels.
QByteArray makeDng(int width, int height, int orientation)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool red = x < width / 2;
            const int site = (y % 2) * 2 + (x % 2); // R G / G B
            // Site 0 is red, 3 is blue and the other two are green. On the left red gets 60000 and
            // blue 3000, on the right the reverse; green stays at 20000.
            const quint16 v = site == 0 ? (red ? 60000 : 3000) : site == 3 ? (red ? 3000 : 60000) : 20000;
            pixels.append(char(v & 0xFF)).append(char(v >> 8));
        }
    // count is the number of values of the given type, not of bytes; value holds them already
    // encoded.
    struct Entry { quint16 tag, type; quint32 count; QByteArray value; };
    auto shorts = [](std::initializer_list<int> v) {
        QByteArray b;
        for (int x : v)
            b.append(char(x & 0xFF)).append(char((x >> 8) & 0xFF));
        return b;
    };
    auto longs = [](std::initializer_list<quint32> v) {
        QByteArray b;
        for (quint32 x : v)
            for (int k = 0; k < 4; ++k)
                b.append(char((x >> (8 * k)) & 0xFF));
        return b;
    };
    QByteArray identity;
    // Writes a 3x3 identity matrix as fractions: indexes 0, 4 and 8 become 1/1 and the others 0/1.
    for (int i = 0; i < 9; ++i)
        identity += longs({i % 4 == 0 ? 1u : 0u, 1u});
    // TIFF wants directory entries in ascending tag order, so a new one has to go in at its place.
    // Text counts include the closing zero byte.
    QList<Entry> entries = {
        {254, 4, 1, longs({0})},
        {256, 4, 1, longs({quint32(width)})},
        {257, 4, 1, longs({quint32(height)})},
        {258, 3, 1, shorts({16})},
        {259, 3, 1, shorts({1})},
        {262, 3, 1, shorts({32803})}, // colour filter array
        {271, 2, 5, QByteArray("Test", 5)},
        {272, 2, 4, QByteArray("Cam", 4)},
        {273, 4, 1, longs({0})}, // strip offset, set below
        {274, 3, 1, shorts({orientation})},
        {277, 3, 1, shorts({1})},
        {278, 4, 1, longs({quint32(height)})},
        {279, 4, 1, longs({quint32(pixels.size())})},
        {284, 3, 1, shorts({1})},
        {33421, 3, 2, shorts({2, 2})},
        {33422, 1, 4, QByteArray("\x00\x01\x01\x02", 4)},
        {50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)},
        {50708, 2, 9, QByteArray("Test Cam", 9)},
        {50717, 4, 1, longs({65535})},
        {50721, 10, 9, identity},
        {50778, 3, 1, shorts({21})},
    };
    // Header, entry count, 12 bytes per entry and the closing link come first. With 21 entries
    // that is 8 + 2 + 252 + 4 = 266.
    const quint32 extraStart = 8 + 2 + quint32(entries.size()) * 12 + 4;
    QByteArray ifd = shorts({int(entries.size())});
    QByteArray extra;
    qsizetype stripValueAt = -1;
    for (const Entry& e : entries) {
        ifd += shorts({e.tag, e.type}) + longs({e.count});
        // Values of up to four bytes sit in the entry itself, padded with zeros. Longer ones go to
        // extra, and the entry holds their file offset instead.
        if (e.value.size() <= 4) {
            if (e.tag == 273)
                stripValueAt = ifd.size();
            ifd += e.value + QByteArray(4 - e.value.size(), '\0');
        } else {
            ifd += longs({extraStart + quint32(extra.size())});
            extra += e.value;
            // Padding to an even size keeps the next offset even, as TIFF requires.
            if (extra.size() % 2)
                extra.append('\0');
        }
    }
    ifd += longs({0});
    const QByteArray offset = longs({extraStart + quint32(extra.size())});
    // The pixel offset is known only after all longer values are placed. Overwriting exactly four
    // bytes leaves the other offsets valid.
    ifd.replace(stripValueAt, 4, offset);
    return QByteArray("II*\0", 4) + longs({8}) + ifd + extra + pixels;
}

// Encodes one flat colour given as ink percentages from 0 to 100.
QByteArray cmykJpeg(int width, int height, int c, int m, int y, int k)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // A null buffer makes libjpeg allocate the memory itself. Ownership passes to this function,
    // which frees it after copying the result.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first. They also choose an
    // output colour space, so the YCCK choice has to come after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCCK); // writes the Adobe marker
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Adobe's convention: 255 is no ink.
    std::vector<JSAMPLE> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        // Full ink gives 0 and none gives 255; 50 percent gives 255 - 127 = 128.
        row[size_t(x) * 4 + 0] = JSAMPLE(255 - c * 255 / 100);
        row[size_t(x) * 4 + 1] = JSAMPLE(255 - m * 255 / 100);
        row[size_t(x) * 4 + 2] = JSAMPLE(255 - y * 255 / 100);
        row[size_t(x) * 4 + 3] = JSAMPLE(255 - k * 255 / 100);
    }
    // libjpeg advances next_scanline itself, and the same row is sent for each line.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Encodes a picture with chosen brightness sampling factors, in memory and without alpha.
QByteArray sampledJpeg(const QImage& picture, int lumaH, int lumaV, int quality, bool progressive)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The defaults leave the two colour components at 1x1, so 2 and 2 here halve colour resolution
    // both ways, and 1 and 1 keep it full. Setting this before the defaults would be undone by
    // them.
    cinfo.comp_info[0].h_samp_factor = lumaH;
    cinfo.comp_info[0].v_samp_factor = lumaV;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Makes a small PNG whose header claims any size while its data unpacks to just 1000 bytes, for
// testing how large declared dimensions are handled.
QByteArray pngBomb(quint32 width, quint32 height)
{
    auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray c;
        const quint32 n = quint32(data.size());
        c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        c += type + data;
        const QByteArray crcData = type + data;
        // The checksum covers type and data but not the length field.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(crcData.constData()), uInt(crcData.size()));
        c.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
        return c;
    };
    QByteArray ihdr;
    for (quint32 v : {width, height})
        ihdr.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    // Eight bits per channel with colour type 6, which is RGBA, so the claimed size is four bytes
    // per pixel. The three zeros are compression, filter and interlace method.
    ihdr.append(char(8)).append(char(6)).append('\0').append('\0').append('\0');
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += chunk("IHDR", ihdr);
    // qCompress puts a four-byte length before the zlib stream. PNG expects the bare stream, so
    // those bytes are cut off.
    png += chunk("IDAT", qCompress(QByteArray(1000, '\0')).mid(4));
    png += chunk("IEND", QByteArray());
    return png;
}

} // namespace imagingtest
