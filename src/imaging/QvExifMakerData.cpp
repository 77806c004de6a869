/*
 * Recognises the camera makes whose maker notes are decoded and flattens the decoder's output into
 * tag, name and value entries. DecodeMakerNote obtains the decoder from a separately loaded module
 * on each call, then cleans up every entry it returns. A load failure travels the same way as
 * data, as an entry, so callers need no separate error path.
 */
#include "QvExifMakerData.h"

#include "QvExifFormat_Tag.h"

#include "PictureModules.h"
#include "ProgramModules.h"

QString MakerNoteKindOf(const QString& cameraMake)
{
    static const QStringList kinds = {QStringLiteral("NIKON"), QStringLiteral("OLYMP"), QStringLiteral("CASIO"),
                                      QStringLiteral("FUJIF"), QStringLiteral("CANON"), QStringLiteral("SEIKO"),
                                      QStringLiteral("SANYO")};
    // Five characters are enough to tell the makes apart: "NIKON CORPORATION" and "Nikon" both
    // give "NIKON".
    const QString prefix = cameraMake.trimmed().left(5).toUpper();
    return kinds.contains(prefix) ? prefix : QString();
}

QList<TMakerNoteEntry> DecodeMakerNote(const QByteArray& exifBlock)
{
    QList<TMakerNoteEntry> out;
    // Fourteen bytes are the six of the Exif prefix plus the eight of a TIFF header; the upper
    // bound keeps the size within a signed 32-bit int.
    if (exifBlock.size() < 14 || exifBlock.size() > 0x7FFFFFFF)
        return out;
    QString error;
    MakerNoteDecoder* decoder =
        ProgramModuleObject<MakerNoteDecoder>("vorn_exif", VORN_MAKER_NOTE_DECODER_ENTRY, &error);
    if (!decoder) {
        // Shown where the note's entries would be.
        out.append({0x927C, QStringLiteral("MakerNote"),
                    QStringLiteral("The maker note cannot be read: the module that reads it could not be loaded. ") +
                        error});
        return out;
    }
    for (const MakerNoteDecoder::Entry& entry : decoder->entries(exifBlock)) {
        TMakerNoteEntry e;
        e.Tag = entry.tag;
        e.Name = entry.name;
        e.Value = entry.value.trimmed();
        // Done before the split below, because lines without an equals sign inherit this name.
        if (e.Name.isEmpty())
            e.Name = UnknownTagName(e.Tag);
        if (e.Value.contains(QLatin1Char('='))) {
            for (const QString& line : e.Value.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                // Only the first equals sign separates, so "A=1=2" gives the name "A" and the
                // value "1=2".
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                TMakerNoteEntry part;
                part.Tag = e.Tag;
                part.Name = eq < 0 ? e.Name : line.left(eq).trimmed();
                part.Value = eq < 0 ? line.trimmed() : line.mid(eq + 1).trimmed();
                if (part.Name != QLatin1String("SKIP"))
                    out.append(part);
            }
        } else if (e.Name != QLatin1String("SKIP")) {
            out.append(e);
        }
    }
    return out;
}
