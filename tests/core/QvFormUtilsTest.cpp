#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "QvFormUtils.h"
#include "SettingsStore.h"

TEST(QvFormUtils, SaveAndRestorePlacement)
{
    QWidget form;
    form.setObjectName(QStringLiteral("FormPrint"));
    form.setGeometry(40, 50, 420, 310);
    SaveFormPosition(&form, QStringLiteral("Forms"), true);
    {
        auto s = OpenUserSettings();
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintLeft")).toInt(), form.x());
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintWidth")).toInt(), 420);
        EXPECT_EQ(s->value(QStringLiteral("Forms/FormPrintHeight")).toInt(), 310);
        EXPECT_EQ(QFile::permissions(s->fileName()) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    QWidget other;
    other.setObjectName(QStringLiteral("FormPrint"));
    other.setGeometry(0, 0, 350, 250);
    RestoreFormPosition(&other, QStringLiteral("Forms"), false);
    EXPECT_EQ(other.pos(), form.pos());
    EXPECT_EQ(other.size(), QSize(350, 250));
    RestoreFormPosition(&other, QStringLiteral("Forms"), true);
    EXPECT_EQ(other.size(), QSize(420, 310));

    // Missing values leave the window as it is.
    QWidget unknown;
    unknown.setObjectName(QStringLiteral("FormNeverSaved"));
    unknown.setGeometry(30, 30, 400, 300);
    RestoreFormPosition(&unknown, QStringLiteral("Forms"), true);
    EXPECT_EQ(unknown.pos(), QPoint(30, 30));
    EXPECT_EQ(unknown.size(), QSize(400, 300));
}

TEST(QvFormUtils, FitFormToMonitor)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();

    QWidget sizeable;
    sizeable.setGeometry(10, 10, 100, 100);
    FitFormToMonitor(&sizeable);
    EXPECT_EQ(sizeable.size(), QSize(300, 200));

    QDialog fixed;
    fixed.setFixedSize(100, 100);
    fixed.move(work.right() - 20, work.bottom() - 20);
    FitFormToMonitor(&fixed);
    EXPECT_EQ(fixed.size(), QSize(100, 100));
    EXPECT_EQ(fixed.x() + fixed.width(), work.x() + work.width());
    EXPECT_EQ(fixed.y() + fixed.height(), work.y() + work.height());
}

TEST(QvFormUtils, DisableAndEnableAllForms)
{
    QWidget a, b;
    DisableAllForms();
    EXPECT_FALSE(a.isEnabled());
    EXPECT_FALSE(b.isEnabled());
    EnableAllForms();
    EXPECT_TRUE(a.isEnabled());
    EXPECT_TRUE(b.isEnabled());
}
