#include "QvExifMakerData.h"

#include "QvExifFormat_Tag.h"

#include <libexif/exif-data.h>
#include <libexif/exif-mnote-data.h>

#include <memory>

QString MakerNoteKindOf(const QString& cameraMake)
{
    static const QStringList kinds = {QStringLiteral("NIKON"), QStringLiteral("OLYMP"), QStringLiteral("CASIO"),
                                      QStringLiteral("FUJIF"), QStringLiteral("CANON"), QStringLiteral("SEIKO"),
                                      QStringLiteral("SANYO")};
    const QString prefix = cameraMake.trimmed().left(5).toUpper();
    return kinds.contains(prefix) ? prefix : QString();
}

QList<TMakerNoteEntry> DecodeMakerNote(const QByteArray& exifBlock)
{
    QList<TMakerNoteEntry> out;
    if (exifBlock.size() < 14 || exifBlock.size() > 0x7FFFFFFF)
        return out;
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), exif_data_unref);
    if (!data)
        return out;
    // Read as stored: no "fixing" of tags after loading.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(exifBlock.constData()),
                        unsigned(exifBlock.size()));
    ExifMnoteData* note = exif_data_get_mnote_data(data.get());
    if (!note)
        return out;
    const unsigned count = exif_mnote_data_count(note);
    char buffer[2048];
    for (unsigned i = 0; i < count; ++i) {
        const char* title = exif_mnote_data_get_title(note, i);
        const char* name = exif_mnote_data_get_name(note, i);
        buffer[0] = 0;
        const char* value = exif_mnote_data_get_value(note, i, buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = 0;
        TMakerNoteEntry e;
        e.Tag = quint16(exif_mnote_data_get_id(note, i));
        e.Name = QString::fromUtf8(title ? title : name ? name : "");
        e.Value = QString::fromUtf8(value ? value : "").trimmed();
        if (e.Name.isEmpty())
            e.Name = UnknownTagName(e.Tag);
        if (e.Value.contains(QLatin1Char('='))) {
            for (const QString& line : e.Value.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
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
