// A program whose print module cannot be loaded (a broken install): Print and Page Setup say so
// in the user's language and do nothing else. This test program does not link the module.
#include <gtest/gtest.h>

#include <functional>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PrintSettings.h"
#include "editor/PrintTestSupport.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "support/WindowAccess.h"

using PrintTestSupport::printSystemLoaded;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;

TEST(PrintModuleMissing, PrintAndPageSetupSayWhyAndDoNothingElse)
{
    // Set before the first print command, since the module is looked for only when one needs it.
    qputenv("BRIMVALE_PRINT_MODULE", "/nonexistent/brimvale-print.so");
    EditorWindowController c;
    c.page()->show();
    textViewOf(c)->setString(QStringLiteral("# Still here\n"));
    // Kept as found after setString, so the loop checks that printing leaves the flag alone,
    // whichever value it has.
    const bool modified = c.document().isModified();
    ScriptedAlerts alerts;
    ScriptedPrintDialogs dialogs;
    int steps = 0;
    dialogs.onPrint = [&](QPrinter &) { ++steps; };
    dialogs.onPageSetup = [&](QPrinter &) { ++steps; };

    // The last case repeats the first: a failed attempt must not silence the next one or make it
    // behave differently.
    const struct {
        const char *command;
        AppLanguage language;
        const char *expected;
        std::function<void()> run;
    } cases[] = {
        {"print", AppLanguage::en, "Printing could not be started: part of the installation is missing or damaged.",
         [&] { c.printDocument(); }},
        {"page setup", AppLanguage::de,
         "Das Drucken konnte nicht gestartet werden: Ein Teil der Installation fehlt oder ist beschädigt.",
         [&] { c.pageSetup(); }},
        {"page setup without a window", AppLanguage::ja,
         "プリントを開始できませんでした：インストールの一部が見つからないか、破損しています。",
         [] { PrintSettings::runPageSetup(nullptr); }},
        {"print again", AppLanguage::en,
         "Printing could not be started: part of the installation is missing or damaged.", [&] { c.printDocument(); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.command);
        // Changed between runs in the same window, so each message has to be looked up when it is
        // shown.
        L10n::shared().setLanguage(k.language);
        // A marker text: if a command wrote to the status bar, it would be gone afterwards.
        statusBarOf(c)->setStatusMessage(QStringLiteral("before"));
        alerts.shown.clear();
        k.run();
        // Stops the test before shown[0] is read from an empty list, and rules out a second alert.
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].messageText, QString::fromUtf8(k.expected));
        // The literal above fixes the wording, this line the key it comes from.
        EXPECT_EQ(alerts.shown[0].messageText, tr_(QStringLiteral("print_unavailable")));
        // None of these counts can be negative, so a sum of 0 means that each is 0.
        EXPECT_EQ(dialogs.printDialogsShown + dialogs.pageSetupsShown + steps, 0);
        EXPECT_EQ(Printing::loaded(), nullptr);
        EXPECT_FALSE(printSystemLoaded());
        EXPECT_EQ(c.document().text(), QStringLiteral("# Still here\n"));
        EXPECT_EQ(c.document().isModified(), modified);
        EXPECT_EQ(statusBarOf(c)->statusMessage(), QStringLiteral("before"));
    }
    // The language is shared by the whole process and would otherwise carry over.
    L10n::shared().setLanguage(AppLanguage::en);
}
