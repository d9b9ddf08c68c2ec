// What a start does after its first window has painted, and what it must not lose for it: the
// files opened at launch reach the recent list in order, also when the program ends at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QTemporaryDir>

#include <memory>

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "app/SingleInstance.h"
#include "l10n/L10n.h"
#include "platform/AppEnvironment.h"
#include "support/TestSupport.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        QFile::remove(RecentDocuments::defaultFilePath());
        for (const char *name : {"a.md", "b.md", "c.md"})
            TestSupport::writeFile(path(name), QByteArray("# ") + name + "\n");
        delegate = std::make_unique<AppDelegate>();
        delegate->quitApplication = [] {};
        delegate->checkForUpdatesAtLaunch = false;
    }
    void TearDown() override { delegate.reset(); }

    QString path(const char *name) const { return work.filePath(QString::fromUtf8(name)); }
    static QStringList recent() { return RecentDocuments(RecentDocuments::defaultFilePath()).paths(); }

    QTemporaryDir work;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(StartupTest, LaunchFilesReachTheRecentListOnceTheWindowHasPainted)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    // Well before the fallback for a window that never paints.
    EXPECT_TRUE(TestSupport::waitUntil(
        [&] {
            return recent() == QStringList{path("b.md"), path("a.md")};
        },
        1500))
        << recent().join(u',').toStdString();
}

TEST_F(StartupTest, AFileOpenedBeforeTheFirstFrameStaysTheNewest)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    delegate->openFileInTab(path("c.md"), nullptr);
    EXPECT_EQ(delegate->recentDocuments().paths(), (QStringList{path("c.md"), path("b.md"), path("a.md")}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->recentDocuments().isIdle(); }));
    EXPECT_EQ(recent(), (QStringList{path("c.md"), path("b.md"), path("a.md")}));
}

TEST_F(StartupTest, LaunchFilesAreNotedWhenTheProgramEndsBeforeAnyFrame)
{
    delegate->applicationDidFinishLaunching({path("a.md"), path("b.md")});
    delegate.reset();
    EXPECT_EQ(recent(), (QStringList{path("b.md"), path("a.md")}));
}

TEST_F(StartupTest, TheRecentMenuShowsLaunchFilesEvenBeforeTheFirstFrame)
{
    delegate->applicationDidFinishLaunching({path("a.md")});
    QMenu menu;
    delegate->rebuildRecentFilesMenu(&menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_EQ(menu.actions().first()->data().toString(), path("a.md"));
}

TEST_F(StartupTest, TheWindowIconArrivesOnceTheFirstWindowHasPainted)
{
    QGuiApplication::setWindowIcon(QIcon());
    delegate->runAfterFirstFrame([] { AppEnvironment::setWindowIcon(); });
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(TestSupport::waitUntil([] { return !QGuiApplication::windowIcon().isNull(); }, 1500));
    EXPECT_FALSE(QGuiApplication::windowIcon().pixmap(32).isNull());

    // Work asked for after that frame runs at once.
    bool ran = false;
    delegate->runAfterFirstFrame([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(StartupLock, ALockFileLeftByAnEndedStartDoesNotHoldUpTheNext)
{
    const QString key = QStringLiteral("startup-lock");
    // A start that crashed leaves its lock file, with whatever it held, behind.
    TestSupport::writeFile(SingleInstance::socketDirectory() + QStringLiteral("/instance-") + key +
                               QStringLiteral(".start-lock"),
                           "4242\nbrimvale\nhost\n");
    SingleInstance next(key);
    EXPECT_EQ(next.start({}), SingleInstance::Role::primary);
}

} // namespace
