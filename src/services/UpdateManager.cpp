/*
 * Asks for a JSON manifest, compares its version text with the running build's and shows at most
 * one modal alert per check. checkForUpdates gives the request to the fetcher, whose callback
 * hands the outcome to finishCheck, and parsing, comparison and the alerts follow from there.
 * Whether the user asked travels inside the callback and not in a member, so one check can't
 * change how another reports. Each way through finishCheck ends with checkFinished, after any
 * alert has been answered. An address from the manifest reaches the browser only through
 * openInBrowser, which filters it with openableURL.
 */
#include "services/UpdateManager.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"

namespace {

// The format with `argument` in place of its first "%@" (the argument itself is not scanned).
QString formatted(const QString &format, const QString &argument)
{
    // A format without the mark comes back unchanged and the argument is dropped.
    const qsizetype at = format.indexOf(QStringLiteral("%@"));
    if (at < 0)
        return format;
    // The 2 skips the mark itself: in "Version %@!" the mark is at 8, so the result is the first 8
    // characters, the argument and the text from 10 on, "!".
    return format.left(at) + argument + format.mid(at + 2);
}

// ASCII digits only, because compareVersions relies on the order of the characters being the order
// of their values.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

void openInBrowser(const QString &address)
{
    if (const std::optional<QUrl> url = UpdateManager::openableURL(address))
        QDesktopServices::openUrl(*url);
}

} // namespace

// Created at the first call and never deleted, so its destructor doesn't run at exit.
UpdateManager &UpdateManager::shared()
{
    static UpdateManager *instance = new UpdateManager();
    return *instance;
}

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent), m_currentVersion(BuildSettings::version()), m_versionCheckURL(BuildSettings::updateURL())
{
    // An unset variable reads as empty. An override that isn't an http or https address with a
    // host is ignored, and the built-in endpoint stays.
    const QString override = qEnvironmentVariable(endpointVariable).trimmed();
    if (!override.isEmpty()) {
        const QUrl url(override, QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty())
            m_versionCheckURL = url;
    }
}

void UpdateManager::checkForUpdates(bool isUserInitiated)
{
    // Created on first use and kept; while creation yields none, each later check tries again.
    if (!m_fetcher)
        m_fetcher = ManifestFetcher::create();
    if (!m_fetcher) {
        // Without its network module a check cannot start; it still ends as a failed one does, later.
        ManifestFetcher::Outcome outcome;
        outcome.errorDescription = tr_(QStringLiteral("update_module_unavailable"));
        // The zero timer keeps the promise that the call returns before its outcome shows, so a
        // caller may still connect to checkFinished afterwards. With `this` as context, the call
        // is dropped if the manager is destroyed first.
        QTimer::singleShot(0, this, [this, outcome, isUserInitiated] { finishCheck(outcome, isUserInitiated); });
        return;
    }
    // The timeout is read here, so setRequestTimeout affects only checks started after it.
    m_fetcher->fetch(
        m_versionCheckURL, m_timeoutMs, maximumManifestBytes,
        [this, isUserInitiated](const ManifestFetcher::Outcome &outcome) { finishCheck(outcome, isUserInitiated); });
}

void UpdateManager::finishCheck(const ManifestFetcher::Outcome &outcome, bool isUserInitiated)
{
    using Kind = ManifestFetcher::Outcome::Kind;
    // A silent check that fails shows nothing, but it still reports its end.
    if (outcome.kind == Kind::timedOut || outcome.kind == Kind::failed) {
        if (isUserInitiated)
            showFailureAlert(outcome.kind == Kind::timedOut ? tr_(QStringLiteral("update_timed_out"))
                                                            : outcome.errorDescription);
        emit checkFinished();
        return;
    }
    std::optional<Manifest> manifest;
    if (outcome.kind == Kind::answered)
        manifest = parseManifest(outcome.body);
    // An answer without a usable manifest counts as no news: a silent check stays quiet, and an
    // asked-for one gets the up-to-date alert.
    if (!manifest) {
        if (isUserInitiated)
            showUpToDateAlert();
        emit checkFinished();
        return;
    }
    // The defaults stand in only for absent keys; an empty text in the manifest is kept as it is.
    const QString notes = manifest->releaseNotes.value_or(tr_(QStringLiteral("update_default_notes")));
    const QString url = manifest->downloadURL.value_or(BuildSettings::websiteURL());
    // Strictly newer: an equal or older version in the manifest offers nothing.
    if (isNewer(manifest->latestVersion, m_currentVersion))
        showUpdateAvailableAlert(manifest->latestVersion, notes, url);
    else if (isUserInitiated)
        showUpToDateAlert();
    emit checkFinished();
}

std::optional<UpdateManager::Manifest> UpdateManager::parseManifest(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue latest = object.value(QStringLiteral("latest_version"));
    // The version must be text: a JSON number such as 2.1 makes the whole manifest unusable.
    if (object.isEmpty() || !latest.isString())
        return std::nullopt;
    Manifest manifest{latest.toString(), std::nullopt, std::nullopt};
    // A missing key yields an undefined value, which fails isString just as a number does, so a
    // bad optional key costs only itself.
    if (const QJsonValue notes = object.value(QStringLiteral("release_notes")); notes.isString())
        manifest.releaseNotes = notes.toString();
    if (const QJsonValue url = object.value(QStringLiteral("download_url")); url.isString())
        manifest.downloadURL = url.toString();
    return manifest;
}

// Walks both strings with separate positions and returns at the first difference. For "1.10" and
// "1.9" the "1" and "." match, then the run "10" is longer than "9", so the result is 1.
int UpdateManager::compareVersions(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Runs of digits by value: without leading zeros, the longer run is the larger number,
            // and runs of one length compare digit by digit (no overflow however long they are).
            qsizetype runA = i;
            qsizetype runB = j;
            while (runA < a.size() && isDigit(a[runA]))
                ++runA;
            while (runB < b.size() && isDigit(b[runB]))
                ++runB;
            QStringView digitsA = a.sliced(i, runA - i);
            QStringView digitsB = b.sliced(j, runB - j);
            // One digit is always left, so "00" becomes "0" and equals "0".
            while (digitsA.size() > 1 && digitsA.front() == u'0')
                digitsA = digitsA.sliced(1);
            while (digitsB.size() > 1 && digitsB.front() == u'0')
                digitsB = digitsB.sliced(1);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB); order != 0)
                return order < 0 ? -1 : 1;
            // Each side moves past its own full run, leading zeros included: after the second run
            // of "1.02" and "1.2" the positions are 4 and 3.
            i = runA;
            j = runB;
            continue;
        }
        // Also decides a digit against a non-digit, by character code.
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    const bool restA = i < a.size();
    const bool restB = j < b.size();
    // Both used up means equal; otherwise the one with text left is greater, so "1.2.0" ranks
    // above "1.2".
    return restA == restB ? 0 : (restA ? 1 : -1);
}

std::optional<QUrl> UpdateManager::openableURL(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != u"https" && url.scheme() != u"http")
        return std::nullopt;
    return url;
}

void UpdateManager::showFailureAlert(const QString &description)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.messageText = tr_(QStringLiteral("update_failed_title"));
    alert.informativeText = formatted(tr_(QStringLiteral("update_failed_msg")), description);
    alert.buttons = {tr_(QStringLiteral("update_failed_visit")), tr_(QStringLiteral("ok"))};
    // runModal returns the answer, so the caller's checkFinished waits for it. Closing with the
    // other button opens nothing.
    if (alert.runModal(QApplication::activeWindow()) == Alert::firstButton)
        openInBrowser(BuildSettings::websiteURL());
}

void UpdateManager::showUpToDateAlert()
{
    Alert alert;
    alert.style = Alert::Style::informational;
    alert.messageText = tr_(QStringLiteral("update_latest_title"));
    // Names the running version, not the one in the manifest, which may be missing or older.
    alert.informativeText = formatted(tr_(QStringLiteral("update_latest_msg")), m_currentVersion);
    alert.buttons = {tr_(QStringLiteral("ok"))};
    alert.runModal(QApplication::activeWindow());
}

void UpdateManager::showUpdateAvailableAlert(const QString &latestVersion, const QString &notes,
                                             const QString &downloadURL)
{
    Alert alert;
    alert.style = Alert::Style::informational;
    // The version goes in as the argument, so a "%@" inside it stays literal text.
    alert.messageText = formatted(tr_(QStringLiteral("update_available_title")), latestVersion);
    // Shown as plain text: whatever the manifest says is never markup.
    alert.informativeText = tr_(QStringLiteral("current_version")) + QStringLiteral(": ") + m_currentVersion + u'\n' +
                            tr_(QStringLiteral("latest_version")) + QStringLiteral(": ") + latestVersion +
                            QStringLiteral("\n\n") + tr_(QStringLiteral("release_notes")) + QStringLiteral(":\n") +
                            notes;
    alert.buttons = {tr_(QStringLiteral("update_now")), tr_(QStringLiteral("update_later"))};
    if (alert.runModal(QApplication::activeWindow()) == Alert::firstButton)
        openInBrowser(downloadURL); // an address that is no web page is ignored
}
