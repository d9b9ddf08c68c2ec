// A file named at start-up that cannot be opened: the window is on screen first, and the alert
// about the file belongs to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/AppDelegate.h"
#include "app/RecentDocuments.h"
#include "app/TabHostWindow.h"
#include "editor/EditorWindowController.h"
#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "support/TestSupport.h"

TEST(LaunchAlert, TheWindowIsShownBeforeTheAlertAboutAFileThatCannotBeOpened)
{
    L10n::shared().setLanguage(AppLanguage::en);
    QFile::remove(RecentDocuments::defaultFilePath());
    QTemporaryDir work;
    QDir(work.path()).mkdir(QStringLiteral("folder.md"));
    struct Case {
        const char *name;
        QString path;
    };
    // The first path does not exist. The second does, but it is a device that supplies bytes
    // without end, so reading it to its end would not finish.
    const QList<Case> cases = {
        {"missing", work.filePath(QStringLiteral("missing.md"))},
        {"not a regular file", QStringLiteral("/dev/zero")},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        AppDelegate delegate;
        delegate.quitApplication = [] {};
        delegate.checkForUpdatesAtLaunch = false;
        QList<bool> windowShownAtAlert;
        QStringList messages;
        // Answers the alert in place of a user and notes window visibility at that very moment;
        // checking after the launch could not tell which came first.
        Alert::setResponder([&](Alert &alert) {
            bool shown = false;
            for (TabHostWindow *host : delegate.hostWindows())
                shown = shown || host->isVisible();
            windowShownAtAlert << shown;
            messages << alert.messageText;
            return int(Alert::firstButton);
        });
        delegate.applicationDidFinishLaunching({k.path});
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !messages.isEmpty(); }, 5000));
        // The responder refers to locals of this pass, so it is taken out before they go out of
        // scope.
        Alert::setResponder({});
        // Comparing whole lists also requires that exactly one alert appeared.
        EXPECT_EQ(messages, QStringList{tr_(QStringLiteral("open_failed"))});
        EXPECT_EQ(windowShownAtAlert, QList<bool>{true});
        // The failed file still leaves one document window open.
        ASSERT_EQ(delegate.windowControllers().size(), 1);
    }
}
