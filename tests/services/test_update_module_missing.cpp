// A program whose update module cannot be loaded (a broken install): a check the user asked for
// ends in the failure alert saying why, in the interface's language; a silent one ends without a
// word. This test program does not link the module, and is pointed at one that does not exist.
#include <gtest/gtest.h>

#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "services/UpdateManager.h"
#include "support/TestSupport.h"

using TestSupport::waitUntil;

namespace {

// Starts one check, sees that it returned before showing anything, and waits until it has ended.
void check(UpdateManager &manager, bool isUserInitiated, const ScriptedAlerts &alerts)
{
    int finished = 0;
    QObject counter;
    QObject::connect(&manager, &UpdateManager::checkFinished, &counter, [&] { ++finished; });
    manager.checkForUpdates(isUserInitiated);
    EXPECT_TRUE(alerts.shown.isEmpty()) << "the check did not return before its outcome";
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
}

} // namespace

TEST(UpdateModuleMissing, AskedForCheckFailsAloudSilentOneSaysNothing)
{
    qputenv("BRIMVALE_UPDATE_MODULE", "/nonexistent/brimvale-update.so");
    const struct {
        AppLanguage language;
        const char *title;
        const char *beforeHost;
        const char *afterHost;
    } cases[] = {
        {AppLanguage::en, "Update Check Failed", "Could not reach ",
         ": The network part of the update check could not be loaded."},
        {AppLanguage::de, "Suche nach Updates fehlgeschlagen", "",
         " ist nicht erreichbar: Der Netzwerkteil der Suche nach Updates konnte nicht geladen werden."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(AppLanguages::rawValue(c.language).toStdString());
        L10n::shared().setLanguage(c.language);
        UpdateManager manager;
        {
            ScriptedAlerts alerts;
            check(manager, false, alerts);
            EXPECT_TRUE(alerts.shown.isEmpty());
        }
        ScriptedAlerts alerts({Alert::secondButton});
        check(manager, true, alerts);
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].style, Alert::Style::warning);
        EXPECT_EQ(alerts.shown[0].messageText, QString::fromUtf8(c.title));
        EXPECT_EQ(alerts.shown[0].informativeText,
                  QString::fromUtf8(c.beforeHost) + BuildSettings::websiteHost() + QString::fromUtf8(c.afterHost));
        EXPECT_EQ(alerts.shown[0].buttons.size(), 2);
    }
    L10n::shared().setLanguage(AppLanguage::en);
}
