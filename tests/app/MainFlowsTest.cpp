// The main flows of an office day, end to end through the windows of the
// program as main() starts it, on the sample agency: each step is a command
// of a window or a button of a dialog, so a command wired to the wrong hook
// fails here.
#include "ProgramFixture.h"

#include "../printing/PrintingTestSupport.h"
#include "DataGrid.h"
#include "DbConnection.h"
#include "ContactPickerForm.h"
#include "DtaModProperties.h"
#include "FrmBackup.h"
#include "FrmCreateNewProperty.h"
#include "FrmEnquiries.h"
#include "FrmEnquiryResponse.h"
#include "FrmMain.h"
#include "FrmNewEquiryWizard.h"
#include "FrmNewEvent.h"
#include "FrmPropertiesRecordView.h"
#include "FrmPublish.h"
#include "FrmRestore.h"
#include "FrmSearch.h"
#include "FrmWeb.h"
#include "FrmWebPublishOptions.h"
#include "Globals.h"
#include "ServerFileList.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <map>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }
// A caption without its keyboard mark.
QString plain(QString caption) { return caption.remove(QLatin1Char('&')); }

struct MainFlows : ProgramFixture {
    QString work;

    void SetUp() override
    {
        ProgramFixture::SetUp();
        work = TestEnv::makeTempDir();
    }

    // A camera's photograph: a real JPEG file.
    QString photograph(const QString& name, QColor colour)
    {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(colour);
        QPainter(&image).fillRect(80, 60, 300, 200, Qt::white);
        const QString file = work + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(file, "JPEG", 85));
        return file;
    }

    // Does what a user does (a command, a button) while the dialogs it opens
    // are answered by answer (else accepted); the warnings and errors shown
    // must be among expected.
    void answered(const QString& what, const std::function<void()>& act, const std::function<bool(QWidget*)>& answer,
                  const QStringList& expected)
    {
        prompts->seen.clear();
        ModalAnswerer answerer;
        answerer.answer = [&](QWidget* modal, bool) { return answer && answer(modal); };
        act();
        QCoreApplication::processEvents();
        EXPECT_TRUE(answerer.problems.isEmpty()) << what.toStdString() << ": " << answerer.problems.join(QLatin1Char('\n')).toStdString();
        const QStringList unexpected = prompts->unexpected(expected);
        EXPECT_TRUE(unexpected.isEmpty()) << what.toStdString() << ": " << unexpected.join(QLatin1Char('\n')).toStdString();
    }
    // A command of a window's menus.
    void run(QWidget* window, const QString& path, const std::function<bool(QWidget*)>& answer,
             const QStringList& expected = {})
    {
        QAction* action = MenuAction(window, path);
        ASSERT_TRUE(action) << path.toStdString();
        ASSERT_TRUE(action->isEnabled()) << path.toStdString();
        answered(path, [action] { action->trigger(); }, answer, expected);
    }
    void click(QPushButton* button, const std::function<bool(QWidget*)>& answer)
    {
        ASSERT_TRUE(button && button->isEnabled());
        answered(plain(button->text()), [button] { button->click(); }, answer, {});
    }
    // Types into a field as a user does, replacing what it held.
    static void type(QWidget* field, const QString& text)
    {
        ASSERT_TRUE(field);
        if (auto* line = qobject_cast<QLineEdit*>(field))
            line->selectAll();
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(field))
            memo->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    QString text(const QString& sql) const
    {
        DbConnection db(databaseFile());
        return db.value(sql).toString();
    }
};

} // namespace

// A new property with two photographs and a showing, found again with the
// search panel and printed as particulars to a PDF that names its address and price.
TEST_F(MainFlows, NewPropertyWithPhotographsAndAShowingIsFoundAndPrinted)
{
    const qint64 before = count(S("SELECT COUNT(*) FROM Properties"));
    run(FormMain, S("Property/Create..."), [](QWidget* modal) {
        if (auto* form = qobject_cast<TFormCreateNewProperty*>(modal))
            form->RadioBlank->setChecked(true);
        return false;
    });
    ASSERT_EQ(count(S("SELECT COUNT(*) FROM Properties")), before + 1);
    const int id = int(count(S("SELECT MAX(PropertyID) FROM Properties")));
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(view && view->isVisible());
    ASSERT_EQ(DataModProperties->currentPropertyID(), id);

    // The address and price, typed into the record view.
    view->setActiveTab(0);
    type(view->findChild<QPlainTextEdit*>(S("Street")), S("17 Lantern Row"));
    type(view->findChild<QLineEdit*>(S("City")), S("Portwen"));
    type(view->findChild<QLineEdit*>(S("Price")), S("487650"));
    auto* promote = view->findChild<QCheckBox*>(S("Promote"));
    ASSERT_TRUE(promote);
    promote->click();
    ASSERT_TRUE(promote->isChecked());

    // Two photographs from the Images tab's New button, through the file dialog.
    view->setActiveTab(3);
    const QStringList photos = {photograph(S("front.jpg"), Qt::darkBlue), photograph(S("garden.jpg"), Qt::darkGreen)};
    click(view->button(S("ButtonNewImage")), [&](QWidget* modal) { return ChooseFiles(modal, photos); });
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM Images WHERE PropertyID = %1").arg(id)), 2);
    for (const QString& name : text(S("SELECT GROUP_CONCAT(ImageFileName, '|') FROM Images WHERE PropertyID = %1").arg(id)).split(QLatin1Char('|'))) {
        const QImage stored(DataMod->PropertyImagesFolder() + name);
        EXPECT_FALSE(stored.isNull()) << name.toStdString();
    }

    // A showing from the Events tab: the type in New Event, then its details.
    view->setActiveTab(6);
    QStringList dialogs;
    click(view->button(S("EventNew")), [&](QWidget* modal) {
        dialogs << QString::fromLatin1(modal->metaObject()->className());
        if (auto* form = qobject_cast<TFormNewEvent*>(modal))
            form->cxComboBoxEventTypes->setCurrentText(S("Showing"));
        return false;
    });
    EXPECT_EQ(dialogs, (QStringList{S("TFormNewEvent"), S("TFormEventDetails")}));
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM PropertyEvents e JOIN PropertyEventTypes t ON t.PropertyEventTypeID = "
                      "e.PropertyEventTypeID WHERE e.PropertyID = %1 AND t.PropertyEventType = 'Showing'").arg(id)), 1);

    // The search panel finds it by its price alone.
    if (!FormSearch || !FormSearch->isVisible())
        run(FormMain, S("View/Search"), {});
    ASSERT_TRUE(FormSearch && FormSearch->isVisible());
    FormSearch->ButtonClear->click();
    ASSERT_FALSE(FormSearch->CheckMinPrice->isChecked() || FormSearch->CheckMaxPrice->isChecked());
    FormSearch->CheckMinPrice->click();
    FormSearch->cxSpinEditMinPrice->setValue(487000);
    FormSearch->CheckMaxPrice->click();
    FormSearch->cxSpinEditMaxPrice->setValue(488000);
    FormSearch->ButtonSearch->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(DataModProperties->list()->rowCount(), 1);
    EXPECT_EQ(DataModProperties->currentPropertyID(), id);
    EXPECT_EQ(text(S("SELECT Street || '|' || City || '|' || CAST(Price AS INTEGER) || '|' || Promote FROM Properties "
                     "WHERE PropertyID = %1").arg(id)),
              S("17 Lantern Row|Portwen|487650|1"));

    // Its particulars, saved as a PDF through the print window and the save dialog.
    const QString pdf = work + S("/particulars.pdf");
    run(FormMain, S("Property/Save as pdf..."), [&](QWidget* modal) {
        return ChooseFiles(modal, {pdf}) || PrintReport(modal, S("Particulars (A4 Paper)"));
    });
    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    const QString printed = pdfText(pdf);
    EXPECT_TRUE(printed.contains(S("17 Lantern Row"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(S("487,650"))) << printed.toStdString();
    // With its first photograph.
    EXPECT_TRUE(pdfImageWidths(pdf).contains(640));
}

namespace {

// The PDF attachment of a message as received.
QByteArray PdfAttachment(const QByteArray& message)
{
    const qsizetype type = message.indexOf("application/pdf");
    if (type < 0)
        return {};
    const qsizetype body = message.indexOf("\r\n\r\n", type);
    const qsizetype end = message.indexOf("\r\n--", body);
    if (body < 0 || end < 0)
        return {};
    return QByteArray::fromBase64(message.mid(body + 4, end - body - 4));
}

} // namespace

// Two enquiries made with the wizard, of a new customer answered by e-mail and
// of a customer on file answered by letter: each matched, then answered.
TEST_F(MainFlows, NewEnquiriesAreMatchedAndAnsweredByEmailAndByLetter)
{
    run(FormMain, S("Tools/Enquiries Manager..."), {});
    QPointer<TFormEnquiries> enquiries = FormEnquiries;
    ASSERT_TRUE(enquiries && enquiries->isVisible());
    const int forSale = int(count(S("SELECT MarketID FROM Markets WHERE Market = 'For Sale'")));
    // A customer on file with a street, as the sample agency has them.
    const int known = int(count(S("SELECT MIN(ContactID) FROM Contacts WHERE IsCustomer = 1 AND HomeStreet <> '' "
                                  "AND ContactID NOT IN (SELECT CustomerID FROM Enquiries)")));
    ASSERT_GT(known, 0);
    const QString knownName = text(S("SELECT Name FROM Contacts WHERE ContactID = %1").arg(known));
    const QString knownStreet = text(S("SELECT HomeStreet FROM Contacts WHERE ContactID = %1").arg(known));

    struct Case {
        bool existing;
        const char* pdf;
    };
    for (const Case c : {Case{false, "email"}, Case{true, "letter.pdf"}}) {
        SCOPED_TRACE(c.existing ? "customer on file, by letter" : "new customer, by e-mail");
        const qint64 before = count(S("SELECT COUNT(*) FROM Enquiries"));
        run(enquiries, S("Enquiry/Create..."), {});
        QPointer<TFormNewEnquiryWizard> wizard;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<TFormNewEnquiryWizard*>(w); found && found->isVisible())
                wizard = found;
        ASSERT_TRUE(wizard);
        const auto next = [&] { wizard->nextButton()->click(); };
        // No displayed properties for its hotlist: matching fills it.
        for (QRadioButton* r : wizard->findChildren<QRadioButton*>())
            if (plain(r->text()) == QLatin1String("No"))
                r->click();
        ASSERT_FALSE(wizard->addDisplayedYes()->isChecked());
        next();
        next();
        ASSERT_EQ(wizard->step(), 3);
        if (c.existing) {
            QPushButton* select = nullptr;
            for (QPushButton* b : wizard->findChildren<QPushButton*>())
                if (plain(b->text()) == QLatin1String("Select Customer..."))
                    select = b;
            click(select, [&](QWidget* modal) {
                if (auto* picker = qobject_cast<TContactPickerForm*>(modal))
                    picker->locateName(knownName);
                return false;
            });
            ASSERT_EQ(wizard->SelectedCustomerID, known);
        } else {
            type(wizard->field(S("FirstName")), S("Rhian"));
            type(wizard->field(S("LastName")), S("Quenby"));
            type(wizard->field(S("HomeEmail")), S("rhian@quenby.example"));
        }
        next();
        ASSERT_EQ(wizard->step(), 4);
        // Houses for sale between 150,000 and 190,000.
        wizard->check(S("MatchMinPrice"))->click();
        type(wizard->field(S("MinPrice")), S("150000"));
        wizard->check(S("MatchMaxPrice"))->click();
        type(wizard->field(S("MaxPrice")), S("190000"));
        wizard->check(S("MatchMarkets"))->click();
        for (int i = 0; i < wizard->markets()->count(); ++i)
            if (wizard->markets()->item(i)->text() == QLatin1String("For Sale"))
                wizard->markets()->item(i)->setCheckState(Qt::Checked);
        next();
        ASSERT_EQ(wizard->step(), 5);
        wizard->check(S("SendByEmail"))->setChecked(!c.existing);
        wizard->check(S("SendByPostalMail"))->setChecked(c.existing);
        for (int i = 0; i < 3; ++i)
            next();
        ASSERT_EQ(wizard->step(), 8);
        wizard->agents()->setCurrentIndex(0);
        next();
        EXPECT_FALSE(wizard && wizard->isVisible()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(count(S("SELECT COUNT(*) FROM Enquiries")), before + 1);
        const int enquiry = int(count(S("SELECT MAX(EnquiryID) FROM Enquiries")));
        const int customer = int(count(S("SELECT CustomerID FROM Enquiries WHERE EnquiryID = %1").arg(enquiry)));
        if (c.existing)
            EXPECT_EQ(customer, known);
        else
            EXPECT_EQ(text(S("SELECT FirstName || ' ' || LastName || ' ' || HomeEmail FROM Contacts WHERE ContactID = %1").arg(customer)),
                      S("Rhian Quenby rhian@quenby.example"));

        // Matched: its hotlist holds houses for sale in its price range, and only those.
        type(enquiries->EditEnquiryID, QString::number(enquiry));
        enquiries->ButtonSearch->click();
        run(enquiries, S("Enquiry/Match/Match..."), {});
        const QString hotlist = S("FROM EnquiryProperties e JOIN Properties p ON p.PropertyID = e.PropertyID WHERE e.EnquiryID = %1").arg(enquiry);
        EXPECT_GT(count(S("SELECT COUNT(*) ") + hotlist), 0);
        EXPECT_EQ(count(S("SELECT COUNT(*) ") + hotlist + S(" AND NOT (p.MarketID = %1 AND p.Price BETWEEN 150000 AND 190000)").arg(forSale)), 0);
        const QStringList matched = text(S("SELECT GROUP_CONCAT(p.PropertyID, '|') ") + hotlist).split(QLatin1Char('|'));

        // Answered from the outbox: the e-mail sent, or the letter printed.
        const QString pdf = work + QLatin1Char('/') + QLatin1String(c.pdf);
        const size_t sent = smtp.messages().size();
        run(enquiries, S("Enquiry/Respond/Respond..."), [&](QWidget* modal) {
            if (PrintToFile(modal, pdf))
                return true;
            auto* outbox = qobject_cast<TFormEnquiryResponse*>(modal);
            if (!outbox)
                return false;
            (c.existing ? outbox->ButtonPrintAll : outbox->ButtonSendAll)->click();
            outbox->ButtonClose->click();
            return true;
        });
        if (c.existing) {
            EXPECT_EQ(smtp.messages().size(), sent);
            ASSERT_TRUE(QFileInfo(pdf).size() > 0);
            const QString letter = pdfText(pdf);
            EXPECT_TRUE(letter.contains(knownStreet)) << letter.toStdString();
        } else {
            ASSERT_TRUE(smtp.waitForMessages(int(sent) + 1));
            const SmtpTestServer::Message message = smtp.messages().back();
            EXPECT_EQ(message.recipients, QStringList{S("rhian@quenby.example")});
            const QByteArray attachment = PdfAttachment(message.data);
            ASSERT_TRUE(attachment.startsWith("%PDF")) << message.data.left(2000).toStdString();
            QFile file(pdf);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(attachment);
            file.close();
            // The listing of the matched properties.
            const QString listing = pdfText(pdf);
            for (const QString& property : matched)
                EXPECT_TRUE(listing.contains(S("Ref. ") + property)) << property.toStdString() << "\n" << listing.toStdString();
        }
        EXPECT_EQ(count(S("SELECT COUNT(*) FROM Emails")), 0);
    }
}

// The wizard's first page: "Yes" puts the properties the main window lists on
// the hotlist, in the listed order; "No" leaves the hotlist empty.
TEST_F(MainFlows, NewEnquiryHotlistsTheDisplayedPropertiesOnlyWhenAsked)
{
    QStringList displayed;
    for (int id : DataModProperties->GetDisplayedPropertyIDs())
        displayed << QString::number(id);
    ASSERT_GT(displayed.size(), 1);
    run(FormMain, S("Tools/Enquiries Manager..."), {});
    QPointer<TFormEnquiries> enquiries = FormEnquiries;
    ASSERT_TRUE(enquiries && enquiries->isVisible());
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "Yes" : "No");
        run(enquiries, S("Enquiry/Create..."), {});
        QPointer<TFormNewEnquiryWizard> wizard;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<TFormNewEnquiryWizard*>(w); found && found->isVisible())
                wizard = found;
        ASSERT_TRUE(wizard);
        ASSERT_EQ(wizard->step(), 1);
        (add ? wizard->addDisplayedYes() : wizard->addDisplayedNo())->click();
        EXPECT_EQ(wizard->addDisplayedYes()->isChecked(), add);
        wizard->nextButton()->click();
        ASSERT_EQ(wizard->step(), 2);
        EXPECT_EQ(wizard->hotlistItems(), add ? displayed : QStringList());
        wizard->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(wizard.isNull()) << "the closed wizard is still there";
    }
}


// The site built with each shipped design names each property's own branch on its page.
TEST_F(MainFlows, EveryShippedDesignBuildsPagesNamingEachPropertysBranch)
{
    std::map<int, QString> emailOf;   // the branch e-mail of each property
    {
        DbConnection db(databaseFile());
        for (const QVariantList& row : db.select(S("SELECT p.PropertyID, b.BranchEmail FROM Properties p JOIN Branches b "
                                                   "ON b.BranchID = p.BranchID")).rows)
            emailOf[row.value(0).toInt()] = row.value(1).toString();
    }
    ASSERT_EQ(emailOf.size(), size_t(agency.propertyIDs.size()));
    QSet<QString> emails;
    for (const auto& [id, email] : emailOf)
        emails.insert(email);
    ASSERT_EQ(emails.size(), 3);
    const QString mainEmail = text(S("SELECT b.BranchEmail FROM Branches b JOIN Agency a ON a.MainBranchID = b.BranchID"));

    const QDir designs(WebDesignsFolder);
    const QStringList shipped = designs.entryList({S("*.vwd")}, QDir::Files, QDir::Name);
    ASSERT_EQ(shipped.size(), 2);
    for (const QString& design : shipped) {
        SCOPED_TRACE(design.toStdString());
        run(FormMain, S("Administration/Web Publish Options..."), {});
        ASSERT_TRUE(FormWebPublishOptions && FormWebPublishOptions->isVisible());
        type(FormWebPublishOptions->cxButtonEditWebPublishDesignFile, designs.filePath(design));
        FormWebPublishOptions->ButtonOK->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(WebPublishDesignFile, designs.filePath(design));

        run(FormMain, S("Tools/Web Publisher..."), {});
        ASSERT_TRUE(FormWeb && FormWeb->isVisible());
        run(FormWeb, S("Create/Web Pages"), {});
        std::map<int, int> pages;
        static const QRegularExpression name(S("_property(\\d+)\\.html$"));
        for (QDirIterator it(WebPublishOutputFolder, {S("*.html")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            const QRegularExpressionMatch m = name.match(file);
            if (!m.hasMatch())
                continue;
            const int id = m.captured(1).toInt();
            ++pages[id];
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString page = QString::fromUtf8(f.readAll());
            ASSERT_TRUE(emailOf.count(id)) << file.toStdString();
            // The main branch may stand for the agency on every page; another branch only on its own.
            EXPECT_TRUE(page.contains(S("mailto:") + emailOf[id])) << file.toStdString();
            for (const QString& email : emails)
                if (email != emailOf[id] && email != mainEmail) {
                    EXPECT_FALSE(page.contains(email)) << file.toStdString() << " " << email.toStdString();
                }
        }
        EXPECT_EQ(pages.size(), emailOf.size());
        // Nothing is left for the next design's site.
        run(FormWeb, S("Tools/Empty Output Folder..."), {}, {S("Delete all files in the web publish output folder")});
        EXPECT_TRUE(QDir(WebPublishOutputFolder).isEmpty());
    }
}

// Published to the FTP server: the remote tree is the local output, name for name and byte for byte.
TEST_F(MainFlows, PublishedSiteOnTheServerIsTheLocalOutput)
{
    run(FormMain, S("Tools/Web Publisher..."), {});
    ASSERT_TRUE(FormWeb);
    run(FormWeb, S("Create/Web Pages"), {});
    run(FormWeb, S("Tools/Publish..."), {});
    QPointer<TFormPublish> publish = FormPublish;
    ASSERT_TRUE(publish && publish->isVisible());
    ASSERT_TRUE(waitFor([&] { return !publish->controller().busy(); }, 30000));
    // Find compares the output with the server's list; Publish sends what differs.
    ASSERT_TRUE(publish->ActionFind->isEnabled());
    publish->ActionFind->trigger();
    ASSERT_TRUE(waitFor([&] { return !publish->controller().busy(); }, 30000));
    ASSERT_TRUE(publish->ActionPublish->isEnabled());
    publish->ActionPublish->trigger();
    ASSERT_TRUE(waitFor([&] { return !publish->controller().busy(); }, 60000));
    EXPECT_FALSE(publish->controller().lastRunFailed()) << publish->logWindow()->Memo->toPlainText().toStdString();

    const auto tree = [](const QString& root) {
        std::map<QString, QByteArray> files;
        for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            files[QDir(root).relativeFilePath(file)] = f.readAll();
        }
        return files;
    };
    const auto local = tree(WebPublishOutputFolder);
    auto remote = tree(ftp.root() + S("/site"));
    ASSERT_GT(local.size(), 100u);
    QStringList differ;
    for (const auto& [name, bytes] : local) {
        if (!remote.count(name))
            differ << S("missing: ") + name;
        else if (remote[name] != bytes)
            differ << S("other bytes: ") + name;
        remote.erase(name);
    }
    // Beside the site, the server keeps the list of what was published.
    EXPECT_GT(remote[QLatin1String(ServerListName)].size(), 0);
    remote.erase(QLatin1String(ServerListName));
    for (const auto& [name, bytes] : remote)
        differ << S("only on the server: ") + name;
    EXPECT_TRUE(differ.isEmpty()) << differ.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(prompts->unexpected({}).isEmpty()) << prompts->unexpected({}).join(QLatin1Char('\n')).toStdString();

    // Built again unchanged, the site has nothing new for the server.
    run(FormWeb, S("Create/Web Pages"), {});
    publish->ActionFind->trigger();
    ASSERT_TRUE(waitFor([&] { return !publish->controller().busy(); }, 30000));
    QStringList changed;
    for (const TPublishFileNode& row : publish->controller().rows())
        if (row.State != psUnchanged)
            changed << row.RelativeName + S(": ") + GetPublishTypeText(row.State);
    EXPECT_EQ(publish->controller().rows().size(), local.size());
    EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
    // The program is left with the publish window open: its closing must not
    // reach the parts of the window already gone (the sanitizer build sees it).
}

// A backup, a property changed afterwards, the backup restored: the change is gone.
TEST_F(MainFlows, RestoredBackupTakesBackALaterChange)
{
    const int id = agency.propertyIDs[4];
    const QString street = text(S("SELECT Street FROM Properties WHERE PropertyID = %1").arg(id));
    const QString archive = work + S("/office.vbk");
    run(FormMain, S("Administration/Database/Backup..."), [&](QWidget* modal) {
        auto* wizard = qobject_cast<TFormBackup*>(modal);
        if (!wizard)
            return false;
        type(wizard->EditBackup, archive);
        wizard->ButtonNext->click();
        wizard->ButtonNext->click();
        return true;
    }, {S("without Images")});
    ASSERT_TRUE(QFileInfo(archive).size() > 0);

    // The property's street changed in the record view, saved on moving to the next property.
    run(FormMain, S("View/Records"), {});
    DataModProperties->ShowProperties(QString::number(id), false);
    TFormPropertiesRecordView* view = FormPropertiesRecordView;
    ASSERT_TRUE(view);
    ASSERT_EQ(DataModProperties->currentPropertyID(), id);
    view->setActiveTab(0);
    type(view->findChild<QPlainTextEdit*>(S("Street")), S("99 Changed Street"));
    run(FormMain, S("View/Property/First"), {});
    ASSERT_EQ(text(S("SELECT Street FROM Properties WHERE PropertyID = %1").arg(id)), S("99 Changed Street"));

    run(FormMain, S("Administration/Database/Restore..."), [&](QWidget* modal) {
        auto* wizard = qobject_cast<TFormRestore*>(modal);
        if (!wizard)
            return false;
        type(wizard->cxButtonEditFile, archive);
        wizard->ButtonNext->click();
        // The database and its pictures.
        wizard->cxCheckListBoxRestore->item(0)->setCheckState(Qt::Checked);
        wizard->ButtonNext->click();
        return true;
    });
    EXPECT_TRUE(std::any_of(prompts->seen.begin(), prompts->seen.end(), [](const AnsweringPrompts::Seen& s) {
        return s.text == QLatin1String("Database restore completed successfully.");
    }));
    EXPECT_EQ(text(S("SELECT Street FROM Properties WHERE PropertyID = %1").arg(id)), street);
    EXPECT_EQ(IntegrityCheck(databaseFile()), S("ok"));
    // The window shows the restored data.
    DataModProperties->ShowProperties(QString::number(id), false);
    EXPECT_EQ(view->findChild<QPlainTextEdit*>(S("Street"))->toPlainText(), street);
}
