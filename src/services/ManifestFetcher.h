#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Fetches the body of the update manifest: the only part of the update check that needs the
// network library. It lives in a module of its own (brimvale-update), loaded at the first check,
// so that starting the program never loads the network libraries. The module takes nothing from
// the program's layers; every text the user sees is made by UpdateManager, except the network
// library's own description of a failed connection.
class ManifestFetcher {
public:
    // How one fetch ended.
    struct Outcome {
        enum class Kind {
            // The server answered (whatever its status); `body` is what it sent.
            answered,
            // The answer grew past the byte limit and was cut off: no manifest.
            tooLarge,
            // No answer came within the time allowed.
            timedOut,
            // The connection itself failed (refused, unreachable, broken, encrypted wrongly);
            // `errorDescription` is the network library's text for it.
            failed,
        };
        Kind kind = Kind::failed;
        QByteArray body;
        QString errorDescription;
    };

    virtual ~ManifestFetcher() = default;

    // A new fetcher, loading the module on the first call; nullptr (with a message on the error
    // output) when the module cannot be loaded. Pending fetches end unanswered with their fetcher.
    static std::unique_ptr<ManifestFetcher> create();

    // Starts one GET of `url` and returns at once. `finished` runs once, later, on the main thread,
    // unless the fetcher is destroyed first.
    virtual void fetch(const QUrl &url, int timeoutMs, qint64 maximumBytes,
                       std::function<void(const Outcome &)> finished) = 0;
};

// The name under which the module hands out a new fetcher (the caller owns it).
extern "C" {
using BrimvaleManifestFetcherEntry = ManifestFetcher *(*)();
}
inline constexpr const char *manifestFetcherEntryName = "brimvale_manifest_fetcher";
// Raised whenever ManifestFetcher or the entry changes, so that a module built for another one is refused.
inline constexpr int manifestFetcherInterface = 1;
