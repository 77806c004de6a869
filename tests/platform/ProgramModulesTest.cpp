// Modules are found beside the program or in the build tree, opened once, and
// a module or entry that is missing is reported, never a crash.
#include "ProgramModules.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(ProgramModules, AModuleIsOpenedOnRequestAndWhatIsMissingIsSaid)
{
    QString error;
    EXPECT_EQ(ResolveProgramModule(QStringLiteral("vorn_no_such_module"), "entry", &error), nullptr);
    EXPECT_TRUE(error.contains("libvorn_no_such_module.so")) << error.toStdString();
    EXPECT_TRUE(error.contains("was not found")) << error.toStdString();

    error.clear();
    EXPECT_EQ(ResolveProgramModule(QStringLiteral("vorn_movies"), "noSuchEntry", &error), nullptr);
    EXPECT_TRUE(error.contains("noSuchEntry")) << error.toStdString();

    error.clear();
    QFunctionPointer entry = ResolveProgramModule(QStringLiteral("vorn_movies"), "vornMovieDecoder", &error);
    EXPECT_NE(entry, nullptr) << error.toStdString();
    // The same entry every time: the module stays open.
    EXPECT_EQ(ResolveProgramModule(QStringLiteral("vorn_movies"), "vornMovieDecoder"), entry);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains("/libvorn_movies.so"));
    EXPECT_FALSE(ProgramModuleFolders().isEmpty());
}

namespace {
// An interface that no module provides.
class NoSuchInterface {
public:
    virtual ~NoSuchInterface() = default;
};
} // namespace

// (The objects of modules that are there are made in the program-level tests
// of the libraries loaded on first use.)
TEST(ProgramModules, AMissingModuleObjectSaysWhyEachTimeItIsAsked)
{
    QString error;
    EXPECT_EQ(ProgramModuleObject<NoSuchInterface>("vorn_no_such_object_module", "entry", &error), nullptr);
    EXPECT_TRUE(error.contains("libvorn_no_such_object_module.so")) << error.toStdString();
    EXPECT_TRUE(error.contains("was not found")) << error.toStdString();
    // Asked again, the same answer without another search.
    QString again;
    EXPECT_EQ(ProgramModuleObject<NoSuchInterface>("vorn_no_such_object_module", "entry", &again), nullptr);
    EXPECT_EQ(again, error);
}
