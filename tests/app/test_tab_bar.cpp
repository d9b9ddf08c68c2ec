// The tab bar of a window at its smallest width holding many documents with long names: every
// title stays readable, the current one included.
#include <gtest/gtest.h>

#include <QApplication>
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

} // namespace
