#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM from `kill` or a shutdown, SIGINT from the
// terminal's Ctrl+C, SIGHUP when that terminal closes) into a Qt signal on the main thread, so
// that they end the program through its orderly quit, which asks about unsaved documents,
// instead of dropping them. While an instance exists those signals no longer end the process by
// themselves; the old dispositions come back when it goes. One instance at a time.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPending();

    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};
