/*
 * Opens the property and users data modules before each test, leaves making the window to start,
 * and drops the window before the services it may use.
 */
#include "MainWindowFixture.h"

#include "Globals.h"

#include <QApplication>

void MainWindowFixture::SetUp()
{
    DataLoadedFilterID = 0;
    dm.DataModuleCreate(loc.path());
    // A failure here leaves SetUp with users still null.
    ASSERT_TRUE(dm.Connected());
    users = std::make_unique<TDataModuleVorn>();
    users->open(loc.path(), loc.path() + QStringLiteral("Application Data"), TestDatabaseDefinitionsDir());
}

void MainWindowFixture::TearDown()
{
    form.reset();
    mainWindowServices() = {};
}

void MainWindowFixture::start(QSize size)
{
    form = std::make_unique<TFormMain>();
    if (size.isValid())
        form->resize(size);
    form->show();
    QApplication::processEvents();
}
