// The print templates manager on a real data location: its tree, the
// template and folder commands, the defaults group and the interface tab.
#include <gtest/gtest.h>

#include "DtaMod.h"
#include "DtaModTemplates.h"
#include "FrmPrintTemplate.h"
#include "FrmReports.h"
#include "HelpContext.h"
#include "PrintTemplates.h"
#include "PrintingTestSupport.h"
#include "PromptService.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

class ManagerDevices : public ReportDevices {
public:
    QString openAnswer, saveAnswer;
    QStringList designed;
    bool saveInDesigner = true;
    bool preview(TFormReports&, const ReportPages&, const std::function<bool()>&) override { return false; }
    bool printDialog(QPrinter&, int) override { return true; }
    bool design(TFormReports& host) override
    {
        designed << host.templateFileName();
        if (saveInDesigner)
            host.SaveTemplate(host.saveFileName);
        return true;
    }
    QString chooseTemplateFile(const QString&, const QString&, const QString&) override { return openAnswer; }
    QString chooseSaveFile(const QString& title, const QString&, const QString& suffix, const QString&) override
    {
        EXPECT_EQ(title, "Save Vorn Print Template As");
        EXPECT_EQ(suffix, "rtm");
        return saveAnswer;
    }
};

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ManagerFixture : ::testing::Test {
    ScopedScriptedPrompts prompts;
    TestDataLocation loc;
    TDataMod dm;
    std::unique_ptr<TDataModTemplates> tm;
    ManagerDevices* devices = nullptr;
    std::unique_ptr<TFormPrintTemplate> form;
    QString props;

    void SetUp() override
    {
        printRecordSources() = PrintRecordSources();
        UseDataLocationPaths(loc.path());
        dm.DataModuleCreate(loc.path());
        ASSERT_TRUE(dm.Connected()) << dm.LastConnectError.toStdString();
        tm = std::make_unique<TDataModTemplates>();
        auto d = std::make_unique<ManagerDevices>();
        devices = d.get();
        setReportDevices(std::move(d));
        // Private copies of the shipped folders: tests change them.
        const QString shipped = TestEnv::makeTempDir();
        copyTree(TestEnv::systemDir() + "/Original Print Templates", shipped + "/Original Print Templates");
        copyTree(TestEnv::systemDir() + "/System/Print Templates", shipped + "/System/Print Templates");
        OriginalPrintTemplatesPath = shipped + "/Original Print Templates/";
        SystemPrintTemplatesPath = shipped + "/System/Print Templates/";
        QFile secret(shipped + "/secret.rtm");
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("not a template of ours");
        secret.close();
        // The data location's templates, installed as the program does.
        copyTree(OriginalPrintTemplatesPath, PrintTemplatesFolder);
        QStringList files;
        ListTemplateFiles(PrintTemplatesFolder, files);
        for (const QString& f : files) {
            QString relative = f.mid(PrintTemplatesFolder.size());
            relative.replace('/', '\\');
            StampTemplateHeader(f, true, relative);
        }
        props = PrintTemplatesFolder + "Properties";
        prompts->clear();
        QDir().mkpath(props + "/Letters.old");
        QFile::copy(SystemPrintTemplatesPath + "Properties/New Template.rtm", props + "/Letters.old/Hidden.rtm");
        QDir().mkpath(props + "/Brochures/Old");
        open();
    }
    static void copyTree(const QString& from, const QString& to)
    {
        QDir().mkpath(to);
        for (const QFileInfo& f : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (f.isDir())
                copyTree(f.filePath(), to + "/" + f.fileName());
            else
                QFile::copy(f.filePath(), to + "/" + f.fileName());
        }
    }
    void TearDown() override
    {
        form.reset();
        tm.reset();
        printRecordSources() = PrintRecordSources();
        setReportDevices(nullptr);
    }
    void open()
    {
        form.reset();
        form = std::make_unique<TFormPrintTemplate>();
    }
    QTreeWidgetItem* node(const QString& path)
    {
        QTreeWidgetItem* n = form->FindNode(path);
        EXPECT_TRUE(n) << path.toStdString();
        return n;
    }
    QTreeWidgetItem* select(const QString& path)
    {
        QTreeWidgetItem* n = node(path);
        form->SelectNode(n);
        return n;
    }
    // The first shipped template of the properties folder.
    QString originalTemplate()
    {
        for (const QFileInfo& f : QDir(props).entryInfoList({"*.rtm"}, QDir::Files, QDir::Name))
            if (IsOriginalTemplate(f.filePath()))
                return f.completeBaseName();
        ADD_FAILURE() << "no shipped template";
        return {};
    }
    QString lastText() { return prompts->texts().isEmpty() ? QString() : prompts->texts().last(); }
};

} // namespace

TEST_F(ManagerFixture, TreeShowsFoldersTemplatesAndTheirKinds)
{
    EXPECT_EQ(form->windowTitle(), "Print Templates Manager");
    QTreeWidgetItem* properties = node("Properties");
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(properties), TFormPrintTemplate::ImgTypeFolder);
    EXPECT_FALSE(TFormPrintTemplate::IsFolderNode(properties));
    EXPECT_EQ(form->FindNode("Properties/Letters.old"), nullptr);
    QTreeWidgetItem* brochures = node("Properties/Brochures");
    EXPECT_TRUE(TFormPrintTemplate::IsFolderNode(brochures));
    EXPECT_TRUE(node("Properties/Brochures/Old"));
    const QString name = originalTemplate();
    QTreeWidgetItem* shipped = node("Properties/" + name);
    EXPECT_TRUE(TFormPrintTemplate::IsOriginalTemplateNode(shipped));
    EXPECT_TRUE(TFormPrintTemplate::IsTemplateNode(shipped));
    EXPECT_EQ(form->GetTemplateFileName(shipped), props + "/" + name + ".rtm");
    EXPECT_EQ(form->GetNodePath(brochures), props + "/Brochures");
    const struct {
        const char* folder;
        quint8 type;
    } types[] = {{"Properties", ptProperties}, {"Contacts", ptContacts}, {"Companies", ptCompanies},
                 {"Enquiries", ptEnquiries},   {"Events", ptEvents}};
    for (const auto& t : types)
        EXPECT_EQ(form->GetTemplateType(node(t.folder)), t.type) << t.folder;
    QTreeWidgetItem stray;
    stray.setText(0, "Letters");
    EXPECT_THROW(form->GetTemplateType(&stray), EInternalError);

    // Expanding a sub-folder switches its image.
    brochures->setExpanded(true);
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(brochures), TFormPrintTemplate::ImgFolderOpen);
    brochures->setExpanded(false);
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(brochures), TFormPrintTemplate::ImgFolderClosed);

    // The defaults group follows the selection and the record type.
    form->SelectNode(brochures);
    EXPECT_TRUE(form->GroupDefaults->isHidden());
    form->SelectNode(shipped);
    EXPECT_FALSE(form->GroupDefaults->isHidden());
    EXPECT_EQ(form->ComboPrintRange->itemText(0), "Selected Property");
    EXPECT_FALSE(form->CheckPromotedOnly->isHidden());
    QTreeWidgetItem* contact = node("Contacts")->child(0);
    ASSERT_TRUE(contact);
    form->SelectNode(contact);
    EXPECT_EQ(form->ComboPrintRange->itemText(0), "Selected Contact");
    EXPECT_EQ(form->ComboPrintRange->itemText(1), "Displayed Contacts");
    EXPECT_EQ(form->ComboPrintRange->itemText(2), "Defined in template");
    EXPECT_TRUE(form->CheckPromotedOnly->isHidden());
}

TEST_F(ManagerFixture, DefaultsRewriteOnlyTheHeaderAndMarkTheTemplateChanged)
{
    const QString name = originalTemplate();
    const QString file = props + "/" + name + ".rtm";
    const QByteArray before = readAll(file);
    QTreeWidgetItem* n = select("Properties/" + name);
    form->ComboPrintRange->setCurrentIndex(2);
    TVornTemplateHeader header;
    ReadVornTemplateHeader(file, header);
    EXPECT_EQ(header.PrintRange, prDefinedInTemplate);
    EXPECT_FALSE(header.original());
    EXPECT_EQ(readAll(file).mid(VornTemplateHeaderSize), before.mid(VornTemplateHeaderSize));
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(n), TFormPrintTemplate::ImgTemplate);
    const bool promoted = form->CheckPromotedOnly->isChecked();
    form->CheckPromotedOnly->setChecked(!promoted);
    ReadVornTemplateHeader(file, header);
    EXPECT_EQ(header.promotedOnly(), !promoted);
    EXPECT_EQ(header.PrintRange, prDefinedInTemplate);
    EXPECT_TRUE(prompts->texts().isEmpty()) << lastText().toStdString();

    // Revert brings the shipped file back.
    prompts->queueAnswer(PromptYes);
    form->RevertToOriginal();
    EXPECT_EQ(readAll(file), before);
    EXPECT_TRUE(TFormPrintTemplate::IsOriginalTemplateNode(n));
    EXPECT_EQ(lastText(), "Template successfully reverted to original");
}

TEST_F(ManagerFixture, CloneBlankRenameAndRevertRefusals)
{
    const QString name = originalTemplate();
    select("Properties/" + name);
    form->CloneTemplate();
    select("Properties/" + name);
    form->CloneTemplate();
    QTreeWidgetItem* first = node("Properties/Copy of " + name);
    QTreeWidgetItem* second = node("Properties/Copy of " + name + "[2]");
    EXPECT_TRUE(QFile::exists(props + "/Copy of " + name + "[2].rtm"));
    EXPECT_TRUE(TFormPrintTemplate::IsOriginalTemplateNode(first));   // a clone keeps the original's header
    EXPECT_EQ(form->TreeView->currentItem(), second);

    // Reverting an unchanged original, a template made from the blank, and a
    // header that points outside the originals folder.
    const auto revert = [&](const QString& path) {
        prompts->clear();
        select(path);
        form->ActionRevertToOriginal->trigger();
        return lastText();
    };
    EXPECT_EQ(revert("Properties/" + name), "No need to revert to original. Template has not changed.");
    select("Properties/Brochures");
    form->CreateBlankTemplate();
    EXPECT_TRUE(QFile::exists(props + "/Brochures/New Template.rtm"));
    EXPECT_EQ(revert("Properties/Brochures/New Template"),
              "Template has no original template. It was probably derived from a blank template.");
    StampTemplateHeader(props + "/Copy of " + name + ".rtm", false, "..\\secret.rtm");
    ASSERT_TRUE(QFile::exists(OriginalPrintTemplatesPath + "../secret.rtm"));
    const QByteArray copyBefore = readAll(props + "/Copy of " + name + ".rtm");
    TFormPrintTemplate::SetNodeImage(first, TFormPrintTemplate::ImgTemplate);
    const QString refused = revert("Properties/Copy of " + name);
    EXPECT_TRUE(refused.startsWith("Original template \"")) << refused.toStdString();
    EXPECT_TRUE(refused.endsWith("\" not found.")) << refused.toStdString();
    EXPECT_EQ(readAll(props + "/Copy of " + name + ".rtm"), copyBefore);

    // Names that would leave the folder are refused; a taken name too.
    for (const QString& bad : {QStringLiteral("../Escape"), QStringLiteral("a\\b"), QStringLiteral(".."),
                               QStringLiteral(".")}) {
        prompts->clear();
        select("Properties/Copy of " + name);
        prompts->queueText(bad);
        form->ActionRenameTemplate->trigger();
        EXPECT_TRUE(lastText().startsWith("Invalid name.")) << bad.toStdString();
        EXPECT_TRUE(QFile::exists(props + "/Copy of " + name + ".rtm"));
    }
    EXPECT_FALSE(QFile::exists(PrintTemplatesFolder + "Escape.rtm"));
    prompts->clear();
    prompts->queueText("Copy of " + name + "[2]");
    form->ActionRenameTemplate->trigger();
    EXPECT_EQ(lastText(), "Cannot rename template: A template with the name you specified already exists. Specify a "
                          "different name.");
    prompts->clear();
    prompts->queueText("Sale Board 'Special' \"Édition\"");
    form->ActionRenameTemplate->trigger();
    EXPECT_TRUE(prompts->texts().isEmpty());
    EXPECT_TRUE(QFile::exists(props + "/Sale Board 'Special' \"Édition\".rtm"));
    EXPECT_TRUE(node("Properties/Sale Board 'Special' \"Édition\""));

    // A template gone from its folder (another copy deleted it) is not
    // copied: the user is told, and the tree drops it.
    QFile::remove(props + "/Copy of " + name + "[2].rtm");
    prompts->clear();
    select("Properties/Copy of " + name + "[2]");
    const int count = node("Properties")->childCount();
    form->ActionCloneTemplate->trigger();
    EXPECT_EQ(lastText(), "Template file " + props + "/Copy of " + name + "[2].rtm not found.");
    EXPECT_EQ(node("Properties")->childCount(), count - 1);
    EXPECT_FALSE(form->FindNode("Properties/Copy of " + name + "[2]"));
    EXPECT_FALSE(QFile::exists(props + "/Copy of Copy of " + name + "[2].rtm"));

    // Without the blank template nothing can be created.
    const QString blank = SystemPrintTemplatesPath + "Properties/New Template.rtm";
    const QString saved = TestEnv::makeTempDir() + "/blank.rtm";
    ASSERT_TRUE(QFile::rename(blank, saved));
    prompts->clear();
    form->ActionCreateBlankTemplate->trigger();
    QFile::rename(saved, blank);
    EXPECT_EQ(lastText(), "Cannot create new blank template. \"" + blank + "\" file not found.");
}

TEST_F(ManagerFixture, FoldersDeleteAndDragAndDrop)
{
    select("Properties/Brochures");
    const auto create = [&](const QString& name) {
        prompts->clear();
        prompts->queueText(name);
        form->ActionCreateFolder->trigger();
        return lastText();
    };
    EXPECT_EQ(create(""), "Cannot create category. No name specified.");
    select("Properties");
    EXPECT_EQ(create("Brochures"), "Cannot create category. Category already exists.");
    EXPECT_TRUE(create("../../Outside").startsWith("Invalid name."));
    EXPECT_FALSE(QDir(PrintTemplatesFolder + "../Outside").exists());
    EXPECT_EQ(create("Flyers"), "");
    QTreeWidgetItem* flyers = node("Properties/Flyers");
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(flyers), TFormPrintTemplate::ImgFolderOpen);
    EXPECT_TRUE(QDir(props + "/Flyers").exists());
    prompts->clear();
    prompts->queueText("Brochures");
    form->ActionRenameFolder->trigger();
    EXPECT_EQ(lastText(), "Cannot rename template folder: A folder with the name you specified already exists. "
                          "Specify a different folder name.");
    select("Properties");   // a record type's folder keeps its name
    EXPECT_THROW(form->RenameFolder(), VornException);

    // Drag and drop: what may go where.
    const QString name = originalTemplate();
    QTreeWidgetItem* shipped = node("Properties/" + name);
    QTreeWidgetItem* brochures = node("Properties/Brochures");
    QTreeWidgetItem* old = node("Properties/Brochures/Old");
    QTreeWidgetItem* properties = node("Properties");
    const struct {
        QTreeWidgetItem* dragged;
        QTreeWidgetItem* target;
        bool allowed;
    } cases[] = {
        {shipped, properties, false},    // its own folder
        {shipped, shipped, false},       // a template of its own folder
        {shipped, brochures, true},
        {shipped, old, true},
        {brochures, brochures, false},   // onto itself
        {brochures, properties, false},  // onto its parent
        {brochures, shipped, false},     // a template of its parent folder
        {brochures, old, false},         // into its own sub-tree
        {brochures, flyers, true},
        {old, properties, true},
        {properties, brochures, false},  // top-level folders stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(form->CanDrop(c.dragged, c.target), c.allowed)
            << c.dragged->text(0).toStdString() << " -> " << c.target->text(0).toStdString();
    form->DropNode(shipped, old);
    EXPECT_TRUE(QFile::exists(props + "/Brochures/Old/" + name + ".rtm"));
    EXPECT_FALSE(QFile::exists(props + "/" + name + ".rtm"));
    EXPECT_EQ(shipped->parent(), old);
    form->DropNode(brochures, flyers);
    EXPECT_TRUE(QFile::exists(props + "/Flyers/Brochures/Old/" + name + ".rtm"));
    EXPECT_EQ(form->GetTemplateFileName(shipped), props + "/Flyers/Brochures/Old/" + name + ".rtm");

    // Deleting asks first; No keeps everything.
    form->SelectNode(shipped);
    prompts->clear();
    prompts->queueAnswer(PromptNo);
    form->ActionDeleteTemplate->trigger();
    EXPECT_TRUE(QFile::exists(props + "/Flyers/Brochures/Old/" + name + ".rtm"));
    prompts->queueAnswer(PromptYes);
    form->ActionDeleteTemplate->trigger();
    EXPECT_FALSE(QFile::exists(props + "/Flyers/Brochures/Old/" + name + ".rtm"));
    EXPECT_EQ(form->FindNode("Properties/Flyers/Brochures/Old/" + name), nullptr);
    form->SelectNode(node("Properties/Flyers"));
    prompts->queueAnswer(PromptYes);
    form->ActionDeleteTemplate->trigger();
    EXPECT_FALSE(QDir(props + "/Flyers").exists());
    EXPECT_EQ(form->FindNode("Properties/Flyers"), nullptr);
}

TEST_F(ManagerFixture, ImportExportEditAndAdministration)
{
    const QString name = originalTemplate();
    const QString file = props + "/" + name + ".rtm";
    // Import copies under a unique name into the selected folder.
    form->TreeView->setCurrentItem(nullptr);
    devices->openAnswer = file;
    form->ActionImportTemplate->trigger();
    EXPECT_EQ(lastText(), "Cannot import template file. No category selected.");
    select("Properties/Brochures");
    form->ImportTemplate();
    EXPECT_EQ(readAll(props + "/Brochures/" + name + ".rtm"), readAll(file));
    form->SelectNode(node("Properties/Brochures/" + name));
    form->ImportTemplate();
    EXPECT_TRUE(node("Properties/Brochures/" + name + "[2]"));

    // Export replaces a file only once the save dialog has asked.
    const QString target = TestEnv::makeTempDir() + "/exported.rtm";
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("old");
    t.close();
    devices->saveAnswer = target;
    select("Properties/" + name);
    form->ExportTemplate();
    EXPECT_EQ(readAll(target), readAll(file));

    // Editing saves through the host; the node is no longer an original.
    QTreeWidgetItem* n = select("Properties/" + name);
    form->EditTemplate();
    EXPECT_EQ(devices->designed, QStringList{file});
    EXPECT_FALSE(IsOriginalTemplate(file));
    EXPECT_EQ(TFormPrintTemplate::NodeImageOf(n), TFormPrintTemplate::ImgTemplate);

    // Exactly Ctrl+Shift+V opens the administration dialog.
    int opened = 0;
    const auto press = [&](Qt::KeyboardModifiers mods, bool accept) {
        QTimer::singleShot(0, [&, accept] {
            auto* dialog = qobject_cast<TFormDefaultTemplateAdministration*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            ++opened;
            EXPECT_TRUE(dialog->LabelHeaderID->text().startsWith("HeaderID: "));
            EXPECT_LE(dialog->LabelHeaderID->text().size(), 35);
            EXPECT_EQ(dialog->LabelCurrentName->text(), "Current name: Properties\\" + name + ".rtm");
            dialog->EditOriginalName->clear();
            dialog->CheckOriginal->click();   // ticking fills the empty name
            EXPECT_EQ(dialog->EditOriginalName->text(), "Properties\\" + name + ".rtm");
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        QKeyEvent event(QEvent::KeyPress, Qt::Key_V, mods);
        QApplication::sendEvent(form->TreeView, &event);
        QApplication::processEvents();
    };
    press(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, true);
    EXPECT_EQ(opened, 0);
    press(Qt::ControlModifier | Qt::ShiftModifier, true);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(IsOriginalTemplate(file));
    TVornTemplateHeader header;
    ReadVornTemplateHeader(file, header);
    EXPECT_EQ(header.originalName(), "Properties\\" + name + ".rtm");
    EXPECT_TRUE(TFormPrintTemplate::IsOriginalTemplateNode(n));

    ShowHelpContext(0);
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->text() == "&Help")
            b->click();
    EXPECT_EQ(LastHelpContext(), 2000);
}

TEST_F(ManagerFixture, InterfaceTabKeepsTheMenuTemplatesAndTheDefault)
{
    const QString name = originalTemplate();
    QStringList announced;
    QObject::connect(tm.get(), &TDataModTemplates::PrintTemplatesMenuChanged,
                     [&](const QStringList& items) { announced = items; });
    devices->openAnswer = props + "/" + name + ".rtm";
    form->AddMenuTemplate();
    EXPECT_EQ(form->GridMenuTemplates->rowCount(), 1);
    EXPECT_EQ(form->GridMenuTemplates->item(0, 0)->text(), name + ".rtm");
    EXPECT_EQ(announced, QStringList{name});
    prompts->clear();
    for (QPushButton* b : form->findChildren<QPushButton*>())
        if (b->text() == "Add...")
            b->click();
    EXPECT_EQ(lastText(), "Template is already in list.");

    // A name with quotes is stored and found as it is.
    const QString quoted = props + "/Brochures/The \"Best\" O'Neil.rtm";
    ASSERT_TRUE(QFile::copy(props + "/" + name + ".rtm", quoted));
    devices->openAnswer = quoted;
    form->AddMenuTemplate();
    EXPECT_EQ(form->GridMenuTemplates->rowCount(), 2);
    EXPECT_THROW(form->AddMenuTemplate(), VornException);

    form->GridMenuTemplates->setCurrentCell(0, 0);
    const QString removed = form->GridMenuTemplates->item(0, 0)->text();
    prompts->clear();
    prompts->queueAnswer(PromptNo);
    form->RemoveMenuTemplate();
    EXPECT_EQ(form->GridMenuTemplates->rowCount(), 2);
    EXPECT_EQ(lastText(), "Are you sure you want to remove the selected print button menu item?");
    prompts->queueAnswer(PromptYes);
    form->RemoveMenuTemplate();
    EXPECT_EQ(form->GridMenuTemplates->rowCount(), 1);
    EXPECT_NE(form->GridMenuTemplates->item(0, 0)->text(), removed);
    EXPECT_EQ(announced.size(), 1);

    devices->openAnswer = quoted;
    form->SelectDefaultTemplate();
    EXPECT_EQ(tm->GetDefaultPrintTemplateName(0), "Brochures\\The \"Best\" O'Neil.rtm");
    EXPECT_EQ(form->EditDefaultTemplate->text(), "Brochures\\The \"Best\" O'Neil.rtm");
    open();
    EXPECT_EQ(form->EditDefaultTemplate->text(), "Brochures\\The \"Best\" O'Neil.rtm");
}
