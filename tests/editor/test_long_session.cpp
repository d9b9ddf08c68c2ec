// A long session: many document windows opened, edited, switched through every mode, with the
// find bar and the sidebar shown and hidden, saved and closed, some with postponed work still
// pending. Afterwards every widget they made is gone, no postponed work is left to run on a
// closed window, and every document was saved whole. Run under AddressSanitizer and
// LeakSanitizer, this is the leak test of the window; bench/bench_session.cpp measures memory.
//
// BRIMVALE_SESSION_WINDOWS sets how many windows (default 24; the benchmark does 200).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/SidebarView.h"
#include "platform/Alert.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::sidebarOf;

using TestSupport::textViewOf;

namespace {

int sessionWindows()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("BRIMVALE_SESSION_WINDOWS", &ok);
    return ok && count > 0 ? count : 24;
}

void flushDeferredDeletes()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(LongSessionTest, WindowsOpenedUsedAndClosedLeaveNothingBehind)
{
    L10n::shared().setLanguage(AppLanguage::en);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScriptedAlerts alerts;
    ManualTaskClock clock;

    // One window first, so that what lives for the whole process (the web engine's profile,
    // fonts, styles) is already there when the count is taken.
    {
        auto warm = std::make_unique<EditorWindowController>();
        warm->page()->show();
        warm->setViewMode(EditorViewMode::split);
        warm->windowWillCloseNow();
    }
    flushDeferredDeletes();
    const qsizetype widgetsBefore = QApplication::allWidgets().size();

    const int count = sessionWindows();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const QString file = dir.filePath(QStringLiteral("doc-%1.md").arg(i));
        TestSupport::writeFile(file, QStringLiteral("# Document %1\n\nSome *text* with `code`.\n").arg(i).toUtf8());
        auto c = std::make_unique<EditorWindowController>(file);
        ASSERT_EQ(c->document().filePath(), file);
        c->page()->show();
        const qsizetype end = textViewOf(*c)->length();
        ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{end, 0}, QStringLiteral("\n## Added\n"), {end + 10, 0}}));

        // Every mode, the preview's web view made on the way.
        c->setViewMode(EditorViewMode::split);
        c->setViewMode(EditorViewMode::preview);
        ASSERT_NE(c->previewView(), nullptr);
        c->setViewMode(EditorViewMode::edit);
        c->showFindBar(i % 2 == 0);
        c->performSearch(QStringLiteral("text"), false);
        EXPECT_EQ(c->searchMatches().size(), 1);
        c->hideFindBar();
        c->setSidebarVisible(true, SidebarTab::outline);
        ASSERT_NE(sidebarOf(*c), nullptr);
        c->setSidebarVisible(true, SidebarTab::files);
        c->setSidebarVisible(false);
        c->saveDocument();
        EXPECT_FALSE(c->document().isModified());

        // Half the windows run their postponed work; the others close with it still pending.
        if (i % 2 == 0)
            clock.advance(1000);
        else
            ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral(" "), {1, 0}}));
        c->windowWillCloseNow();
        c.reset();
        // Whatever was pending for the closed window never runs.
        clock.advance(1000);
        EXPECT_EQ(clock.pendingCount(), 0);
        EXPECT_EQ(TestSupport::readFile(file),
                  QStringLiteral("# Document %1\n\nSome *text* with `code`.\n\n## Added\n").arg(i).toUtf8());
    }
    flushDeferredDeletes();
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    EXPECT_TRUE(alerts.shown.isEmpty());
}
