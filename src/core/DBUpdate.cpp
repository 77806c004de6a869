/*
 * Upgrades the property database table by table and keeps the version stamp of a print templates
 * folder. UpdateDatabase visits the tables in a fixed order, passes over those a SchemaSnapshot
 * proves current, makes certain missing ones and sends the rest through runStep, one version at a
 * time. Each step joins what the schema says about that version (columns and indexes) with the
 * CustomStep registered for the same table and version. TableVersions is the shared state: a step
 * begins by reading it and ends by writing it, so an interrupted upgrade resumes where it stopped.
 * The hooks have to be in place before the upgrade runs, since steps call them for labels, mail
 * addresses, logos and salutations.
 */
#include "DBUpdate.h"

#include "DBUtils.h"
#include "DbSchema.h"
#include "DtaMod.h"
#include "IniFile.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "SettingsStore.h"
#include "Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <limits>
#include <set>

namespace {

using Action = std::function<void(DbConnection&)>;

// Hand-written part of one version step. Either action may be empty, and runStep tests each before
// calling it. Work that must save or move old data goes into before; work that fills columns added
// by the step goes into after.
struct CustomStep {
    Action before;   // before the step's columns are added
    Action after;    // after them, before the version is written
};

const char* const ResponseLetterName = "Letters\\Response Letter (A4 Paper).rtm";

// Does nothing when the old column is gone or the new name is already taken, so a table that has
// the new form passes unchanged. The names are pasted into the SQL because SQLite cannot bind
// identifiers; pass only fixed names here.
void renameColumn(DbConnection& db, const QString& table, const QString& from, const QString& to)
{
    if (db.hasColumn(table, from) && !db.hasColumn(table, to))
        db.exec(QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(table, from, to));
}

// An absent column is no error, so a step can list columns that some databases never had.
void dropColumn(DbConnection& db, const QString& table, const QString& column)
{
    if (db.hasColumn(table, column))
        db.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column));
}

// The street of older versions was a short text column: it becomes a memo.
void streetToMemo(DbConnection& db, const QString& table, const QString& street, const QString& oldStreet)
{
    // Moving the old column aside frees its name. Without that, runStep would find the name in use
    // and skip adding the column with its new definition.
    renameColumn(db, table, street, oldStreet);
}
// Second half of the street change, to be run once the new column exists. The old column is
// dropped only after its values are copied; when there is no old column, nothing is copied and the
// new one keeps what it has.
void copyOldStreet(DbConnection& db, const QString& table, const QString& street, const QString& oldStreet)
{
    if (db.hasColumn(table, oldStreet)) {
        CopyColumn(db, table, oldStreet, street);
        dropColumn(db, table, oldStreet);
    }
}

// Text that step 502 stores for the agency. The $...$ markers are stored as they stand, and lines
// end in CR LF.
QString defaultAttachmentMessage()
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("Dear $VornCustomerDearName$,") + crlf + crlf
        + QStringLiteral("In response to your enquiry, I believe the properties in the attachment might interest you. If you "
                         "would like to arrange an appointment to view or to receive further information, do not hesitate "
                         "to get in touch.")
        + crlf + crlf + QStringLiteral("Best Regards,") + crlf + crlf
        + QStringLiteral("$VornAgentFirstName$ $VornAgentLastName$") + crlf + QStringLiteral("Website: http://www.") + crlf
        + QStringLiteral("Phone:") + crlf + QStringLiteral("Fax:") + crlf + QStringLiteral("Email:");
}

// Moves the logo from a file on disk into the Agency row itself. A row whose name is empty or
// whose file cannot be opened stays as it was, and the step still succeeds.
void logoHandOver(DbConnection& db)
{
    const auto& hooks = databaseUpgradeHooks();
    const SqlRows rows = db.select(QStringLiteral("SELECT AgencyID, LogoFileName FROM Agency"));
    for (const QVariantList& row : rows.rows) {
        QString name = row[1].toString();
        if (name.isEmpty())
            continue;
        // A stored path may come from another machine, so its file name alone is tried in the
        // Agency folder. Backslashes are turned first because QFileInfo splits on them only on
        // Windows: "C:\Logos\a.png" becomes "Agency/a.png" below systemImagesFolder, which must
        // end in a slash.
        if (!QFileInfo::exists(name) && !hooks.systemImagesFolder.isEmpty())
            name = hooks.systemImagesFolder + QStringLiteral("Agency/") + QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        QFile f(name);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            continue;
        // The extension survives the change of name: "a.png" is stored as agencyLogoTempName plus
        // ".png", and a file without an extension gets the bare name.
        const QString suffix = QFileInfo(name).suffix();
        db.exec(QStringLiteral("UPDATE Agency SET LogoFileName = :Name, LogoImageFile = :Bytes WHERE AgencyID = :ID"),
                {{QStringLiteral("Name"), hooks.agencyLogoTempName + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)},
                 {QStringLiteral("Bytes"), f.readAll()},
                 {QStringLiteral("ID"), row[0]}});
    }
}

// Builds the table of hand-written steps, keyed by table name and version. Registering a version
// here is enough to make stepVersions include it, even when no column or index changes then. A
// second entry under the same key would replace the first, so put all work for one table and
// version into one entry.
QMap<QPair<QString, int>, CustomStep> customSteps()
{
    QMap<QPair<QString, int>, CustomStep> s;
    auto add = [&](const char* table, int v, Action before, Action after) {
        s.insert({QString::fromLatin1(table), v}, CustomStep{std::move(before), std::move(after)});
    };
    const QString P = QStringLiteral("Properties");
    add("Properties", 117,
        [P](DbConnection& db) {
            // Renaming a column in SQLite carries its indexes along under their old names, so this
            // index is removed before StatusStateID is renamed.
            db.exec(QStringLiteral("DROP INDEX IF EXISTS StatusStateID"));
            renameColumn(db, P, QStringLiteral("TypeID"), QStringLiteral("PropertyTypeID"));
            renameColumn(db, P, QStringLiteral("StatusStateID"), QStringLiteral("PropertyStatusID"));
        },
        [P](DbConnection& db) { copyOldStreet(db, P, QStringLiteral("Street"), QStringLiteral("Address")); });
    add("Properties", 118, [P](DbConnection& db) { renameColumn(db, P, QStringLiteral("Advertise"), QStringLiteral("Promote")); }, {});
    add("Properties", 122, [P](DbConnection& db) { dropColumn(db, P, QStringLiteral("InvoiceToVendor")); }, {});
    add("Properties", 124, [P](DbConnection& db) {
        dropColumn(db, P, QStringLiteral("Outdoors"));
        dropColumn(db, P, QStringLiteral("InclusionNotes"));
    }, {});
    add("Properties", 128, [P](DbConnection& db) { dropColumn(db, P, QStringLiteral("Description2")); }, {});
    // Inserts a row without looking for an existing one. Only the version check in runStep keeps
    // it from being added twice.
    add("PropertyEventTypes", 460, {}, [](DbConnection& db) {
        db.exec(QStringLiteral("INSERT INTO PropertyEventTypes (PropertyEventType) VALUES (:Name)"),
                {{QStringLiteral("Name"), QStringLiteral("Open house")}});
    });
    add("Contacts", 117,
        [](DbConnection& db) { streetToMemo(db, QStringLiteral("Contacts"), QStringLiteral("HomeStreet"), QStringLiteral("OldHomeStreet")); },
        [](DbConnection& db) { copyOldStreet(db, QStringLiteral("Contacts"), QStringLiteral("HomeStreet"), QStringLiteral("OldHomeStreet")); });
    add("Contacts", 123,
        [](DbConnection& db) { renameColumn(db, QStringLiteral("Contacts"), QStringLiteral("ParterMobile"), QStringLiteral("PartnerMobile")); }, {});
    // RecomputeDearNames swallows its own failures, so this step is stamped as done even if the
    // salutations could not be set.
    add("Contacts", 240, {}, [](DbConnection& db) { RecomputeDearNames(db); });
    add("Companies", 117,
        [](DbConnection& db) { streetToMemo(db, QStringLiteral("Companies"), QStringLiteral("CompanyStreet"), QStringLiteral("OldCompanyStreet")); },
        [](DbConnection& db) { copyOldStreet(db, QStringLiteral("Companies"), QStringLiteral("CompanyStreet"), QStringLiteral("OldCompanyStreet")); });
    // The rename comes before the step's columns are added, so the old values live on under Name
    // instead of beside a new, empty column.
    add("DefaultTemplates", 530,
        [](DbConnection& db) { renameColumn(db, QStringLiteral("DefaultTemplates"), QStringLiteral("Properties"), QStringLiteral("Name")); },
        [](DbConnection& db) {
            // The order matters: the update gives all existing rows TypeID 1, and the response
            // letter is inserted afterwards so that it keeps its 2.
            db.exec(QStringLiteral("UPDATE DefaultTemplates SET TypeID = 1"));
            db.exec(QStringLiteral("INSERT INTO DefaultTemplates (Name, TypeID) VALUES (:Name, 2)"),
                    {{QStringLiteral("Name"), QLatin1String(ResponseLetterName)}});
        });
    add("Agency", 200, [](DbConnection& db) { dropColumn(db, QStringLiteral("Agency"), QStringLiteral("AgencyVAT")); }, {});
    // Reads the old mail columns and hands them to the hook. Without a hook, or when the sender
    // column is absent, there is nothing to hand over and the step goes on. Only the first Agency
    // row is used.
    add("Agency", 500, [](DbConnection& db) {
        const auto& hooks = databaseUpgradeHooks();
        if (!hooks.emailHandOver || !db.hasColumn(QStringLiteral("Agency"), QStringLiteral("EmailEnquiryFromAddress")))
            return;
        const SqlRows r = db.select(QStringLiteral("SELECT EmailEnquiryFromAddress, EmailEnquiryBccAddress FROM Agency"));
        if (!r.isEmpty())
            hooks.emailHandOver(r.rows[0][0].toString(), r.rows[0][1].toString());
    }, {});
    // Sets the text in all Agency rows, so it belongs after the columns of this version are in
    // place.
    add("Agency", 502, {}, [](DbConnection& db) {
        db.exec(QStringLiteral("UPDATE Agency SET EmailEnquiryAttachmentMessage = :Text"),
                {{QStringLiteral("Text"), defaultAttachmentMessage()}});
    });
    add("Agency", 530, {}, logoHandOver);
    // UnitToSI is the factor to square metres: 2 ha are 2 * 10000 = 20000 m2. SmallUnit is 0 here
    // and 1 for the m2 and sq ft rows that createMissingTable inserts.
    add("UnitArea", 321, {}, [](DbConnection& db) {
        db.exec(QStringLiteral("INSERT INTO UnitArea (UnitName, UnitToSI, SmallUnit) VALUES ('ha', 10000, 0), ('acres', 4046.8564224, 0)"));
    });
    return s;
}

// Tables the program makes when they are missing: version and first rows.
void createMissingTable(DbConnection& db, const TableDef& def)
{
    // Normally a new table is made in its current form and needs no further steps. UnitArea is
    // made as of 320 instead, so UpdateDatabase then runs step 321 on it and ha and acres are
    // inserted in one place only.
    int version = def.version;
    if (def.name == QLatin1String("UnitArea"))
        version = 320;   // the 321 step adds the large units
    for (const QString& statement : def.ddl(version))
        db.exec(statement);
    // First rows for the tables that are of no use when empty. The first price type is
    // deliberately an empty name, and the rows go in as listed.
    if (def.name == QLatin1String("PriceTypes")) {
        for (const char* name : {"", "Offers Above", "Offers At", "Price Region", "Price On Application", "Price Negotiable",
                                 "Price", "Rent", "Rent (Monthly)", "Rent (Quarterly)", "Rent (Yearly)"})
            db.exec(QStringLiteral("INSERT INTO PriceTypes (PriceType) VALUES (:Name)"), {{QStringLiteral("Name"), QString::fromLatin1(name)}});
    } else if (def.name == QLatin1String("UnitArea")) {
        db.exec(QStringLiteral("INSERT INTO UnitArea (UnitName, UnitToSI, SmallUnit) VALUES ('m2', 1, 1), ('sq ft', 0.09290304, 1)"));
    } else if (def.name == QLatin1String("CustomFields")) {
        // Makes 10 + 2 + 2 + 2 = 16 rows. The ID is the lower-case form with a number, such as
        // "customstring3"; valueName, here "CustomLabel3", is the key under which the hook looks
        // for a label the user once gave.
        struct Field { QString id, valueName, label; };
        QList<Field> fields;
        for (int i = 1; i <= 10; ++i)
            fields << Field{QStringLiteral("customstring%1").arg(i), QStringLiteral("CustomLabel%1").arg(i), QStringLiteral("Custom %1").arg(i)};
        for (int i = 1; i <= 2; ++i)
            fields << Field{QStringLiteral("custommemo%1").arg(i), QStringLiteral("CustomMemoLabel%1").arg(i), QStringLiteral("Custom memo %1").arg(i)};
        for (int i = 1; i <= 2; ++i)
            fields << Field{QStringLiteral("customdate%1").arg(i), QStringLiteral("CustomDateLabel%1").arg(i), QStringLiteral("Custom date %1").arg(i)};
        for (int i = 1; i <= 2; ++i)
            fields << Field{QStringLiteral("customnumber%1").arg(i), QStringLiteral("CustomNumberLabel%1").arg(i), QStringLiteral("Custom number %1").arg(i)};
        const auto& hooks = databaseUpgradeHooks();
        for (const Field& f : fields) {
            // The user's old label wins; without a hook or a stored label the field gets its
            // default, such as "Custom 3".
            QString label = hooks.oldCustomLabel ? hooks.oldCustomLabel(f.valueName) : QString();
            if (label.isEmpty())
                label = f.label;
            db.exec(QStringLiteral("INSERT INTO CustomFields (ID, Label) VALUES (:ID, :Label)"),
                    {{QStringLiteral("ID"), f.id}, {QStringLiteral("Label"), label}});
        }
    }
    // The version is written in the caller's transaction, so no other copy sees the table without
    // its version or first rows.
    SetTableUserMajorVersion(db, def.name, version);
}

// The versions a table passes through, oldest first.
QList<int> stepVersions(const TableDef& def, const QMap<QPair<QString, int>, CustomStep>& custom)
{
    // The set sorts the versions and removes duplicates. Columns since 117 and 124, a custom step
    // at 122 and a table version of 124 give 117, 122, 124. A since or until of 0 or less makes no
    // step.
    std::set<int> v;
    for (const auto& c : def.columns)
        if (c.since > 0)
            v.insert(c.since);
    for (const auto& i : def.indexes) {
        if (i.since > 0)
            v.insert(i.since);
        if (i.until > 0)
            v.insert(i.until);
    }
    for (auto it = custom.cbegin(); it != custom.cend(); ++it)
        if (it.key().first == def.name)
            v.insert(it.key().second);
    // The table's own version is added even when nothing changes at it, so that the last step
    // stamps the table as current.
    v.insert(def.version);
    return QList<int>(v.begin(), v.end());
}

// Brings one table to one version. The order is fixed: the before action, new columns, dropped
// indexes, new indexes, the after action, then the version. An exception on the way leaves through
// the Transaction without a commit.
void runStep(DbConnection& db, const TableDef& def, int version, const CustomStep* custom)
{
    Transaction t(db);
    const int v = GetTableUserMajorVersion(db, def.name);   // read again under the write lock
    // Another copy may have done this step while this one waited for the lock, and steps at or
    // below the table's version come by here too. A negative version is also left alone.
    if (v < 0 || v >= version) {
        t.commit();
        return;
    }
    if (custom && custom->before)
        custom->before(db);
    // A column may be there already, for instance because the before action renamed another one to
    // this name; adding it again would be an SQL error.
    for (const auto& c : def.columns)
        if (c.since == version && !db.hasColumn(def.name, c.name))
            db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(def.name, c.definition()));
    // Drops come before creates, so an index can be redefined under the same name: the old entry
    // ends at this version and the new one starts at it. The other way round, IF NOT EXISTS would
    // keep the old index and the drop would then remove it.
    for (const auto& i : def.indexes)
        if (i.until == version)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(i.name));
    for (const auto& i : def.indexes)
        if (i.since == version)
            db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(i.name, def.name, i.columns.join(QStringLiteral(", "))));
    if (custom && custom->after)
        custom->after(db);
    SetTableUserMajorVersion(db, def.name, version);
    t.commit();
}

// What sqlite_master and TableVersions held when the check began, read once
// so that the common case (every table present and current) costs two
// queries instead of several per table. Only a plain "present and current"
// is answered from it; anything else takes the per-table path, which reads
// the database again.
class SchemaSnapshot {
public:
    // A failed read is not an error here. The snapshot is emptied and read_ stays false, so
    // hasTable and isCurrent answer no and the caller asks the database itself.
    explicit SchemaSnapshot(DbConnection& db)
    {
        try {
            for (const QString& name : db.tables())
                tables_.insert(name.toLower());   // the same folding as the connection's LOWER
            // Without TableVersions there is nothing to compare, and read_ stays false.
            if (!tables_.contains(QString::fromLatin1(TableVersionsTable).toLower()))
                return;
            bool plain = true;   // a name stored as anything but text compares in ways not copied here
            db.forEachRow(QStringLiteral("SELECT TableName, UserMajorVersion FROM TableVersions"), {},
                          [&](const QVariantList& row) {
                              if (row[0].typeId() != QMetaType::QString)
                                  plain = false;
                              else
                                  versions_[row[0].toString().toLower()].append(row[1]);
                          });
            // Set last, once both queries have succeeded and all names were text; until then no
            // answer is given from the snapshot.
            read_ = plain;
        } catch (const std::exception&) {
            tables_.clear();
            versions_.clear();
        }
    }
    // False can mean "absent" or "not known", so a caller must ask the database before treating
    // the table as missing.
    bool hasTable(const QString& name) const { return read_ && tables_.contains(name.toLower()); }
    // True only when the table exists with exactly one whole-number version
    // row at or above version.
    bool isCurrent(const QString& name, int version) const
    {
        if (!hasTable(name))
            return false;
        const auto it = versions_.constFind(name.toLower());
        // Names differing only in case fall together under one key. Two such rows give a list of
        // two, which is ambiguous and goes to the per-table path.
        if (it == versions_.cend() || it->size() != 1)
            return false;
        const QVariant& v = it->first();
        // SQLite stores a value of another type in an INTEGER column when it cannot convert it.
        // Such a value does not count as a version here.
        if (v.typeId() != QMetaType::LongLong)
            return false;
        const qint64 n = v.toLongLong();
        return n >= version && n <= std::numeric_limits<int>::max();
    }

private:
    bool read_ = false;
    QSet<QString> tables_;
    QHash<QString, QVariantList> versions_;
};

// Tables in the order the upgrade visits them; the rest follow in schema order.
const char* const UpgradeOrder[] = {"Properties", "PropertyEvents", "PropertyEventTypes", "ConnectedUsers", "Contacts",
                                    "Companies", "CustomFields", "DefaultTemplates", "Agency", "PriceTypes",
                                    "PropertyDefaults", "PropertyTypes", "Emails", "Enquiries", "UnitArea", "SearchQueries"};

} // namespace

// The defaults are set once, at the first call; later calls return the same object, so changes to
// it last. composeDearName and systemImagesFolder start empty and have to be filled before
// UpdateDatabase runs if their steps are to have an effect.
DatabaseUpgradeHooks& databaseUpgradeHooks()
{
    static DatabaseUpgradeHooks hooks = [] {
        DatabaseUpgradeHooks h;
        h.oldCustomLabel = [](const QString& valueName) {
            auto settings = OpenUserSettings();
            return settings->value(QStringLiteral("GUI/") + valueName).toString();
        };
        h.emailHandOver = [](const QString& from, const QString& bcc) {
            auto settings = OpenUserSettings();
            settings->setValue(QStringLiteral("Email/SMTPFromAddress"), from);
            settings->setValue(QStringLiteral("Email/SMTPBccAddress"), bcc);
            // The send method is switched only for users who already have an SMTP server set; for
            // the others the addresses are kept and the method stays as it is.
            if (!settings->value(QStringLiteral("Email/SMTPServer")).toString().isEmpty())
                settings->setValue(QStringLiteral("Email/EmailSendMethod"), 1);
            SyncSettings(*settings);
        };
        return h;
    }();
    return hooks;
}

// Works inside a savepoint because step 240 calls it within a transaction, where SQLite refuses a
// second BEGIN. Without a composeDearName hook it returns at once and changes nothing.
void RecomputeDearNames(DbConnection& db)
{
    const auto& compose = databaseUpgradeHooks().composeDearName;
    if (!compose)
        return;
    db.exec(QStringLiteral("SAVEPOINT RecomputeDearNames"));
    try {
        const SqlRows rows = db.select(QStringLiteral(
            "SELECT ContactID, Title, FirstName, MiddleName, LastName, PartnerFirstName FROM Contacts"));
        for (const QVariantList& r : rows.rows)
            db.exec(QStringLiteral("UPDATE Contacts SET DearName = :Dear WHERE ContactID = :ID"),
                    {{QStringLiteral("Dear"), compose(r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(), r[5].toString())},
                     {QStringLiteral("ID"), r[0]}});
        db.exec(QStringLiteral("RELEASE SAVEPOINT RecomputeDearNames"));
    } catch (const std::exception&) {
        // ROLLBACK TO undoes the updates but leaves the savepoint open, so the RELEASE after it is
        // needed too. The exception ends here, and the caller's transaction can go on.
        db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT RecomputeDearNames"));
        db.exec(QStringLiteral("RELEASE SAVEPOINT RecomputeDearNames"));
    }
}

// Steps are committed one by one, so a failure keeps those already done. A table at 117 whose step
// 124 fails after 122 succeeded stays at 122, and the next run starts with 124.
bool UpdateDatabase(DbConnection& db)
{
    const auto custom = customSteps();
    QList<const TableDef*> order;
    for (const char* name : UpgradeOrder)
        order << FindSchemaTable(QLatin1String(name));
    // Adds the tables that UpgradeOrder does not name. The test compares addresses, so
    // FindSchemaTable must return pointers into the same list that PropertyDatabaseSchema returns.
    for (const auto& t : PropertyDatabaseSchema())
        if (!order.contains(&t))
            order << &t;
    try {
        const SchemaSnapshot snapshot(db);
        // The snapshot may say no just because it could not be read, so the database is asked as
        // well. IF NOT EXISTS covers another copy making the table in between.
        if (!snapshot.hasTable(QLatin1String(TableVersionsTable)) && !db.hasTable(QLatin1String(TableVersionsTable)))
            db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS TableVersions (TableName VARCHAR(50) PRIMARY KEY, "
                                   "UserMajorVersion INTEGER NOT NULL)"));
        for (const TableDef* def : std::as_const(order)) {
            if (snapshot.isCurrent(def->name, def->version))
                continue;
            if (!db.hasTable(def->name)) {
                // Other missing tables are not made here; they fail the test below and are skipped
                // without a message.
                if (def->createdWhenMissing || def->name == QLatin1String("DatabaseLock")) {
                    Transaction t(db);
                    // Asked again inside the transaction, since another copy may have made the
                    // table and its first rows in the meantime.
                    if (!db.hasTable(def->name))
                        createMissingTable(db, *def);
                    t.commit();
                }
                if (!db.hasTable(def->name))
                    continue;
            }
            if (GetTableUserMajorVersion(db, def->name) >= def->version)
                continue;
            for (int version : stepVersions(*def, custom)) {
                const auto it = custom.constFind({def->name, version});
                runStep(db, *def, version, it == custom.cend() ? nullptr : &*it);
            }
        }
    } catch (const VornException& e) {
        // VornException brings a class name of its own for the message; other exceptions are shown
        // under the plain name "Exception" by the next handler.
        ShowError(QStringLiteral("Cannot update database.\nException %1: %2").arg(e.className(), e.message()));
        return false;
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Cannot update database.\nException Exception: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

bool UpdateDatabase(TDataMod& dataMod) { return UpdateDatabase(dataMod.DatabaseProperties()); }

namespace {
// The order must match the parts arrays in ReadVersionIni and WriteVersionIni, which pair keys and
// numbers by position.
const char* const VersionKeys[] = {"VornMajorVersion", "VornMinorVersion", "VornRelease", "VornBuild"};
QString versionIniName(const QString& folder) { return QDir(folder).filePath(QStringLiteral("version.ini")); }
} // namespace

TFileVersion ReadVersionIni(const QString& folder)
{
    TFileVersion v;
    IniFile ini(versionIniName(folder));
    qint32* parts[] = {&v.Major, &v.Minor, &v.Release, &v.Build};
    for (int i = 0; i < 4; ++i)
        *parts[i] = ini.readString(QStringLiteral("Version"), QLatin1String(VersionKeys[i])).toInt();
    return v;
}

void WriteVersionIni(const QString& folder)
{
    TFileVersion v;
    GetFileVersionNumbers(QCoreApplication::applicationFilePath(), v);
    IniFile ini;
    const qint32 parts[] = {v.Major, v.Minor, v.Release, v.Build};
    for (int i = 0; i < 4; ++i)
        ini.writeString(QStringLiteral("Version"), QLatin1String(VersionKeys[i]), QString::number(parts[i]));
    ini.save(versionIniName(folder));
}

// The stamp is written only when InstallNewPrintTemplates reports success; otherwise the folder
// keeps its old version and the next call tries again. A folder stamped by the same or a newer
// program is left alone.
void CheckTemplatesFolderVersion(TDataMod& dataMod, const QString& folder)
{
    TFileVersion program;
    GetFileVersionNumbers(QCoreApplication::applicationFilePath(), program);
    if (CompareVersions(ReadVersionIni(folder), program) < 0 && dataMod.InstallNewPrintTemplates(folder))
        WriteVersionIni(folder);
}
