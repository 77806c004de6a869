// Maker notes through libexif, in the module "vorn_exif".

#include "PictureModules.h"

#include <memory>

#include <libexif/exif-data.h>
#include <libexif/exif-mnote-data.h>

namespace {

// Holds no state between calls: each call parses the block into its own ExifData.
class LibExifMakerNotes final : public MakerNoteDecoder {
public:
    QList<Entry> entries(const QByteArray& exifBlock) override
    {
        QList<Entry> out;
        // Created empty instead of straight from the bytes, because the options below must be set
        // before loading, when libexif applies them.
        std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), exif_data_unref);
        if (!data)
            return out;
        // Read as stored: no "fixing" of tags after loading.
        exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
        exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(exifBlock.constData()),
                            unsigned(exifBlock.size()));
        // Belongs to data and goes with it, so it is not released here.
        ExifMnoteData* note = exif_data_get_mnote_data(data.get());
        if (!note)
            return out;
        const unsigned count = exif_mnote_data_count(note);
        char buffer[2048];
        for (unsigned i = 0; i < count; ++i) {
            const char* title = exif_mnote_data_get_title(note, i);
            const char* name = exif_mnote_data_get_name(note, i);
            buffer[0] = 0;
            // The text may lie in buffer, which the next round overwrites; fromUtf8 copies it into
            // the entry first.
            const char* value = exif_mnote_data_get_value(note, i, buffer, sizeof buffer);
            buffer[sizeof buffer - 1] = 0;
            Entry e;
            e.tag = quint16(exif_mnote_data_get_id(note, i));
            // The readable title is preferred, then the tag's name, then an empty text.
            e.name = QString::fromUtf8(title ? title : name ? name : "");
            e.value = QString::fromUtf8(value ? value : "");
            out.append(e);
        }
        return out;
    }
};

} // namespace

extern "C" Q_DECL_EXPORT MakerNoteDecoder* vornMakerNoteDecoder()
{
    // One shared instance owned by the module; callers must not delete it.
    static LibExifMakerNotes decoder;
    return &decoder;
}
