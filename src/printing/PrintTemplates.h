#pragma once
// Print template files: the header record in front of every template, the
// record types and print ranges, and the small file routines around them.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

// Record type of a template and of a print job (stored as one byte).
enum TPrintType : quint8 {
    ptProperties = 0,
    ptContacts = 1,
    ptCompanies = 2,
    ptEnquiries = 3,
    ptNone = 4,
    ptEvents = 5,
};

// Which records a job prints. Headers store only 0, 1 and 2.
enum TPrintRange : quint8 {
    prSelected = 0,
    prDisplayed = 1,
    prDefinedInTemplate = 2,
    prEnquiryHotlist = 3,
    prPrintQueueEnquiry = 4,
};

inline constexpr int VornTemplateHeaderSize = 296;
inline constexpr int VornTemplateHeaderV1Size = 285;
inline const QByteArray VornTemplateMagicV2 = QByteArrayLiteral("%VornTemplateV210%");
inline const QByteArray VornTemplateMagicV1 = QByteArrayLiteral("%VornTemplateInfo%");

// Version 2 header: 296 bytes, little-endian. Bytes that are not interpreted
// are kept so that they are written back as they were read.
struct TVornTemplateHeader {
    std::array<quint8, 26> Magic{};   // length byte, then up to 25 characters
    std::array<quint8, 2> Gap{};
    qint32 Version = 0;
    quint8 TemplateType = 0;          // TPrintType
    quint8 PrintRange = 0;            // TPrintRange 0..2
    quint8 PromotedOnly = 0;          // Boolean byte
    quint8 Original = 0;              // Boolean byte
    std::array<quint8, 2> Reserved{};
    std::array<quint8, 256> OriginalName{};   // length byte, then up to 255 characters
    std::array<quint8, 2> Padding{};

    QByteArray magic() const;
    void setMagic(const QByteArray& text);
    QString originalName() const;
    // Cut to 255 bytes (at a character boundary).
    void setOriginalName(const QString& name);
    bool promotedOnly() const { return PromotedOnly != 0; }
    bool original() const { return Original != 0; }

    QByteArray toBytes() const;
    // `data` must hold at least VornTemplateHeaderSize bytes.
    static TVornTemplateHeader fromBytes(const char* data);
    bool operator==(const TVornTemplateHeader&) const = default;
};

// Version 1 header: 285 bytes, read and converted, never written.
struct TVornTemplateHeaderV1 {
    std::array<quint8, 26> Magic{};
    quint8 TemplateType = 0;
    quint8 PrintRange = 0;
    quint8 PromotedOnly = 0;
    std::array<quint8, 256> Text{};

    // `data` must hold at least VornTemplateHeaderV1Size bytes.
    static TVornTemplateHeaderV1 fromBytes(const char* data);
};

enum class TemplateHeaderKind { None, V1, V2 };

// Which header a template stream starts with. A stream too short for the
// header its magic announces counts as truncated (V1/V2 with `truncated` set).
TemplateHeaderKind RecogniseTemplateHeader(const QByteArray& data, bool* truncated = nullptr);
int TemplateBodyOffset(TemplateHeaderKind kind);

void InitVornTemplateHeader(TVornTemplateHeader& header);
void ConvertTemplateHeaderV1(const TVornTemplateHeaderV1& headerV1, TVornTemplateHeader& header);
// Raises only for a missing file; unreadable or foreign content gives a new header.
void ReadVornTemplateHeader(const QString& fileName, TVornTemplateHeader& header);
bool IsOriginalTemplate(const QString& fileName);
// Rewrites the header (version 2, given Original flag and name, other fields
// kept) through a temporary file; the body stays byte for byte. A body that is
// not a report template is refused and the file left untouched.
void StampTemplateHeader(const QString& fileName, bool original, const QString& originalName);
// Every "*.rtm" file in the folder and its sub-folders, full paths, sorted.
void ListTemplateFiles(const QString& folder, QStringList& list);

class ReportTemplate;
// Reads a template the way the report host loads it: a version 1 header is
// converted into `header`, a version 2 header copied into it, and without a
// header `header` keeps its value. Returns the body and, when `report` is
// given, parses it into that. A missing, truncated or foreign file raises.
// `fileBytes`, when given, receives the file's bytes as read.
QByteArray LoadTemplateFile(const QString& fileName, TVornTemplateHeader& header, ReportTemplate* report = nullptr,
                            QByteArray* fileBytes = nullptr);

// Writes a template file: the header's 296 bytes, then the body, through a
// temporary file renamed into place.
void WriteTemplateFile(const QString& fileName, const TVornTemplateHeader& header, const QByteArray& body);
