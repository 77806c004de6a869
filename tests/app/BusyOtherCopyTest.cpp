// Two copies on one data location while one of them does heavy work: the
// other copy's user keeps working, and is never told that a table is locked.
#include "ProgramFixture.h"

#include "DbConnection.h"
#include "DtaMod.h"
#include "DtaModProperties.h"
#include "DtaModuleContacts.h"
#include "FrmCreateNewProperty.h"
#include "FrmMain.h"
#include "ContactImport.h"
#include "ImportContactsText.h"
#include "TestChild.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QRadioButton>
#include <QThread>

namespace {

// The copy that imports: this test binary again, running only
// BusyCopy.ImportsContacts with these variables set.
const char* const ImportLocation = "VORN_TEST_IMPORT_LOCATION";
const char* const ImportFile = "VORN_TEST_IMPORT_FILE";

// The words of every lock and busy message a user could be shown.
const QStringList LockWords{QStringLiteral("locked"), QStringLiteral("busy"), QStringLiteral("try again")};

struct BusyOtherCopy : ProgramFixture {};

} // namespace

// The other copy: the text-file import wizard's own engine on the given data
// location, four columns mapped, every line imported. It says when it starts
// (the file "importing" in the location) and when it is done ("imported").
TEST(BusyCopy, ImportsContacts)
{
    const QString location = qEnvironmentVariable(ImportLocation);
    if (location.isEmpty())
        GTEST_SKIP() << "runs as the copy that BusyOtherCopy.AddsPropertiesWhileTheOtherImportsContacts starts";
    ScopedScriptedPrompts prompts;
    TDataMod dm;
    TDataModProperties properties;
    TDataModuleContacts contacts;
    dm.DataModuleCreate(location);
    ASSERT_TRUE(dm.Connected());
    properties.attachDataMod(&dm);
    contacts.attachDataMod(&dm);
    TImportContactsText wizard(contacts);
    wizard.ReadHeader(qEnvironmentVariable(ImportFile), TImportContactsText::delimiterFor(TImportContactsText::DelimiterComma, {}));
    const char* columns[] = {"FirstName", "LastName", "HomeCity", "HomeEmail"};
    for (int i = 0; i < 4; ++i)
        wizard.fields.setMapping(i, QLatin1String(columns[i]));
    wizard.BuildPreview();
    ASSERT_TRUE(QFile(location + QStringLiteral("importing")).open(QIODevice::WriteOnly));
    const int imported = wizard.DoImport();
    EXPECT_EQ(imported, wizard.preview.rowCount());
    ASSERT_EQ(prompts->texts().size(), 1) << prompts->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts->texts().first().startsWith(QStringLiteral("Importing contacts ready."))) << prompts->texts().first().toStdString();
    ASSERT_TRUE(QFile(location + QStringLiteral("imported")).open(QIODevice::WriteOnly));
}

// While another copy imports a large contact file, this copy adds
// properties through its Create command and reads its contacts grid again
// and again: each command gets its turn between two of the import's batches,
// no lock question reaches the user, and both copies' data is all there.
TEST_F(BusyOtherCopy, AddsPropertiesWhileTheOtherImportsContacts)
{
    const int rows = 100000;
    const QString file = TestEnv::makeTempDir() + QStringLiteral("/contacts.csv");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text = "First Name,Surname,Town,E-mail\r\n";
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("Nell%1,Quarrie%2,Town%3,nell%1@quarrie.example\r\n").arg(i).arg(i % 977).arg(i % 31).toUtf8();
        f.write(text);
    }
    const qint64 contactsBefore = count(QStringLiteral("SELECT COUNT(*) FROM Contacts"));
    const qint64 propertiesBefore = count(QStringLiteral("SELECT COUNT(*) FROM Properties"));
    FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    // Each of this copy's statements waits for the other copy's lock at most
    // as long as three of its batches: far shorter than the whole import.
    DataMod->DatabaseProperties().setBusyWait(3 * ContactImportRun::BatchMs);

    TestChild::Running other({.test = QStringLiteral("BusyCopy.ImportsContacts"),
                              .environment = {{ImportLocation, agency.location}, {ImportFile, file}},
                              .channels = QProcess::ForwardedChannels,
                              .timeoutMs = 120000});
    ASSERT_TRUE(other.started());
    const QString importing = agency.location + QStringLiteral("importing");
    const QString imported = agency.location + QStringLiteral("imported");
    while (!QFile::exists(importing) && other.running())
        QThread::msleep(5);
    ASSERT_TRUE(QFile::exists(importing));

    int tried = 0, created = 0;
    QStringList told;
    while (!QFile::exists(imported) && other.running()) {
        ModalAnswerer answerer;
        answerer.answer = [](QWidget* modal, bool) {
            if (auto* form = qobject_cast<TFormCreateNewProperty*>(modal))
                form->RadioBlank->setChecked(true);
            return false;
        };
        prompts->clear();
        const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Properties"));
        ++tried;
        FormMain->action(QStringLiteral("ActionCreateNewProperty"))->trigger();
        QCoreApplication::processEvents();
        if (count(QStringLiteral("SELECT COUNT(*) FROM Properties")) == before + 1)
            ++created;
        DataModuleContacts->RefreshContactGrid();
        for (const auto& s : prompts->seen)
            told << s.text;
        FormMain->action(QStringLiteral("ActionViewContacts"))->trigger();
    }
    const TestChild::Result ended = other.finish();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(ended.exitCode, 0);
    ASSERT_TRUE(QFile::exists(imported)) << "the import ran to its end";

    for (const QString& text : told)
        for (const QString& word : LockWords)
            EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive)) << text.toStdString();
    ASSERT_GT(tried, 0);
    EXPECT_EQ(created, tried) << "every property this copy added during the import is there";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Properties")), propertiesBefore + created);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts")), contactsBefore + rows);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Contacts WHERE LastName = 'Quarrie976'")), rows / 977);
    EXPECT_EQ(IntegrityCheck(databaseFile()), QStringLiteral("ok"));
}
