// The tab bar of a window at its smallest width holding many documents with long names: every
// title stays readable, the current one included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/TabHostWindow.h"
#include "editor/EditorWindowController.h"
#include "l10n/L10n.h"
#include "support/TestSupport.h"

namespace {

TEST(TabBar, ManyTabsInANarrowWindowKeepReadableTitlesAndScroll)
{
    L10n::shared().setLanguage(AppLanguage::en);
    QTemporaryDir dir;
    TabHostWindow host;
    std::vector<std::unique_ptr<EditorWindowController>> controllers;
    for (int i = 1; i <= 7; ++i) {
        const QString file = dir.filePath(QStringLiteral("notes-chapter-%1-final-draft.md").arg(i));
        TestSupport::writeFile(file, "text\n");
        controllers.push_back(std::make_unique<EditorWindowController>(file));
        host.insertController(controllers.back().get());
    }
    host.resize(600, 420);
    host.show();
    QApplication::processEvents();
    QTabBar *bar = host.tabWidget()->tabBar();
    EXPECT_EQ(bar->elideMode(), Qt::ElideMiddle);
    EXPECT_TRUE(bar->usesScrollButtons());
    ASSERT_EQ(bar->count(), 7);
    ASSERT_LE(bar->width(), 600);
    for (const int current : {6, 0, 3}) {
        SCOPED_TRACE(current);
        bar->setCurrentIndex(current);
        QApplication::processEvents();
        // Every tab, the current one too, is wide enough for a readable title, and the current
        // one is in view.
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_GE(bar->tabRect(i).width(), 120) << i;
        const QRect shown = bar->tabRect(current);
        EXPECT_GE(shown.left(), 0);
        EXPECT_LE(shown.right(), bar->width());
    }
}

// A controller owns its page: when it goes, its tab goes with it and the host never answers with
// it again, even for a page made later at the same address; a page moved to another host belongs
// to that host only.
TEST(TabBar, PagesBelongToTheirControllerAndToTheHostTheyAreIn)
{
    TabHostWindow first;
    TabHostWindow second;
    auto a = std::make_unique<EditorWindowController>();
    auto b = std::make_unique<EditorWindowController>();
    first.insertController(a.get());
    first.insertController(b.get());
    ASSERT_EQ(first.controllers(), (QList<EditorWindowController *>{a.get(), b.get()}));

    QPointer<QWidget> page = a->page();
    a.reset();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(first.controllers(), QList<EditorWindowController *>{b.get()});
    EXPECT_EQ(first.indexOf(b.get()), 0);
    for (int i = 0; i < 20; ++i) {
        auto c = std::make_unique<EditorWindowController>();
        first.insertController(c.get());
        EXPECT_EQ(first.controllers(), (QList<EditorWindowController *>{b.get(), c.get()}));
        EXPECT_EQ(first.currentController(), c.get());
        c.reset();
        EXPECT_EQ(first.controllers(), QList<EditorWindowController *>{b.get()});
    }

    first.removeController(b.get());
    second.insertController(b.get());
    EXPECT_EQ(first.count(), 0);
    EXPECT_EQ(first.indexOf(b.get()), -1);
    EXPECT_EQ(first.currentController(), nullptr);
    EXPECT_EQ(second.currentController(), b.get());
    EXPECT_EQ(b->page()->window(), &second);
}

} // namespace
