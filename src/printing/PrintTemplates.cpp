/*
 * Reads, converts and writes print template files, in which a fixed-size binary header may precede
 * an XML body. RecogniseTemplateHeader identifies the header by its leading magic, and
 * TemplateBodyOffset tells where the body starts. LoadTemplateFile uses both and raises on bad
 * content, while ReadVornTemplateHeader looks at the header alone and falls back to defaults.
 * StampTemplateHeader loads a file, edits its header and passes both parts to WriteTemplateFile,
 * which writes the version 2 layout.
 */
#include "PrintTemplates.h"

#include "QvFileUtils.h"
#include "ReportModel.h"
#include "VornException.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cstring>

namespace {

// The length byte is capped at the field's capacity, so a damaged value cannot read past it: 200
// in a Magic field yields 25 characters.
QByteArray shortString(const quint8* bytes, int capacity)
{
    const int length = qMin<int>(bytes[0], capacity);
    return QByteArray(reinterpret_cast<const char*>(bytes + 1), length);
}

// Cuts by bytes to N - 1, since the first byte holds the length. Bytes behind the text keep their
// old values, so a caller wanting them clear must fill the field first.
template <size_t N>
void setShortString(std::array<quint8, N>& field, const QByteArray& text)
{
    const int length = qMin<int>(text.size(), int(N) - 1);
    field[0] = quint8(length);
    std::memcpy(field.data() + 1, text.constData(), size_t(length));
}

// The length byte must match as well as the text. Both magics have 18 characters, so recognition
// takes at least 19 bytes, the first being 18.
bool magicIs(const QByteArray& data, const QByteArray& magic)
{
    return data.size() >= 1 + magic.size() && quint8(data[0]) == magic.size() &&
           data.mid(1, magic.size()) == magic;
}

// UTF-8 is tried first because it can be disproved, whereas single-byte text decodes either way. A
// lone byte E9 before a plain letter is invalid UTF-8 and so comes out as "é". Latin-1 steps in
// where the platform offers no windows-1252 decoder.
QString decodeText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder ansi("windows-1252");
    return ansi.isValid() ? QString(ansi(bytes)) : QString::fromLatin1(bytes);
}

} // namespace

QByteArray TVornTemplateHeader::magic() const { return shortString(Magic.data(), 25); }
void TVornTemplateHeader::setMagic(const QByteArray& text) { setShortString(Magic, text); }

QString TVornTemplateHeader::originalName() const { return decodeText(shortString(OriginalName.data(), 255)); }

void TVornTemplateHeader::setOriginalName(const QString& name)
{
    QString cut = name;
    QByteArray bytes = cut.toUtf8();
    // Shortens by whole characters, taking both halves of a surrogate pair. A cut in mid-character
    // would leave invalid UTF-8, and decodeText would then read the whole name as windows-1252. A
    // name of 200 "é" (400 bytes) ends as 127 of them, 254 bytes.
    while (bytes.size() > 255) {
        cut.chop(cut.size() >= 2 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
        bytes = cut.toUtf8();
    }
    // Clears what a longer earlier name would leave behind the new one in the file.
    OriginalName.fill(0);
    setShortString(OriginalName, bytes);
}

// Places each field at an explicit offset, so the file layout does not depend on the compiler's
// padding or the machine's byte order. The ranges cover all 296 bytes without a gap; an offset
// changed here must change in fromBytes too.
QByteArray TVornTemplateHeader::toBytes() const
{
    QByteArray out(VornTemplateHeaderSize, '\0');
    auto* p = reinterpret_cast<quint8*>(out.data());
    std::memcpy(p, Magic.data(), 26);
    std::memcpy(p + 26, Gap.data(), 2);
    const quint32 v = quint32(Version);
    // Lowest byte first: a Version of 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        p[28 + i] = quint8(v >> (8 * i));
    p[32] = TemplateType;
    p[33] = PrintRange;
    p[34] = PromotedOnly;
    p[35] = Original;
    std::memcpy(p + 36, Reserved.data(), 2);
    std::memcpy(p + 38, OriginalName.data(), 256);
    std::memcpy(p + 294, Padding.data(), 2);
    return out;
}

TVornTemplateHeader TVornTemplateHeader::fromBytes(const char* data)
{
    const auto* p = reinterpret_cast<const quint8*>(data);
    TVornTemplateHeader h;
    std::memcpy(h.Magic.data(), p, 26);
    std::memcpy(h.Gap.data(), p + 26, 2);
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(p[28 + i]) << (8 * i);
    h.Version = qint32(v);
    h.TemplateType = p[32];
    h.PrintRange = p[33];
    h.PromotedOnly = p[34];
    h.Original = p[35];
    std::memcpy(h.Reserved.data(), p + 36, 2);
    std::memcpy(h.OriginalName.data(), p + 38, 256);
    std::memcpy(h.Padding.data(), p + 294, 2);
    return h;
}

// This layout has neither gap nor version number, so the type follows the magic directly at 26,
// and the text at 29 runs to the end, 29 + 256 = 285.
TVornTemplateHeaderV1 TVornTemplateHeaderV1::fromBytes(const char* data)
{
    const auto* p = reinterpret_cast<const quint8*>(data);
    TVornTemplateHeaderV1 h;
    std::memcpy(h.Magic.data(), p, 26);
    h.TemplateType = p[26];
    h.PrintRange = p[27];
    h.PromotedOnly = p[28];
    std::memcpy(h.Text.data(), p + 29, 256);
    return h;
}

TemplateHeaderKind RecogniseTemplateHeader(const QByteArray& data, bool* truncated)
{
    TemplateHeaderKind kind = TemplateHeaderKind::None;
    // Stays 0 when no magic matches, so a stream without a header, even an empty one, never counts
    // as truncated.
    int need = 0;
    if (magicIs(data, VornTemplateMagicV2)) {
        kind = TemplateHeaderKind::V2;
        need = VornTemplateHeaderSize;
    } else if (magicIs(data, VornTemplateMagicV1)) {
        kind = TemplateHeaderKind::V1;
        need = VornTemplateHeaderV1Size;
    }
    if (truncated)
        *truncated = data.size() < need;
    return kind;
}

int TemplateBodyOffset(TemplateHeaderKind kind)
{
    switch (kind) {
    case TemplateHeaderKind::V1: return VornTemplateHeaderV1Size;
    case TemplateHeaderKind::V2: return VornTemplateHeaderSize;
    case TemplateHeaderKind::None: break;
    }
    // Without a header the body is the whole file.
    return 0;
}

void InitVornTemplateHeader(TVornTemplateHeader& header)
{
    header = TVornTemplateHeader{};
    header.setMagic(VornTemplateMagicV2);
    header.Version = 0;
    header.TemplateType = ptNone;
    header.PrintRange = prSelected;
    header.PromotedOnly = 1;
    header.Original = 0;
}

void ConvertTemplateHeaderV1(const TVornTemplateHeaderV1& headerV1, TVornTemplateHeader& header)
{
    InitVornTemplateHeader(header);
    // The old magic is kept, so a converted header still says version 1 until setMagic is called.
    // The version 1 text is not carried over, and the original name stays empty.
    header.Magic = headerV1.Magic;
    header.TemplateType = headerV1.TemplateType;
    header.PrintRange = headerV1.PrintRange;
    header.PromotedOnly = headerV1.PromotedOnly;
}

void ReadVornTemplateHeader(const QString& fileName, TVornTemplateHeader& header)
{
    if (!QFileInfo::exists(fileName))
        throw EInternalError(QStringLiteral("Internal error in ReadVornTemplateHeader(). File ") + fileName +
                             QStringLiteral(" does not exist."));
    // Set before the file is opened, so a file that cannot be opened, is cut short or has no known
    // magic leaves these defaults in place.
    InitVornTemplateHeader(header);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The larger of the two header sizes, enough for either version; a shorter file simply returns
    // fewer bytes, which the recogniser then judges.
    const QByteArray start = file.read(VornTemplateHeaderSize);
    bool truncated = false;
    switch (RecogniseTemplateHeader(start, &truncated)) {
    case TemplateHeaderKind::V1:
        if (!truncated)
            ConvertTemplateHeaderV1(TVornTemplateHeaderV1::fromBytes(start.constData()), header);
        break;
    case TemplateHeaderKind::V2:
        if (!truncated)
            header = TVornTemplateHeader::fromBytes(start.constData());
        break;
    case TemplateHeaderKind::None:
        break;
    }
}

// Answers false for version 1, headerless and unreadable files, as Original is then the default 0;
// a missing file raises.
bool IsOriginalTemplate(const QString& fileName)
{
    TVornTemplateHeader header;
    ReadVornTemplateHeader(fileName, header);
    return header.original();
}

void WriteTemplateFile(const QString& fileName, const TVornTemplateHeader& header, const QByteArray& body)
{
    // The writer's "Name.rtm.XXXXXX" beside a template, as a killed copy leaves it.
    static const QRegularExpression leftover(QStringLiteral("^.+\\.rtm\\.[A-Za-z0-9]{6}$"),
                                             QRegularExpression::CaseInsensitiveOption);
    RemoveSaveLeftovers(QFileInfo(fileName).absolutePath(), leftover, StaleSaveLeftoverSeconds);
    // QSaveFile collects the data in a temporary file and replaces the target only in commit. If a
    // write fails, the exception leaves with nothing committed and an existing template stays as
    // it was.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        throw VornException(QStringLiteral("Cannot create file ") + QDir::toNativeSeparators(fileName) +
                                QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EFCreateError"));
    const QByteArray bytes = header.toBytes();
    if (out.write(bytes) != bytes.size() || out.write(body) != body.size() || !out.commit())
        throw VornException(QStringLiteral("Cannot write file ") + QDir::toNativeSeparators(fileName) +
                                QStringLiteral(". ") + out.errorString(),
                            QStringLiteral("EWriteError"));
}

void StampTemplateHeader(const QString& fileName, bool original, const QString& originalName)
{
    // Loading goes through the same rules as the report host, so a foreign or
    // damaged file fails here before anything is written.
    TVornTemplateHeader header{};   // a fresh host's header: all bytes 0
    // A file without a header leaves the zeros in place, so it is stamped with type 0 and range 0.
    const QByteArray body = LoadTemplateFile(fileName, header);
    // Needed after a version 1 file: with the old magic in front of a 296-byte header, the next
    // load would start the body at 285, inside the header.
    header.setMagic(VornTemplateMagicV2);
    header.setOriginalName(originalName);
    header.Original = original ? 1 : 0;
    WriteTemplateFile(fileName, header, body);
}

void ListTemplateFiles(const QString& folder, QStringList& list)
{
    list.clear();
    // Hidden files are asked for explicitly, since QDir::Files alone leaves them out.
    QDirIterator it(folder, {QStringLiteral("*.rtm")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        list.append(QDir::cleanPath(it.next()));
    // The iterator promises no order. The sort is case-sensitive, so "Z.rtm" comes before "a.rtm".
    list.sort();
}

QByteArray LoadTemplateFile(const QString& fileName, TVornTemplateHeader& header, ReportTemplate* report,
                            QByteArray* fileBytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Cannot open file ") + QDir::toNativeSeparators(fileName) +
                                QStringLiteral(". ") + file.errorString(),
                            QStringLiteral("EFOpenError"));
    const QByteArray data = file.readAll();
    bool truncated = false;
    const TemplateHeaderKind kind = RecogniseTemplateHeader(data, &truncated);
    // Has to precede any fromBytes call, which reads a full header's worth of bytes without
    // checking the size.
    if (truncated)
        throw VornException(QStringLiteral("The print template ") + QDir::toNativeSeparators(fileName) +
                                QStringLiteral(" is truncated."),
                            QStringLiteral("EReportTemplateError"));
    const QByteArray body = data.mid(TemplateBodyOffset(kind));
    // Parse before touching the caller's header, so a failed load changes nothing.
    ReportTemplate parsed;
    try {
        parsed = ReportTemplate::fromXml(body);
    } catch (const VornException& e) {
        // Adds the file name to the message but keeps the original class name, so callers that
        // tell errors apart by it still can.
        throw VornException(QStringLiteral("Cannot load print template ") + QDir::toNativeSeparators(fileName) +
                                QStringLiteral(". ") + e.message(),
                            e.className());
    }
    if (kind == TemplateHeaderKind::V1)
        ConvertTemplateHeaderV1(TVornTemplateHeaderV1::fromBytes(data.constData()), header);
    else if (kind == TemplateHeaderKind::V2)
        header = TVornTemplateHeader::fromBytes(data.constData());
    // The results are handed over only after the checks and the parse that can raise, so a refused
    // template leaves report and fileBytes alone too.
    if (report)
        *report = std::move(parsed);
    if (fileBytes)
        *fileBytes = data;
    return body;
}
