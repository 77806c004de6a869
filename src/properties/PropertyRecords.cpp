/*
 * Runs the SQL and file work that creates, copies, deletes and re-identifies property records with
 * their child rows, and answers small questions about them. Deleting, changing an ID and
 * renumbering open their own Transaction; the other functions open none and join whatever the
 * caller has open. When a property is copied, each new picture path goes to a callback, which can
 * pass it to CopiedPictureFiles so that the files vanish unless committed() is called. What a
 * killed copy leaves behind is found later through its list file and checked against the Images
 * and Rooms rows.
 */
#include "PropertyRecords.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "Transaction.h"
#include "VornException.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Parameter keys carry no colon: this one fills ":ID" in the statements below.
const QString kID = QStringLiteral("ID");

SqlParams idParam(qint64 id)
{
    return {{kID, id}};
}

// Identifiers come from the program, never from the user; refuse anything else.
const QString& checkedIdentifier(const QString& name)
{
    // Table and column names cannot be bound as parameters, so they go into the SQL text and need
    // this check. "FeatureID" passes; an empty name, "a b" or "1a" raises.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!re.match(name).hasMatch())
        throw EInternalError(QStringLiteral("Internal error: Invalid identifier \"%1\"").arg(name));
    return name;
}

// The stored name's file part inside folder; empty for an empty name.
QString picturePath(const QString& folder, const QString& stored)
{
    // Backslashes are turned first so that one split serves both styles: "C:\Pics\a.jpg" and
    // "Pics/a.jpg" both give "a.jpg". A name that ends in a slash has an empty last part and
    // counts as empty.
    QString name = stored;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return {};
    return QDir(folder).filePath(name);
}

// Copies a picture file to a free name beside it; empty when the source is missing.
QString copyPictureFile(const QString& folder, const QString& stored, const std::function<void(const QString&)>& made)
{
    const QString source = picturePath(folder, stored);
    // A missing picture is no error: the caller still copies the row, with an empty file name.
    if (source.isEmpty() || !QFileInfo::exists(source))
        return {};
    // A free name beside the source ("name[2].ext" ...), taken at once so that no other copy gets it.
    QFile in(source);
    // The source is opened before the destination is created, so an unreadable picture raises
    // without leaving an empty file behind.
    if (!in.open(QIODevice::ReadOnly))
        throw VornException(QStringLiteral("Unable to copy picture file \"%1\".").arg(QDir::toNativeSeparators(source)));
    QFile out;
    const QString dest = CreateUniqueFile(source, QString(), out);
    // Reported before the first byte is written: if the copying below fails, the caller already
    // knows of the half-written file.
    if (made)
        made(dest);
    while (!in.atEnd()) {
        // Blocks of 1 MiB keep memory use small: a file of 2.5 MiB takes three reads. An empty
        // block counts as a failure only when the file reports an error, and a short write always
        // does.
        const QByteArray block = in.read(1 << 20);
        if ((block.isEmpty() && in.error() != QFile::NoError) || out.write(block) != block.size())
            throw VornException(QStringLiteral("Unable to copy picture file \"%1\".").arg(QDir::toNativeSeparators(source)));
    }
    out.close();
    // Only the bare name is returned for the row; picturePath puts the folder in front again when
    // the file is needed.
    return QFileInfo(dest).fileName();
}

// Inserts a copy of every row of table for sourceID under newID, leaving out
// the auto key; returns the new keys in the source rows' order paired with the old.
QList<QPair<qint64, qint64>> copyChildRows(DbConnection& db, const QString& table, const QString& keyColumn,
                                           int sourceID, int newID, const QString& imagesFolder,
                                           const std::function<void(const QString&)>& made)
{
    // Rows are inserted one at a time rather than by INSERT ... SELECT, because each needs its own
    // picture file and its new key has to be paired with the old one.
    QList<QPair<qint64, qint64>> keys;
    const SqlRows rows = db.select(QStringLiteral("SELECT * FROM %1 WHERE PropertyID = :ID ORDER BY %2")
                                       .arg(table, keyColumn),
                                   idParam(sourceID));
    // The columns come from the result itself, so a column added to the table is copied without a
    // change here. The key column is left out so that the database assigns a new one.
    QStringList columns;
    for (const QString& c : rows.columns)
        if (c.compare(keyColumn, Qt::CaseInsensitive) != 0)
            columns << c;
    QStringList marks;
    // Marks are numbered by position and have to match the names given to params below: three
    // columns give ":c0, :c1, :c2".
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral(":c%1").arg(i);
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    for (int r = 0; r < rows.size(); ++r) {
        SqlParams params;
        for (int i = 0; i < columns.size(); ++i) {
            const QString& c = columns[i];
            QVariant v = rows.value(r, c);
            // Two columns do not keep the source's value: PropertyID becomes the new property, and
            // ImageFileName the name of a fresh copy, so that the two properties do not share a
            // file.
            if (c.compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) == 0)
                v = newID;
            else if (c.compare(QLatin1String("ImageFileName"), Qt::CaseInsensitive) == 0)
                v = copyPictureFile(imagesFolder, v.toString(), made);
            params.insert(QStringLiteral("c%1").arg(i), v);
        }
        db.exec(insert, params);
        // The new key has to be read straight after its own insert; another insert on this
        // connection in between would replace it.
        keys << qMakePair(rows.value(r, keyColumn).toLongLong(), db.lastInsertId());
    }
    return keys;
}

} // namespace

// MovePropertyChildRows and RenumberPropertyIDRows walk this list, which leaves out Properties
// itself. A new table with a PropertyID column belongs here and in the separate list of
// DeletePropertyRows; CopyPropertyRows names the tables it copies on its own.
const QStringList& PropertyChildTables()
{
    static const QStringList tables{
        QStringLiteral("Rooms"),          QStringLiteral("Images"),           QStringLiteral("EnquiryProperties"),
        QStringLiteral("PropertyEvents"), QStringLiteral("PropertyFeatures"), QStringLiteral("PropertyInclusions"),
        QStringLiteral("PropertyServices"), QStringLiteral("PropertySelections")};
    return tables;
}

bool PropertyExists(DbConnection& db, qint64 propertyID)
{
    return db.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties WHERE PropertyID = :ID"), idParam(propertyID)) > 0;
}

void RequirePropertyExists(DbConnection& db, qint64 propertyID)
{
    if (!PropertyExists(db, propertyID))
        throw VornException(RecordDeletedByAnotherUser);
}

int NextPropertyID(DbConnection& db, const std::function<int()>& nextNumber)
{
    // With 7 and 8 taken, a counter giving 7, 8, 9 yields 9. nextNumber must move on at each call,
    // or the loop would not end. No row is written here, so the number is not yet held by a
    // property.
    int id = nextNumber();
    while (PropertyExists(db, id))
        id = nextNumber();
    return id;
}

void InsertBlankProperty(DbConnection& db, int newID)
{
    const SqlRows d = db.select(QStringLiteral(
        "SELECT DefaultCity, DefaultCounty, DefaultPostcode, DefaultCountry, BranchID, DefaultVAT FROM PropertyDefaults"));
    // Reads the first row of PropertyDefaults only.
    const auto v = [&](const char* c) { return d.value(0, QString::fromLatin1(c)); };
    // The status is fixed in the statement, and columns not named here get the table's own
    // defaults.
    db.exec(QStringLiteral("INSERT INTO Properties (PropertyID, City, County, Postcode, Country, BranchID, "
                           "PropertyStatusID, PropertyVAT) VALUES (:ID, :City, :County, :Postcode, :Country, "
                           ":BranchID, 1, :VAT)"),
            {{kID, newID},
             {QStringLiteral("City"), v("DefaultCity")},
             {QStringLiteral("County"), v("DefaultCounty")},
             {QStringLiteral("Postcode"), v("DefaultPostcode")},
             {QStringLiteral("Country"), v("DefaultCountry")},
             {QStringLiteral("BranchID"), v("BranchID")},
             {QStringLiteral("VAT"), v("DefaultVAT")}});
}

// The property row goes first, then links, rooms and images, and last the default picture, which
// needs the new image keys. Call it inside a transaction: a failure half-way raises with earlier
// rows already inserted.
void CopyPropertyRows(DbConnection& db, int sourceID, int newID, const QString& imagesFolder,
                      const std::function<void(const QString& file)>& made)
{
    QStringList columns = db.columns(QStringLiteral("Properties"));
    QStringList selected;
    // Replaces the ID by a parameter and takes the other columns as they are: PropertyID, City,
    // County is selected as ":NewID, City, County".
    for (const QString& c : columns)
        selected << (c.compare(QLatin1String("PropertyID"), Qt::CaseInsensitive) == 0 ? QStringLiteral(":NewID") : c);
    const int copied = db.exec(QStringLiteral("INSERT INTO Properties (%1) SELECT %2 FROM Properties WHERE PropertyID = :ID")
                                   .arg(columns.join(QStringLiteral(", ")), selected.join(QStringLiteral(", "))),
                               {{kID, sourceID}, {QStringLiteral("NewID"), newID}});
    // No row copied means that the source is gone; raising here comes before any picture file is
    // made.
    if (copied != 1)
        throw VornException(QStringLiteral("Property ID %1 does not exist.").arg(sourceID));

    // Link rows hold no file, and their new keys are not needed, so one set-based insert per table
    // is enough. Only the two named columns are carried over.
    for (const auto& [table, column] : {std::pair{"PropertyFeatures", "FeatureID"}, std::pair{"PropertyServices", "ServiceID"},
                                        std::pair{"PropertyInclusions", "InclusionID"}})
        db.exec(QStringLiteral("INSERT INTO %1 (PropertyID, %2) SELECT :NewID, %2 FROM %1 WHERE PropertyID = :ID")
                    .arg(QLatin1String(table), QLatin1String(column)),
                {{kID, sourceID}, {QStringLiteral("NewID"), newID}});

    copyChildRows(db, QStringLiteral("Rooms"), QStringLiteral("RoomID"), sourceID, newID, imagesFolder, made);
    // These key pairs are kept, unlike those of the rooms, because DefaultImageID has to be
    // translated from old to new.
    const auto images =
        copyChildRows(db, QStringLiteral("Images"), QStringLiteral("ImageID"), sourceID, newID, imagesFolder, made);

    const QVariant defaultImage =
        db.value(QStringLiteral("SELECT DefaultImageID FROM Properties WHERE PropertyID = :ID"), idParam(sourceID));
    QVariant newDefault;   // no default when the source's default is not one of its pictures
    // With source images 11 and 12 copied as 40 and 41, a default of 12 becomes 41.
    for (const auto& [oldKey, newKey] : images)
        if (!defaultImage.isNull() && oldKey == defaultImage.toLongLong())
            newDefault = newKey;
    // Runs even when no default was found: the copied row still holds the source's DefaultImageID,
    // which would point at another property's picture.
    db.exec(QStringLiteral("UPDATE Properties SET DefaultImageID = :Default WHERE PropertyID = :ID"),
            {{kID, newID}, {QStringLiteral("Default"), newDefault}});
}

// The leading dot matters twice: RemoveKilledCopyPictureFiles has to ask for hidden files to find
// the lists, and it skips listed names that begin with a dot.
const QString CopiedPictureFiles::ListPrefix = QStringLiteral(".vorncopy");

// No list file is made yet; the first add() creates it, so copying a property without pictures
// leaves nothing in the folder.
CopiedPictureFiles::CopiedPictureFiles(QString imagesFolder) : folder_(std::move(imagesFolder)) {}

// The pictures go before the list, so that a process killed in between still leaves a list naming
// the rest. Call committed() only after the database commit, since from then on the pictures are
// kept.
CopiedPictureFiles::~CopiedPictureFiles()
{
    if (!committed_)
        for (const QString& f : files_)
            QFile::remove(f);
    if (list_.isOpen()) {
        list_.close();
        list_.remove();
    }
}

void CopiedPictureFiles::add(const QString& file)
{
    // Remembered before the list is touched: if listing raises below, the destructor still removes
    // this file.
    files_ << file;
    if (!list_.isOpen()) {
        list_.setFileName(OwnedTempName(folder_, ListPrefix));
        // NewOnly refuses a name that already exists, so another copy's list is not overwritten.
        // The file then stays open for later calls until the destructor.
        if (!list_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw VornException(QStringLiteral("Unable to create file \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(list_.fileName()), list_.errorString()));
    }
    // Written through at once: a copy killed from here on has the file listed.
    const QByteArray line = QFileInfo(file).fileName().toUtf8() + '\n';
    // flush hands the line from Qt's buffer to the operating system, which keeps it even if this
    // process ends abruptly.
    if (list_.write(line) != line.size() || !list_.flush())
        throw VornException(QStringLiteral("Unable to write file \"%1\": %2")
                                .arg(QDir::toNativeSeparators(list_.fileName()), list_.errorString()));
}

void RemoveKilledCopyPictureFiles(DbConnection& db, const QString& imagesFolder)
{
    try {
        const QDir dir(imagesFolder);
        const QStringList lists = dir.entryList({CopiedPictureFiles::ListPrefix + QStringLiteral("-*")},
                                                QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : lists) {
            const QString path = dir.filePath(name);
            // A list whose owner may still be running is left alone: its rows may not be committed
            // yet, so its pictures would wrongly look unused.
            if (!IsOwnedLeftoverOfEndedCopy(path, CopiedPictureFiles::ListPrefix, StaleSaveLeftoverSeconds))
                continue;
            QFile list(path);
            if (!list.open(QIODevice::ReadOnly))
                continue;
            // Each line ends in a newline, so "a.jpg\nb.jpg\n" splits into "a.jpg", "b.jpg" and an
            // empty piece, which the check below drops.
            const QList<QByteArray> lines = list.readAll().split('\n');
            list.close();
            for (const QByteArray& line : lines) {
                const QString file = QString::fromUtf8(line);
                // Only plain names of this folder: the list is no way to reach elsewhere.
                if (file.isEmpty() || file.startsWith(QLatin1Char('.')) || file.contains(QLatin1Char('/'))
                    || file.contains(QLatin1Char('\\')))
                    continue;
                // A file a row names (by itself or after a folder) was committed by its copy, or taken up since: it stays.
                const QString named = QStringLiteral("(ImageFileName = :Name OR SUBSTR(ImageFileName, LENGTH(ImageFileName) - :Length) "
                                                     "IN (:Slash, :Backslash))");
                // SUBSTR counts from 1. For the file "a.jpg" (5) and the stored name "pics/a.jpg"
                // (10) it starts at 10 - 5 = 5 and yields "/a.jpg", which matches Slash. Comparing
                // with the slash included keeps "xa.jpg" from matching.
                if (db.intValue(QStringLiteral("SELECT (SELECT COUNT(*) FROM Images WHERE %1) + (SELECT COUNT(*) FROM Rooms WHERE %1)")
                                    .arg(named),
                                {{QStringLiteral("Name"), file},
                                 {QStringLiteral("Length"), file.size()},
                                 {QStringLiteral("Slash"), QLatin1Char('/') + file},
                                 {QStringLiteral("Backslash"), QLatin1Char('\\') + file}})
                    == 0)
                    QFile::remove(dir.filePath(file));
            }
            // The list goes last, so that an interrupted or failed run finds it again and repeats
            // the check.
            QFile::remove(path);
        }
    } catch (const std::exception&) {
        // Left for the next copy: a leftover file never stops this one.
    }
}

// Reads the names from the property's rows, so call it before DeletePropertyRows; afterwards it
// would find none. It only collects paths and removes nothing.
QStringList PropertyPictureFiles(DbConnection& db, int propertyID, const QString& imagesFolder,
                                 const QString& dataFolder)
{
    QStringList files;
    if (propertyID <= 0)
        return files;
    // Made absolute and cleaned in the same way as each picture path below, because the two are
    // compared as text.
    const QString root = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    for (const QString& table : {QStringLiteral("Images"), QStringLiteral("Rooms")}) {
        const SqlRows rows = db.select(
            QStringLiteral("SELECT ImageFileName FROM %1 WHERE PropertyID = :ID").arg(table), idParam(propertyID));
        for (const QVariantList& row : rows.rows) {
            const QString name = row.value(0).toString();
            if (name.trimmed().isEmpty())
                continue;
            // A file another property's picture or room still names stays.
            if (db.intValue(QStringLiteral("SELECT (SELECT COUNT(*) FROM Images WHERE ImageFileName = :Name AND PropertyID <> :ID)"
                                           " + (SELECT COUNT(*) FROM Rooms WHERE ImageFileName = :Name AND PropertyID <> :ID)"),
                            {{QStringLiteral("Name"), name}, {kID, propertyID}})
                > 0)
                continue;
            const QString path = QDir::cleanPath(QFileInfo(picturePath(imagesFolder, name)).absoluteFilePath());
            // The slash added to root keeps "/data" from accepting "/database/a.jpg". The last
            // test lists a file once when several rows of the property name it.
            if (!QFileInfo::exists(path) || !(path.startsWith(root + QLatin1Char('/'))) || files.contains(path))
                continue;
            files << path;
        }
    }
    return files;
}

// Removes rows only, not picture files.
void DeletePropertyRows(DbConnection& db, std::optional<int> propertyID)
{
    // Holds the tables of PropertyChildTables plus Properties itself; the lower-case names work
    // because SQL table names ignore case here.
    static const QStringList order{QStringLiteral("images"),           QStringLiteral("properties"),
                                   QStringLiteral("rooms"),            QStringLiteral("PropertyFeatures"),
                                   QStringLiteral("PropertyServices"), QStringLiteral("PropertyInclusions"),
                                   QStringLiteral("PropertyEvents"),   QStringLiteral("EnquiryProperties"),
                                   QStringLiteral("PropertySelections")};
    Transaction t(db);
    for (const QString& table : order) {
        // Tests whether an ID was given, not its value: 0 is still an ID and does not select the
        // rows with an empty one.
        if (propertyID)
            db.exec(QStringLiteral("DELETE FROM %1 WHERE PropertyID = :ID").arg(table), idParam(*propertyID));
        else
            db.exec(QStringLiteral("DELETE FROM %1 WHERE PropertyID IS NULL").arg(table));
    }
    t.commit();
}

// Opens no transaction; ChangePropertyIDRows calls it inside its own, so that the property and its
// child rows move together.
void MovePropertyChildRows(DbConnection& db, int oldID, int newID)
{
    for (const QString& table : PropertyChildTables())
        db.exec(QStringLiteral("UPDATE %1 SET PropertyID = :NewID WHERE PropertyID = :OldID").arg(table),
                {{QStringLiteral("NewID"), newID}, {QStringLiteral("OldID"), oldID}});
}

// Only words the refusal and looks nothing up: a number of 1 or more always gets the "already
// exists" text, so call it once the change has been refused.
QString ChangePropertyIDRefusal(int newID)
{
    if (newID < 1)
        return QStringLiteral("Cannot change property ID. The new ID must be a number greater than 0.");
    return QStringLiteral("Cannot change property ID. A property with ID %1 already exists.").arg(newID);
}

void ChangePropertyIDRows(DbConnection& db, int oldID, int newID)
{
    if (newID < 1)
        throw VornException(ChangePropertyIDRefusal(newID));
    // Checked under the write lock, so that no other copy takes either ID meanwhile.
    Transaction t(db);
    // Giving a property its present ID is refused here too, since a property with that ID exists.
    if (PropertyExists(db, newID))
        throw VornException(ChangePropertyIDRefusal(newID));
    RequirePropertyExists(db, oldID);
    db.exec(QStringLiteral("UPDATE Properties SET PropertyID = :NewID WHERE PropertyID = :OldID"),
            {{QStringLiteral("NewID"), newID}, {QStringLiteral("OldID"), oldID}});
    MovePropertyChildRows(db, oldID, newID);
    t.commit();
}

// Works through a temporary map. IDs 3, 7, 8 give the pairs 3 to 1, 7 to 2 and 8 to 3; child
// tables follow the map in one update each, and Properties in two.
int RenumberPropertyIDRows(DbConnection& db)
{
    Transaction t(db);
    // Every ID is read first into a map of old to new numbers; the updates then
    // run per table, set-based, never while a result is being walked.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.RenumberMap"));
    db.exec(QStringLiteral("CREATE TEMP TABLE RenumberMap (OldID INTEGER PRIMARY KEY, NewID INTEGER NOT NULL)"));
    // ROW_NUMBER counts from 1 in ID order, which closes the gaps and keeps the properties' order.
    db.exec(QStringLiteral("INSERT INTO temp.RenumberMap (OldID, NewID) "
                           "SELECT PropertyID, ROW_NUMBER() OVER (ORDER BY PropertyID) FROM Properties "
                           "WHERE PropertyID IS NOT NULL"));
    const int count = int(db.intValue(QStringLiteral("SELECT COUNT(*) FROM temp.RenumberMap")));
    // Properties already at their number are left out, so neither they nor their child rows are
    // written.
    const QString moved = QStringLiteral("SELECT OldID FROM temp.RenumberMap WHERE OldID <> NewID");
    // A template whose %1 is filled with the table being updated, so that the subquery looks up
    // the number for each row's own PropertyID.
    const QString newOf = QStringLiteral("(SELECT NewID FROM temp.RenumberMap WHERE OldID = %1.PropertyID)");
    // One statement per table moves a row once: with 2 becoming 1 and 3 becoming 2, a row taken
    // from 3 to 2 is not picked up again as an old 2. This has to run while the map's old IDs are
    // still the ones in the child rows.
    for (const QString& table : PropertyChildTables())
        db.exec(QStringLiteral("UPDATE %1 SET PropertyID = %2 WHERE PropertyID IN (%3)")
                    .arg(table, newOf.arg(table), moved));
    // Two steps through numbers above every ID in use, so that no new key meets an old one.
    const qint64 offset = db.intValue(QStringLiteral("SELECT MAX(PropertyID) FROM Properties")) + count + 1;
    // For IDs 3, 7, 8 the offset is 8 + 3 + 1 = 12, so they become 13, 14 and 15 before the next
    // step brings them to 1, 2 and 3.
    db.exec(QStringLiteral("UPDATE Properties SET PropertyID = %1 + :Offset WHERE PropertyID IN (%2)")
                .arg(newOf.arg(QStringLiteral("Properties")), moved),
            {{QStringLiteral("Offset"), offset}});
    // Only moved rows are at or above the offset; those left in place are at most the old maximum,
    // which lies below it.
    db.exec(QStringLiteral("UPDATE Properties SET PropertyID = PropertyID - :Offset WHERE PropertyID >= :Offset"),
            {{QStringLiteral("Offset"), offset}});
    db.exec(QStringLiteral("DROP TABLE temp.RenumberMap"));
    t.commit();
    return count;
}

void CheckPropertyLastKeyRows(DbConnection& db)
{
    // Without properties there is no maximum to take, and the counter keeps its value.
    if (db.intValue(QStringLiteral("SELECT COUNT(*) FROM Properties")) == 0)
        return;
    const qint64 max = db.intValue(QStringLiteral("SELECT MAX(PropertyID) FROM Properties"));
    // Moves the counter down as well as up: after 40 properties are renumbered, a LastKey of 95
    // becomes 40. The update has no WHERE, as PropertyKey is treated as a table of one row.
    if (db.intValue(QStringLiteral("SELECT LastKey FROM PropertyKey")) != max)
        db.exec(QStringLiteral("UPDATE PropertyKey SET LastKey = :Max"), {{QStringLiteral("Max"), max}});
}

double GetUnitToSI(DbConnection& db, int unitAreaID)
{
    const QVariant v =
        db.value(QStringLiteral("SELECT UnitToSI FROM UnitArea WHERE UnitAreaID = :ID"), idParam(unitAreaID));
    // A caller that divides by the factor has to test for 0 first.
    bool ok = false;
    const double d = v.toDouble(&ok);   // numeric, never through locale text
    return ok ? d : 0.0;
}

bool IsPropertyPromoted(DbConnection& db, int propertyID)
{
    const QVariant v =
        db.value(QStringLiteral("SELECT Promote FROM Properties WHERE PropertyID = :ID"), idParam(propertyID));
    // Any number but 0 counts as promoted, so -1 does too; an empty field does not.
    return !v.isNull() && v.toInt() != 0;
}

PropertyMatchValues GetPropertyMatchValues(DbConnection& db, int propertyID)
{
    const SqlRows r = db.select(QStringLiteral("SELECT Price, MarketID, LocationID FROM Properties WHERE PropertyID = :ID"),
                                idParam(propertyID));
    if (r.isEmpty())
        throw VornException(QStringLiteral("Property ID %1 does not exist.").arg(propertyID));
    // Price is rounded to a whole number, 249999.5 giving 250000. Empty fields come out as 0, so a
    // 0 can also mean that nothing was entered.
    PropertyMatchValues m;
    m.price = qRound64(r.value(0, QStringLiteral("Price")).toDouble());
    m.marketID = r.value(0, QStringLiteral("MarketID")).toInt();
    m.locationID = r.value(0, QStringLiteral("LocationID")).toInt();
    return m;
}

bool ContactHasProperties(DbConnection& db, int contactID, int exceptPropertyID)
{
    // The brackets round the OR terms are needed: without them the condition added below would
    // bind to the last term only.
    QString sql = QStringLiteral("SELECT PropertyID FROM Properties WHERE (VendorID = :C OR SolicitorID = :C "
                                 "OR PurchaserID = :C OR PurchaserSolicitorID = :C)");
    SqlParams params{{QStringLiteral("C"), contactID}};
    // Starts at 0, so that the default of -1 means no exception.
    if (exceptPropertyID >= 0) {
        sql += QStringLiteral(" AND PropertyID <> :E");
        params.insert(QStringLiteral("E"), exceptPropertyID);
    }
    // One row is enough to answer, so the search stops at the first.
    return !db.select(sql + QStringLiteral(" LIMIT 1"), params).isEmpty();
}

QStringList GetLookupFieldList(DbConnection& db, const QString& table, const QString& field)
{
    QStringList list;
    // Both names become part of the SQL text, hence the check. NULL and empty values alike read as
    // an empty string and are dropped.
    db.forEachRow(QStringLiteral("SELECT DISTINCT %1 FROM %2 ORDER BY %1").arg(checkedIdentifier(field), checkedIdentifier(table)),
                  {}, [&](const QVariantList& row) {
                      const QString s = row.value(0).toString();
                      if (!s.isEmpty())
                          list << s;
                  });
    return list;
}

QStringList GetLookupUsedFieldList(DbConnection& db, const QString& table, const QString& field,
                                   const QString& keyField, const QList<int>& propertyIDs)
{
    // Checked up front because both branches below put them into the SQL; keyField is checked only
    // where the join uses it.
    checkedIdentifier(table);
    checkedIdentifier(field);
    QString where;
    SqlParams params;
    // An empty list means all properties, not none. IDs 4 and 9 give the marks ":p0 , :p1", bound
    // under the same names without the colon.
    if (!propertyIDs.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < propertyIDs.size(); ++i) {
            marks << QStringLiteral(":p%1").arg(i);
            params.insert(QStringLiteral("p%1").arg(i), propertyIDs[i]);
        }
        where = QStringLiteral(" WHERE Properties.PropertyID IN (%1) ").arg(marks.join(QStringLiteral(" , ")));
    }
    QString sql;
    // A column of Properties itself needs no join. For another table the join starts from
    // Properties, so values that no property refers to do not appear; keyField must have the same
    // name in both tables.
    if (table.compare(QLatin1String("Properties"), Qt::CaseInsensitive) == 0)
        sql = QStringLiteral("SELECT DISTINCT %1 FROM Properties %2 ORDER BY %1").arg(field, where);
    else
        sql = QStringLiteral("SELECT DISTINCT %1.%2 FROM Properties LEFT OUTER JOIN %1 ON Properties.%3 = %1.%3 %4 "
                             "ORDER BY %1.%2")
                  .arg(table, field, checkedIdentifier(keyField), where);
    QStringList list;
    db.forEachRow(sql, params, [&](const QVariantList& row) {
        // The outer join yields NULL for a property without a matching lookup row; it reads as an
        // empty string and is left out here.
        const QString s = row.value(0).toString();
        if (!s.isEmpty())
            list << s;
    });
    return list;
}
