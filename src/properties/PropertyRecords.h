#pragma once
// Storage operations on property records: create, copy, delete, re-identify
// and renumber properties with their child rows, and small questions about
// properties that other parts of the program ask. They work on the property
// database connection and never open a window (except the error box of a
// failed picture deletion, which does not stop the deletion).

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class DbConnection;

// Child tables of a property, in the order their rows move to a new ID.
const QStringList& PropertyChildTables();

bool PropertyExists(DbConnection& db, qint64 propertyID);
// Raises "deleted by another user" when the property is gone: called inside
// the transaction that writes rows for it, so that none is left without it.
void RequirePropertyExists(DbConnection& db, qint64 propertyID);
// The next free property ID: numbers come from nextNumber (the PropertyKey
// counter) and those already used by a property are skipped.
int NextPropertyID(DbConnection& db, const std::function<int()>& nextNumber);

// A blank property with the defaults of PropertyDefaults, status 1.
void InsertBlankProperty(DbConnection& db, int newID);
// A copy of sourceID under newID with its features, services, inclusions,
// rooms and pictures; picture files are copied to free names in imagesFolder,
// each path handed to made the moment its file exists (so that a caller can
// remove them when the transaction fails). The copy's default picture is the
// copy of the source's default picture.
void CopyPropertyRows(DbConnection& db, int sourceID, int newID, const QString& imagesFolder,
                      const std::function<void(const QString& file)>& made = {});

// The picture files one property copy makes, each listed the moment it exists
// in a file of the pictures folder named after this copy, so that the files
// of a copy killed before its commit can be told from those rows name.
// Destroyed before committed(): the transaction failed, the files and the
// list go. After it: the list alone goes.
class CopiedPictureFiles {
public:
    explicit CopiedPictureFiles(QString imagesFolder);
    ~CopiedPictureFiles();
    CopiedPictureFiles(const CopiedPictureFiles&) = delete;
    CopiedPictureFiles& operator=(const CopiedPictureFiles&) = delete;

    // Raises when the file cannot be listed (the copy must not go on unlisted).
    void add(const QString& file);
    void committed() { committed_ = true; }
    const QStringList& files() const { return files_; }

    // What the lists are called: "<ListPrefix>-<machine>-<process>-<n>".
    static const QString ListPrefix;

private:
    QString folder_;
    QFile list_;
    QStringList files_;
    bool committed_ = false;
};

// The picture files that copies killed before their commit left in
// imagesFolder: those of the lists of copies no longer running that no Images
// or Rooms row names are removed, and the lists with them. Run inside a write
// transaction, so that no copy is half-way meanwhile; never raises.
void RemoveKilledCopyPictureFiles(DbConnection& db, const QString& imagesFolder);

// Picture files of a property that go with it: named by its Images and Rooms
// rows, used by no other property, existing, and inside dataFolder.
QStringList PropertyPictureFiles(DbConnection& db, int propertyID, const QString& imagesFolder,
                                 const QString& dataFolder);
// Deletes the property's rows from every table that holds them (selection
// memberships included) in one transaction. No ID means the rows whose
// PropertyID is empty.
void DeletePropertyRows(DbConnection& db, std::optional<int> propertyID);

// Moves every child row of oldID to newID.
void MovePropertyChildRows(DbConnection& db, int oldID, int newID);
// Gives a property a new ID with all its child rows, in one transaction.
// Raises "Cannot change property ID. A property with ID <n> already exists."
// and refuses IDs below 1 the same way.
void ChangePropertyIDRows(DbConnection& db, int oldID, int newID);
// Gives all properties the IDs 1, 2, 3 ... in their present order, child rows
// following, in one transaction. Returns the number of properties.
int RenumberPropertyIDRows(DbConnection& db);
// PropertyKey.LastKey := MAX(PropertyID) when they differ and there are rows.
void CheckPropertyLastKeyRows(DbConnection& db);

// Square metres per unit of UnitArea; 0 when unknown or not a number.
double GetUnitToSI(DbConnection& db, int unitAreaID);
bool IsPropertyPromoted(DbConnection& db, int propertyID);
struct PropertyMatchValues {
    qint64 price = 0;
    int marketID = 0;
    int locationID = 0;
};
// Raises "Property ID <n> does not exist." when there is no such property.
PropertyMatchValues GetPropertyMatchValues(DbConnection& db, int propertyID);
// Whether a property other than exceptPropertyID (when 0 or more) names the
// contact as owner, solicitor, purchaser or purchaser's solicitor.
bool ContactHasProperties(DbConnection& db, int contactID, int exceptPropertyID = -1);

// Distinct non-empty values of a lookup column, in order.
QStringList GetLookupFieldList(DbConnection& db, const QString& table, const QString& field);
// Distinct non-empty values of a column that the properties use (optionally
// only those of the given properties).
QStringList GetLookupUsedFieldList(DbConnection& db, const QString& table, const QString& field,
                                   const QString& keyField, const QList<int>& propertyIDs);

// The message of a refused ID change.
QString ChangePropertyIDRefusal(int newID);
