#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

#include "app/InstanceMessage.h"

class DelayedTask;
class QSocketNotifier;

// One running Brimvale per user and display. The first process listens on a local socket in a
// private (0700) folder of the user's runtime directory; a later start connects, hands over the
// absolute paths it was given and exits. The listener accepts only peers of its own user id, so
// another account on the same machine can never make this one open a file.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `key` separates instances (the display by default); tests pass their own.
    explicit SingleInstance(const QString &key = defaultKey(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // The private folder the socket lives in, created 0700 when missing. Empty when no folder
    // that only this user can enter is available (then no hand-over happens at all).
    static QString socketDirectory();
    // The display this process shows its windows on ("wayland-0", ":1", or "none").
    static QString defaultKey();
    QString socketPath() const { return m_socketPath; }

    enum class Role { primary, handedOver, standalone };
    // Hands `absolutePaths` to a running instance, or becomes the one that listens.
    // handedOver: a running instance took the paths (an empty list asks it to come forward);
    // primary: this process now listens; standalone: no safe socket folder, run on our own.
    // `namesNotText`: absolute names, as bytes, that are not UTF-8: the running instance refuses
    // them with its message (this process, about to leave, could not show it).
    Role start(const QStringList &absolutePaths, const QList<QByteArray> &namesNotText = {});

    // Turns command-line arguments (after the program name) into absolute paths: everything
    // that is not an option, everything after "--", and file: URLs as local paths.
    // With `argumentBytes` (the arguments as the command line spelled them), an argument whose
    // text does not give back its bytes is left out and its absolute name, as bytes, goes to
    // `namesNotText` instead.
    static QStringList pathsFromArguments(const QStringList &arguments, const QString &workingDirectory,
                                          const QList<QByteArray> &argumentBytes = {},
                                          QList<QByteArray> *namesNotText = nullptr);

    // Limits of one hand-over message, so a peer cannot make the listener hoard memory.
    static constexpr qint64 maximumMessageBytes = InstanceMessageReader::maximumBytes;
    static constexpr int maximumPaths = InstanceMessageReader::maximumPaths;
    // Connections whose message has not come in full yet; a further one is turned away (its start
    // then opens its files itself), so idle peers cannot pile up.
    static constexpr int maximumPendingConnections = 16;
    // How long a connection may stay without its whole message before it is dropped. A real later
    // start sends everything at once.
    int incompleteTimeoutMs = 5000;
    // When the process is out of descriptors a waiting start cannot be taken in; the listener looks
    // again after this long rather than waking over and over.
    static constexpr int acceptPauseMs = 250;

    // Connections still waiting for the rest of their message, and the bytes they hold.
    int pendingConnections() const { return int(m_connections.size()); }
    qsizetype bufferedBytes() const;

signals:
    // A later start handed over these paths (absolute, in the order given).
    void filesReceived(const QStringList &paths);
    // A later start without paths: the user expects to see a window come forward.
    void activationRequested();
    // The desktop's activation token the later start was given (before the two above).
    void activationTokenReceived(const QString &token);
    // A later start named files whose names are not UTF-8 (shown with U+FFFD): refused.
    void namesRefused(const QStringList &names);

private:
    bool tryHandOver(const QStringList &absolutePaths, const QList<QByteArray> &namesNotText);
    bool listen();
    void acceptConnections();
    void readMessage(quint64 id);
    void drop(quint64 id);
    struct Connection;
    void scheduleDeadline(Connection &connection, quint64 id, int ms);

    QString m_socketPath;
    int m_listener = -1;
    QSocketNotifier *m_listenerNotifier = nullptr;
    std::unique_ptr<DelayedTask> m_acceptPause;
    // By a number of their own, never by descriptor: a dropped connection's descriptor may be
    // handed to the next one before a late deadline of the first comes round.
    quint64 m_nextConnection = 0;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
};

// The user id of the process at the other end of a connected local socket, or -1.
long long peerUserId(qintptr socketDescriptor);
