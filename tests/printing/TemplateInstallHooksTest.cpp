/*
 * Checks an installation of new templates over a folder that already holds a changed template, an
 * unchanged original and an old-format file. It prepares the three cases in temporary folders,
 * installs the header hooks, runs the installation through the data module and then compares files
 * and headers. The global path of the originals is redirected meanwhile and put back afterwards.
 */
#include "DtaMod.h"
#include "Globals.h"
#include "PrintTemplates.h"
#include "PromptService.h"
#include "QvFileUtils.h"
#include "TemplateInstallHooks.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// A file that cannot be opened gives an empty array, so a missing copy shows up as a difference in
// content.
QByteArray readFile(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TVornTemplateHeader headerOf(const QString& file)
{
    TVornTemplateHeader h;
    ReadVornTemplateHeader(file, h);
    return h;
}
} // namespace

// Installing the shipped templates over a folder in use: unchanged originals
// and old-format files are replaced, the user's own work is kept beside them,
// and every installed copy carries the original mark with its stored name.
TEST(TemplateInstallHooks, ShippedTemplatesReplaceOriginalsAndKeepTheUsersWork)
{
    ScopedScriptedPrompts prompts;
    const QString shippedRoot = TestEnv::systemDir() + "/Original Print Templates/";
    // A private source folder with just these three templates keeps the installation small and
    // leaves the shipped files untouched.
    const QString shipped = TestEnv::makeTempDir() + "/Original/";
    const QString target = TestEnv::makeTempDir() + "/Print Templates/";
    const QString list = "Properties/Property List (A4 Paper).rtm";
    const QString card = "Properties/Promotion/Window Card (A4 Paper).rtm";
    const QString letter = "Enquiries/Letters/Response Letter (A4 Paper).rtm";
    for (const QString& rel : {list, card, letter}) {
        ASSERT_TRUE(QFile::exists(shippedRoot + rel)) << rel.toStdString();
        QDir().mkpath(QFileInfo(shipped + rel).absolutePath());
        QDir().mkpath(QFileInfo(target + rel).absolutePath());
        ASSERT_TRUE(QFile::copy(shippedRoot + rel, shipped + rel));
    }
    // The list: changed by the user (no original mark).
    ASSERT_TRUE(QFile::copy(shipped + list, target + list));
    StampTemplateHeader(target + list, false, QString());
    // Read after the stamping, which rewrites the header, because the kept copy is compared byte
    // for byte.
    const QByteArray usersList = readFile(target + list);
    // The card: an unchanged original.
    ASSERT_TRUE(QFile::copy(shipped + card, target + card));
    // The letter: an old-format file.
    QByteArray old(VornTemplateHeaderV1Size, '\0');
    // The old header begins with a length byte followed by the magic text. The replacement is as
    // long as what it overwrites, so the header keeps its size.
    old[0] = char(VornTemplateMagicV1.size());
    old.replace(1, VornTemplateMagicV1.size(), VornTemplateMagicV1);
    SaveBinaryFile(target + letter, old + "old body");

    // The hooks must be in place before the data module installs anything.
    InstallTemplateHeaderHooks();
    const QString savedPath = OriginalPrintTemplatesPath;
    OriginalPrintTemplatesPath = shipped;
    {
        TDataMod dm;
        EXPECT_TRUE(dm.InstallNewPrintTemplates(target));
    }
    OriginalPrintTemplatesPath = savedPath;

    // The user's file moves to the numbered name; the new template takes the plain one.
    const QString listCopy = "Properties/Property List (A4 Paper)[2].rtm";
    EXPECT_EQ(readFile(target + listCopy), usersList) << "the user's template is kept beside the new one";
    EXPECT_FALSE(QFile::exists(target + "Properties/Promotion/Window Card (A4 Paper)[2].rtm"));
    EXPECT_FALSE(QFile::exists(target + "Enquiries/Letters/Response Letter (A4 Paper)[2].rtm"));
    for (const QString& rel : {list, card, letter}) {
        const TVornTemplateHeader h = headerOf(target + rel);
        EXPECT_TRUE(h.original()) << rel.toStdString();
        // Names are stored with backslashes, so the relative path is converted before comparing.
        EXPECT_EQ(h.originalName(), QString(rel).replace('/', '\\'));
    }
    EXPECT_TRUE(prompts->texts().isEmpty()) << prompts->texts().join('\n').toStdString();
}
