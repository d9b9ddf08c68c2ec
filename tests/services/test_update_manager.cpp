/*
 * Runs the update check against an HTTP server on the loopback address and looks at what the user
 * would notice: the alerts shown and the addresses opened. The fixture points the endpoint
 * variable at that server, so this has to happen before a test creates its manager. Each test then
 * prepares a response, scripts the answers to the alerts, runs one check and waits for its end.
 * Version comparison, manifest parsing and the choice of openable addresses are also tested
 * directly, without a server. Environment, language and URL handlers are shared by the whole
 * process, so they are set and put back around the tests.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "services/UpdateManager.h"
#include "support/TestSupport.h"

using TestSupport::waitUntil;

// Stands in for the browser: records every address the program hands over.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its name, "open", so that function has to stay a slot of a class
    // with Q_OBJECT, and the moc file has to be included at the end.
    OpenedUrls()
    {
        for (const char *scheme : {"http", "https", "customapp"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // The handlers are registered for the whole process and would otherwise still name this object
    // after it is gone.
    ~OpenedUrls() override
    {
        for (const char *scheme : {"http", "https", "customapp"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

namespace {

// A small HTTP server on 127.0.0.1 that answers every request with one canned response, or holds
// the connection open without a word.
class ManifestServer {
public:
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // When false, a request is read and counted but gets no reply, and the connection stays open
    // until the client closes it.
    bool answers = true;
    // Counts a request once its headers are complete, whether or not it is answered.
    int requests = 0;
    // Only counted while the server stays silent. When it answers, it closes the connection
    // itself, and that end says nothing about the client.
    int closedByClient = 0;

    ManifestServer()
    {
        // Port 0 lets the system choose a free one, which url() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in several parts, so the bytes are gathered for each
                    // socket until the blank line that ends the headers.
                    m_pending[socket] += socket->readAll();
                    if (!m_pending[socket].contains("\r\n\r\n"))
                        return;
                    ++requests;
                    if (!answers)
                        return;
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\nContent-Type: " +
                                  contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    // The connection closes only after the written bytes have been sent, so a
                    // large body is not cut off.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    if (!answers)
                        ++closedByClient;
                    // Deletion is put off because the socket is still emitting its own signal at
                    // this point.
                    socket->deleteLater();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/version.json").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// An address where nothing listens: a port taken and let go again.
QString refusedUrl()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/version.json").arg(port);
}

class UpdateManagerTest : public ::testing::Test {
protected:
    // Every check goes to the test's own server: the override is set before any manager exists.
    void SetUp() override
    {
        // The server member has been listening since it was constructed, so its port is already
        // known here.
        qputenv(UpdateManager::endpointVariable, server.url().toUtf8());
        // The alert texts are compared word for word, so the language must not depend on the
        // system or on an earlier test.
        L10n::shared().setLanguage(AppLanguage::en);
    }
    void TearDown() override { qunsetenv(UpdateManager::endpointVariable); }

    // Runs one check and waits until it has ended.
    void check(UpdateManager &manager, bool isUserInitiated)
    {
        int finished = 0;
        // Connected before the check starts, so that one which ends at once is counted as well.
        // The wait asks for exactly one signal.
        QObject::connect(&manager, &UpdateManager::checkFinished, [&] { ++finished; });
        manager.checkForUpdates(isUserInitiated);
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    }

    ManifestServer server;
    OpenedUrls browser;
};

TEST_F(UpdateManagerTest, EndpointOverrideIsInForce)
{
    UpdateManager manager;
    EXPECT_EQ(manager.versionCheckURL(), QUrl(server.url()));
    EXPECT_NE(manager.versionCheckURL(), QUrl(BuildSettings::updateURL()));
    EXPECT_EQ(manager.currentVersion(), BuildSettings::version());
    EXPECT_EQ(UpdateManager::shared().versionCheckURL(), QUrl(server.url()));

    // An override that is no web address leaves the built-in endpoint in place.
    qputenv(UpdateManager::endpointVariable, "file:///etc/passwd");
    // A new manager is made because the variable has just changed. A file address is not used, and
    // the built-in endpoint takes its place.
    EXPECT_EQ(UpdateManager().versionCheckURL(), QUrl(BuildSettings::updateURL()));
}

TEST(VersionComparison, DigitsByValueOtherCharactersOneByOne)
{
    struct Case {
        const char *a;
        const char *b;
        int order;
    };
    // Runs of digits are compared as numbers: in "1.10.0" against "1.9.3", 10 beats 9, and "02"
    // equals "2". Other characters go by their code: in "1.0-beta" against "1.0.1" the "-" comes
    // before the ".", so the beta is older. If one string ends first it is the smaller, as "3" is
    // against "3.". The runs of 23 digits would overflow a 64-bit integer, so they cannot simply
    // be converted.
    const Case cases[] = {
        {"1.10.0", "1.9.3", 1},
        {"2.0", "2.0", 0},
        {"1.0.0", "1.0", 1},
        {"1.0", "1.0.0", -1},
        {"1.2.0b", "1.2.0", 1},
        {"1.2.0", "1.2.0b", -1},
        {"1.2.0a", "1.2.0b", -1},
        {"1.10.0", "1.9.0", 1},
        {"10", "9", 1},
        {"1.02", "1.2", 0},
        {"", "", 0},
        {"", "1", -1},
        {"v2", "v10", -1},
        {"2.0.0", "10.0", -1},
        {"1.0-beta", "1.0.1", -1},
        {"3", "3.", -1},
        {"99999999999999999999999.1", "99999999999999999999998.9", 1}, // beyond 64 bits
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UpdateManager::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order)
            << c.a << " vs " << c.b;
        // The swapped call has to give the opposite sign, which catches a comparison that treats
        // its two sides differently.
        EXPECT_EQ(UpdateManager::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.order)
            << c.b << " vs " << c.a;
    }
    EXPECT_TRUE(UpdateManager::isNewer(u"1.10.0", u"1.9.0"));
    // An equal version is not newer, otherwise the program would keep offering the version already
    // installed.
    EXPECT_FALSE(UpdateManager::isNewer(u"2.0", u"2.0"));
}

TEST(ManifestRules, UnusableUnlessAnObjectWithATextLatestVersion)
{
    // The version has to be a text: the number 2 and null are refused, not converted. The last
    // entry lacks its closing brace, so a cut-off response counts as no manifest even though the
    // version can be read.
    const char *unusable[] = {
        "",
        "not json",
        "<html><body>500</body></html>",
        "[\"1.2.0\"]",
        "{}",
        "\"2.0\"",
        "{\"release_notes\": \"x\"}",
        "{\"latest_version\": 2}",
        "{\"latest_version\": null}",
        "{\"latest_version\": \"2.0\"",
    };
    for (const char *body : unusable)
        EXPECT_FALSE(UpdateManager::parseManifest(body).has_value()) << body;

    const auto only = UpdateManager::parseManifest(R"({"latest_version": "2.0"})");
    ASSERT_TRUE(only.has_value());
    EXPECT_EQ(only->latestVersion, "2.0");
    EXPECT_FALSE(only->releaseNotes.has_value());
    EXPECT_FALSE(only->downloadURL.has_value());

    // The unknown key "x" must not matter, so that a manifest may gain fields without breaking
    // programs already installed.
    const auto full = UpdateManager::parseManifest(
        R"({"latest_version": "2.0", "release_notes": "Faster", "download_url": "https://example.org/d", "x": 1})");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->releaseNotes, QString("Faster"));
    EXPECT_EQ(full->downloadURL, QString("https://example.org/d"));

    // Keys of the wrong type count as missing.
    const auto wrong =
        UpdateManager::parseManifest(R"({"latest_version": "2.0", "release_notes": 5, "download_url": []})");
    ASSERT_TRUE(wrong.has_value());
    EXPECT_FALSE(wrong->releaseNotes.has_value());
    EXPECT_FALSE(wrong->downloadURL.has_value());
}

TEST(DownloadAddress, OnlyWebAddressesAreOpened)
{
    EXPECT_TRUE(UpdateManager::openableURL("https://example.org/download").has_value());
    // The scheme is recognised in capitals too.
    EXPECT_TRUE(UpdateManager::openableURL("HTTP://example.org/").has_value());
    for (const char *address : {"file:///etc/passwd", "customapp://run", "javascript:alert(1)", "https://", "not a url",
                                "", "https://exa mple.org/"})
        EXPECT_FALSE(UpdateManager::openableURL(QString::fromLatin1(address)).has_value()) << address;
}

TEST_F(UpdateManagerTest, NewerVersionOffersTheDownloadAndOpensIt)
{
    // In the raw string "\n" is still the JSON escape; it becomes a line break when parsed. The
    // tags have to reach the alert as they are, as plain characters.
    server.body = R"({"latest_version": "9.1.0", "release_notes": "Faster <b>search</b>\nFixes",
                      "download_url": "https://example.org/get"})";
    // A newer version is announced whether or not the user asked. Only the other outcomes differ
    // between the two kinds of check.
    for (const bool userInitiated : {true, false}) {
        ScriptedAlerts alerts({Alert::firstButton});
        UpdateManager manager;
        check(manager, userInitiated);
        ASSERT_EQ(alerts.shown.size(), 1);
        const Alert &alert = alerts.shown[0];
        EXPECT_EQ(alert.messageText, "New Version 9.1.0");
        EXPECT_EQ(alert.informativeText, "Current version: 1.0.0\nLatest version: 9.1.0\n\nRelease Notes:\n"
                                         "Faster <b>search</b>\nFixes");
        EXPECT_EQ(alert.buttons, QStringList({"Update", "Later"}));
        EXPECT_EQ(alert.style, Alert::Style::informational);
    }
    // The recorder lives through both rounds, so it holds one address from each.
    EXPECT_EQ(browser.urls, QList<QUrl>({QUrl("https://example.org/get"), QUrl("https://example.org/get")}));
    EXPECT_EQ(server.requests, 2);
}

TEST_F(UpdateManagerTest, OnlyLatestVersionUsesTheDefaultNotesAndTheWebsite)
{
    // Both optional keys are absent. The alert then shows the default notes, and its first button
    // opens the website.
    server.body = R"({"latest_version": "1.10.0"})";
    ScriptedAlerts alerts({Alert::firstButton});
    UpdateManager manager;
    check(manager, false);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown[0].informativeText.endsWith("Release Notes:\nPerformance and usability improvements"));
    EXPECT_EQ(browser.urls, QList<QUrl>({QUrl(BuildSettings::websiteURL())}));
}

TEST_F(UpdateManagerTest, LaterOpensNothing)
{
    server.body = R"({"latest_version": "2.0"})";
    ScriptedAlerts alerts({Alert::secondButton});
    UpdateManager manager;
    check(manager, true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(browser.urls.isEmpty());
}

TEST_F(UpdateManagerTest, DownloadAddressThatIsNoWebPageIsIgnored)
{
    for (const char *address : {"file:///etc/passwd", "customapp://install", "::not a url::"}) {
        // The newer version is still announced, but pressing the first button opens nothing. An
        // address that is present and unusable is not replaced by the website, unlike one that is
        // missing.
        server.body = QByteArray(R"({"latest_version": "2.0", "download_url": ")") + address + "\"}";
        ScriptedAlerts alerts({Alert::firstButton});
        UpdateManager manager;
        check(manager, true);
        EXPECT_EQ(alerts.shown.size(), 1) << address;
    }
    EXPECT_TRUE(browser.urls.isEmpty());
}

// What a check says about a response that is no newer version, asked for and silent.
struct QuietCase {
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char *name;
    int status;
    const char *contentType;
    const char *body;
};

class NoNewerVersionTest : public UpdateManagerTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(NoNewerVersionTest, UserHearsUpToDateSilentCheckSaysNothing)
{
    const QuietCase &c = GetParam();
    server.status = c.status;
    server.contentType = c.contentType;
    server.body = c.body;
    {
        // The first set of scripted alerts ends with this block, so the second one counts only
        // what the user's own check shows.
        ScriptedAlerts alerts;
        UpdateManager manager;
        check(manager, false);
        EXPECT_TRUE(alerts.shown.isEmpty());
    }
    ScriptedAlerts alerts;
    UpdateManager manager;
    check(manager, true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Up to Date");
    EXPECT_EQ(alerts.shown[0].informativeText, "Brimvale 1.0.0 is the latest version.");
    EXPECT_EQ(alerts.shown[0].buttons, QStringList({"OK"}));
    EXPECT_TRUE(browser.urls.isEmpty());
    // Both checks did reach the server, so the silence of the first one is not due to a check that
    // never ran.
    EXPECT_EQ(server.requests, 2);
}

// The first two are valid manifests that bring nothing newer; the others are no manifests at all.
// The "number" case would count as newer than 1.0.0 if the 2 were accepted, so it also shows that
// the parser refuses it.
INSTANTIATE_TEST_SUITE_P(
    Responses, NoNewerVersionTest,
    ::testing::Values(QuietCase{"equal", 200, "application/json", R"({"latest_version": "1.0.0"})"},
                      QuietCase{"older", 200, "application/json", R"({"latest_version": "0.9.12"})"},
                      QuietCase{"number", 200, "application/json", R"({"latest_version": 2})"},
                      QuietCase{"htmlError", 500, "text/html", "<html><body>Internal Server Error</body></html>"},
                      QuietCase{"notFound", 404, "text/html", "<h1>Not Found</h1>"},
                      QuietCase{"emptyBody", 200, "application/json", ""},
                      QuietCase{"emptyObject", 200, "application/json", "{}"}),
    [](const ::testing::TestParamInfo<QuietCase> &info) { return std::string(info.param.name); });

TEST_F(UpdateManagerTest, StatusCodeIsNotExaminedWhenTheBodyIsAManifest)
{
    // The body decides, not the status: a 503 with a valid manifest is treated like a 200.
    server.status = 503;
    server.body = R"({"latest_version": "3.0"})";
    ScriptedAlerts alerts;
    UpdateManager manager;
    check(manager, false);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "New Version 3.0");
}

TEST_F(UpdateManagerTest, RefusedConnectionFailsAloudOnlyWhenAsked)
{
    // Replaces the address set by SetUp, and has to come before the managers below are created.
    qputenv(UpdateManager::endpointVariable, refusedUrl().toUtf8());
    {
        ScriptedAlerts alerts;
        UpdateManager manager;
        check(manager, false);
        EXPECT_TRUE(alerts.shown.isEmpty());
    }
    // In this alert the first button is "Visit Website", so the scripted answer opens the website.
    ScriptedAlerts alerts({Alert::firstButton});
    UpdateManager manager;
    check(manager, true);
    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert &alert = alerts.shown[0];
    EXPECT_EQ(alert.messageText, "Update Check Failed");
    EXPECT_EQ(alert.informativeText, "Could not reach " + BuildSettings::websiteHost() + ": Connection refused");
    EXPECT_EQ(alert.buttons, QStringList({"Visit Website", "OK"}));
    EXPECT_EQ(browser.urls, QList<QUrl>({QUrl(BuildSettings::websiteURL())}));
}

TEST_F(UpdateManagerTest, ServerThatNeverAnswersEndsInATimeout)
{
    server.answers = false;
    ScriptedAlerts alerts({Alert::secondButton});
    UpdateManager manager;
    // Far shorter than the time the helper has to wait for the end of the check; the server will
    // never end the request itself.
    manager.setRequestTimeout(200);
    check(manager, true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].informativeText,
              "Could not reach " + BuildSettings::websiteHost() + ": The request timed out.");
    EXPECT_TRUE(browser.urls.isEmpty());
}

TEST_F(UpdateManagerTest, OversizedResponseIsNoManifest)
{
    // The notes alone are 2 << 20 = 2097152 bytes. The JSON is well formed and 9.0 is newer, so
    // "Up to Date" can only mean that the size made the response unusable.
    server.body = R"({"latest_version": "9.0", "release_notes": ")" + QByteArray(2 << 20, 'x') + "\"}";
    ScriptedAlerts alerts;
    UpdateManager manager;
    check(manager, true);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Up to Date");
}

TEST_F(UpdateManagerTest, AlertsFollowTheInterfaceLanguage)
{
    server.body = R"({"latest_version": "1.0.0"})";
    L10n::shared().setLanguage(AppLanguage::de);
    ScriptedAlerts alerts;
    UpdateManager manager;
    check(manager, true);
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // language is shared by the whole process.
    L10n::shared().setLanguage(AppLanguage::en);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, "Auf dem neuesten Stand");
    EXPECT_EQ(alerts.shown[0].informativeText, "Brimvale 1.0.0 ist die neueste Version.");
}

TEST_F(UpdateManagerTest, ChecksGoThroughTheUpdateModule)
{
    // The program never links the network library: its checks reach the network through the
    // module, which this test program does not link either.
    server.body = R"({"latest_version": "1.0.0"})";
    ScriptedAlerts alerts;
    UpdateManager manager;
    check(manager, false);
    EXPECT_TRUE(TestSupport::mappedInProcess("/brimvale-update.so"));
    EXPECT_EQ(server.requests, 1);
}

TEST_F(UpdateManagerTest, ManagerGoneBeforeTheAnswerEndsItsCheckUnheard)
{
    // Besides keeping the request open, this makes the server count the connection when the client
    // closes it.
    server.answers = false;
    ScriptedAlerts alerts;
    int finished = 0;
    {
        UpdateManager manager;
        QObject::connect(&manager, &UpdateManager::checkFinished, [&] { ++finished; });
        manager.setRequestTimeout(100);
        manager.checkForUpdates(true);
        // The request has to have arrived before the block ends, so that the manager is destroyed
        // in the middle of a check and not before it began.
        ASSERT_TRUE(waitUntil([&] { return server.requests == 1; }));
    }
    // The request went with its manager: the connection is closed, and nothing is reported.
    ASSERT_TRUE(waitUntil([&] { return server.closedByClient == 1; }));
    // Destroying the manager is not an end of the check in the usual sense: the signal stays out
    // and no failure alert appears, even though the user had asked.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

} // namespace

#include "test_update_manager.moc"
