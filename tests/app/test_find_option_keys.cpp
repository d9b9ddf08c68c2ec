// Alt+W and Alt+R in the find bar of a window with its menu bar: the bar's own keys, before the
// menus' access keys (the Window menu answers Alt+W everywhere else).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/AppDelegate.h"
#include "app/TabHostWindow.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FindReplaceBarView.h"
#include "platform/Alert.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::findBarOf;
using TestSupport::textViewOf;

namespace {

TEST(FindOptionKeysTest, AltWAndAltRToggleTheOptionsInsteadOfOpeningMenus)
{
    L10n::shared().setLanguage(AppLanguage::en);
    ScriptedAlerts alerts;
    AppDelegate delegate;
    delegate.quitApplication = [] {};
    delegate.checkForUpdatesAtLaunch = false;
    delegate.applicationDidFinishLaunching();
    EditorWindowController *controller = delegate.activeController();
    ASSERT_NE(controller, nullptr);
    TabHostWindow *host = delegate.hostOf(controller);
    host->show();
    host->activateWindow();
    QApplication::setActiveWindow(host);
    textViewOf(*controller)->setString(QStringLiteral("cat concat cat"));
    controller->showFindBar(false);
    QLineEdit *field = findBarOf(*controller)->searchField();
    ASSERT_TRUE(TestSupport::waitUntil([field] { return field->hasFocus(); }, 5000));
    QCoreApplication::processEvents(); // the focus settles, with every filter of the field in place
    QTest::keyClicks(field, QStringLiteral("c\\w+"));
    EXPECT_EQ(controller->searchMatches().size(), 0);

    QTest::keyClick(field, Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(controller->isSearchRegularExpression());
    EXPECT_EQ(controller->searchMatches().size(), 3);
    QTest::keyClick(field, Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(controller->isSearchWholeWords());
    EXPECT_EQ(controller->searchMatches().size(), 3);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr); // no menu opened
    EXPECT_EQ(field->text(), QStringLiteral("c\\w+"));
    // Back in the text, Alt+W is the Window menu's again: the option stays as it is.
    textViewOf(*controller)->setFocus();
    QTest::keyClick(textViewOf(*controller), Qt::Key_W, Qt::AltModifier);
    EXPECT_TRUE(controller->isSearchWholeWords());
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    delegate.terminate();
}

} // namespace
