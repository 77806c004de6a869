/*
 * Runs contact tests on a real database with dialogs that answer at once from lambdas and stored
 * values. SetUp installs the scripted dialogs and keeps the ones they replace; TearDown puts those
 * back. A test sets its answers through the dialogs pointer, calls the contacts module, and then
 * reads from the same object what the module passed in. The other helpers prepare rows and
 * pictures by direct SQL or file writes, and read back rows, grid order and the trash.
 */
#pragma once
// A real data location with the data modules, and contact dialogs that
// answer from a script.

#include "ContactDialogs.h"
#include "EnquiryFixture.h"
#include "Transaction.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <functional>

struct ScriptedContactDialogs : ContactDialogs {
    std::function<bool(TDataModuleContacts&)> contactDialog = [](TDataModuleContacts&) { return true; };
    std::function<bool(TDataModuleContacts&)> companyDialog = [](TDataModuleContacts&) { return true; };
    PickResult contactPick, companyPick;
    std::function<bool(QStringList&)> emailChoice = [](QStringList&) { return true; };
    QString saveAnswer;
    // What the module passed in.
    int contactDialogs = 0, companyDialogs = 0, emailDialogs = 0;
    // Both pickers write pickCurrentID, but only selectContact writes pickType, so after a company
    // pick pickType still holds the value of an earlier contact pick.
    int pickCurrentID = 0, pickType = -1;
    QStringList emailOffered;
    QString saveCaption, saveFilter, saveFileName;

    bool showContactDetails(TDataModuleContacts& m) override
    {
        ++contactDialogs;
        return contactDialog(m);
    }
    bool showCompanyDetails(TDataModuleContacts& m) override
    {
        ++companyDialogs;
        return companyDialog(m);
    }
    PickResult selectContact(TDataModuleContacts&, int currentID, int contactType) override
    {
        pickCurrentID = currentID;
        pickType = contactType;
        return contactPick;
    }
    PickResult selectCompany(TDataModuleContacts&, int currentID) override
    {
        pickCurrentID = currentID;
        return companyPick;
    }
    bool selectEmailAddresses(QStringList& addresses) override
    {
        ++emailDialogs;
        // Copied before the script runs, because the script may change the list in place.
        emailOffered = addresses;
        return emailChoice(addresses);
    }
    QString savePictureFileName(const QString& caption, const QString& filter, const QString& fileName) override
    {
        saveCaption = caption;
        saveFilter = filter;
        saveFileName = fileName;
        return saveAnswer;
    }
};

struct ContactsFixture : EnquiryFixture {
    // Not an owner: the object is handed to setContactDialogs, so use this pointer only until
    // TearDown.
    ScriptedContactDialogs* dialogs = nullptr;
    std::unique_ptr<ContactDialogs> previousDialogs;

    void SetUp() override
    {
        EnquiryFixture::SetUp();
        // Tests change settings such as ContactsDisplayMode and may leave them changed, so each
        // test starts from these values.
        ContactsDisplayMode = 0;
        ContactNameOrder = 2;
        DearNameStyle = 2;
        DBImageResize = 0;
        auto d = std::make_unique<ScriptedContactDialogs>();
        // Taken before the move, which leaves d empty.
        dialogs = d.get();
        previousDialogs = setContactDialogs(std::move(d));
    }
    void TearDown() override { setContactDialogs(std::move(previousDialogs)); }

    DbConnection& db() { return dm.DatabaseProperties(); }
    QString photoFolder() { return dm.ContactImagesFolder(); }
    // A real picture file of the given size.
    QString makePicture(const QString& path, int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // EXPECT, not ASSERT: a failing ASSERT returns without a value, which does not compile in
        // a function that returns QString.
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }
    // Stores the text as given, so a test can put a path such as "../missing.png" in the row.
    void setPhoto(int contactID, const QString& stored)
    {
        dm.ExecSQL(QStringLiteral("UPDATE Contacts SET ContactPhotoFileName = :P WHERE ContactID = :ID"),
                   {{QStringLiteral("P"), stored}, {QStringLiteral("ID"), contactID}});
    }
    QString photoOf(int contactID)
    {
        return dm.GetSQLStringValue(QStringLiteral("SELECT ContactPhotoFileName FROM Contacts WHERE ContactID = :ID"),
                                    {{QStringLiteral("ID"), contactID}});
    }
    // The name is a wildcard filter, and nothing here empties the trash. Give each test a file
    // name of its own, or a file trashed earlier can make the check pass.
    static bool inTrash(const QString& name)
    {
        QDirIterator it(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")), {name}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (it.next().contains(QStringLiteral("/Trash/")))
                return true;
        return false;
    }
    QList<int> ids(const QString& sql, const SqlParams& p = {})
    {
        QList<int> out;
        for (const QVariantList& row : db().select(sql, p).rows)
            out << row.value(0).toInt();
        return out;
    }
    QList<int> gridIDs()
    {
        QList<int> out;
        Dataset* q = contacts.QueryContactGrid;
        for (int r = 0; r < q->rowCount(); ++r)
            out << q->value(r, q->fieldIndex(QStringLiteral("ContactID"))).toInt();
        return out;
    }
    // assignments is pasted in as SQL, for example "CompanyID = 1, IsCustomer = 1"; only the ID is
    // bound.
    void setFlags(int id, const QString& assignments)
    {
        dm.ExecSQL(QStringLiteral("UPDATE Contacts SET %1 WHERE ContactID = :ID").arg(assignments), {{QStringLiteral("ID"), id}});
    }
};
