#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <memory>
#include <optional>

#include "services/ManifestFetcher.h"

// Asks the update manifest endpoint which version is current and, when a newer one exists,
// offers to open its download page in the browser. Nothing is ever downloaded or installed.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    // Replaces the built-in manifest endpoint (tests point it at a local server).
    static constexpr const char *endpointVariable = "BRIMVALE_UPDATE_URL";
    // How long one check may take before it counts as failed.
    static constexpr int defaultTimeoutMs = 15000;
    // A manifest is a few hundred bytes; anything far larger is not one.
    static constexpr qint64 maximumManifestBytes = 1 << 20;

    static UpdateManager &shared();

    // Both fields are fixed here: the version of the build and the endpoint (with its override).
    explicit UpdateManager(QObject *parent = nullptr);

    QString currentVersion() const { return m_currentVersion; }
    QUrl versionCheckURL() const { return m_versionCheckURL; }

    // Starts one check and returns at once; its outcome is shown later. A silent check speaks
    // only of a newer version; one the user asked for always ends in an alert.
    void checkForUpdates(bool isUserInitiated);

    void setRequestTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // What a usable manifest says; the optional keys are absent when missing or not text.
    struct Manifest {
        QString latestVersion;
        std::optional<QString> releaseNotes;
        std::optional<QString> downloadURL;
    };
    // The manifest in a response body, or none when it is unusable: no body, not JSON, not an
    // object, an empty object, or no text under "latest_version".
    static std::optional<Manifest> parseManifest(const QByteArray &body);

    // Orders two versions: runs of digits by their value, other characters one by one, and a
    // string that continues another is the greater. Negative, 0 or positive.
    static int compareVersions(QStringView a, QStringView b);
    static bool isNewer(QStringView latest, QStringView current) { return compareVersions(latest, current) > 0; }

    // The address to hand to the browser: only a well-formed http or https address with a host.
    static std::optional<QUrl> openableURL(const QString &address);

signals:
    // One check has ended: its alert was answered, or it ended silently.
    void checkFinished();

private:
    // Shows what one check found, by its rules for silent and asked-for checks, and reports its end.
    void finishCheck(const ManifestFetcher::Outcome &outcome, bool isUserInitiated);
    void showFailureAlert(const QString &description);
    void showUpToDateAlert();
    void showUpdateAvailableAlert(const QString &latestVersion, const QString &notes, const QString &downloadURL);

    QString m_currentVersion;
    QUrl m_versionCheckURL;
    int m_timeoutMs = defaultTimeoutMs;
    // The network access, from its module at the first check (none when it cannot be loaded).
    std::unique_ptr<ManifestFetcher> m_fetcher;
};
