// The program as started: printing is a module of its own, loaded the first time the user prints
// or opens Page Setup. This test program links neither the module nor the print system, as the
// program does not. (Printing through the module: test_export_window, test_reading_view_window.)
#include <gtest/gtest.h>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PrintSettings.h"
#include "editor/PrintTestSupport.h"
#include "support/WindowAccess.h"

using PrintTestSupport::printSystemLoaded;
using TestSupport::textViewOf;

TEST(PrintModule, IsLoadedOnlyWhenTheUserFirstOpensPageSetupOrPrints)
{
    EditorWindowController c;
    c.page()->show();
    textViewOf(c)->setString(QStringLiteral("# Loaded late\n"));
    EXPECT_EQ(Printing::loaded(), nullptr);
    EXPECT_FALSE(printSystemLoaded()) << "the print system was loaded before anything was printed";

    ScriptedPrintDialogs dialogs; // both dialogs are cancelled
    c.pageSetup();
    Printing *printing = Printing::loaded();
    ASSERT_NE(printing, nullptr);
    EXPECT_TRUE(printSystemLoaded());
    EXPECT_EQ(dialogs.pageSetupsShown, 1);

    // Every window, and Page Setup without one, works on the one printer of the one module.
    EditorWindowController other;
    other.printDocument();
    PrintSettings::runPageSetup(nullptr);
    EXPECT_EQ(dialogs.printDialogsShown, 1);
    EXPECT_EQ(dialogs.pageSetupsShown, 2);
    EXPECT_EQ(Printing::shared(), printing);
    EXPECT_EQ(&PrintSettings::shared(), &printing->printer());
}
