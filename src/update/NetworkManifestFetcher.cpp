// The update check's network access: the module brimvale-update, loaded at the first check. It
// links the network library and nothing of the program's layers.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

#include "platform/ModuleIdentity.h"
#include "services/ManifestFetcher.h"

namespace {

// An answer of the server with an error status still carries the body that decides the check;
// only errors of the connection itself (refused, unreachable, broken, encrypted wrongly) fail it.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    const bool isHttpStatus = (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
    return error != QNetworkReply::NoError && !isHttpStatus;
}

class NetworkManifestFetcher final : public ManifestFetcher {
public:
    ~NetworkManifestFetcher() override
    {
        // The replies go with the network manager; none may report to a caller that is gone.
        for (QNetworkReply *reply : m_network.findChildren<QNetworkReply *>())
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
    }

    void fetch(const QUrl &url, int timeoutMs, qint64 maximumBytes,
               std::function<void(const Outcome &)> finished) override
    {
        QNetworkReply *reply = m_network.get(QNetworkRequest(url));
        struct State {
            bool timedOut = false;
            bool tooLarge = false;
        };
        auto state = std::make_shared<State>();

        // A fetch never hangs: past the timeout it ends as a failure of its own.
        auto *timeout = new QTimer(reply);
        timeout->setSingleShot(true);
        QObject::connect(timeout, &QTimer::timeout, reply, [reply, state] {
            state->timedOut = true;
            reply->abort();
        });
        timeout->start(timeoutMs);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maximumBytes] {
            if (reply->bytesAvailable() > maximumBytes) {
                state->tooLarge = true;
                reply->abort();
            }
        });

        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, finished = std::move(finished)] {
            reply->deleteLater();
            Outcome outcome;
            if (state->timedOut) {
                outcome.kind = Outcome::Kind::timedOut;
            } else if (state->tooLarge) {
                outcome.kind = Outcome::Kind::tooLarge;
            } else if (isTransportError(reply->error())) {
                outcome.kind = Outcome::Kind::failed;
                outcome.errorDescription = reply->errorString();
            } else {
                outcome.kind = Outcome::Kind::answered;
                outcome.body = reply->readAll();
            }
            finished(outcome);
        });
    }

private:
    QNetworkAccessManager m_network;
};

} // namespace

BRIMVALE_MODULE_IDENTITY(manifestFetcherInterface)

extern "C" __attribute__((visibility("default"))) ManifestFetcher *brimvale_manifest_fetcher()
{
    return new NetworkManifestFetcher();
}
