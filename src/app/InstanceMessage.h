#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

// Reads one hand-over message of a later start, as its bytes arrive in pieces of any size: the
// greeting, then NUL-terminated entries (absolute paths, or the desktop's activation token), then
// an empty entry. No more than `maximumBytes` is ever held: a longer message is refused as soon as
// it passes the limit, so a peer cannot make the running program hoard memory.
class InstanceMessageReader {
public:
    // Room for the paths of any ordinary command line, and more.
    static constexpr qsizetype maximumBytes = 1024 * 1024;
    static constexpr int maximumPaths = 10000;
    // The greeting of an earlier build's start, which takes the "OK" as the end of the hand-over.
    static constexpr const char *greeting = "BRIMVALE-OPEN 1\n";
    // The greeting of a start that confirms it got the "OK" in time (with `confirmation`): the
    // running program acts on such a message only once the confirmation arrives, so a start that
    // gave up waiting (and opened its files itself) is never acted upon as well.
    static constexpr const char *confirmingGreeting = "BRIMVALE-OPEN 2\n";
    static constexpr const char *confirmation = "GO\n";
    static constexpr const char *tokenPrefix = "activation-token=";

    enum class State { incomplete, complete, refused };

    // Takes the next piece. Once complete or refused, further bytes change nothing.
    State feed(QByteArrayView bytes);
    State state() const { return m_state; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }

    // What a complete message carried: its absolute paths in order, and the token if one came.
    const QStringList &paths() const { return m_paths; }
    const QByteArray &token() const { return m_token; }
    // The absolute names that are not UTF-8 (as shown to the user): refused, never opened.
    const QStringList &refusedNames() const { return m_refusedNames; }
    // Whether the start will confirm (it greeted with `confirmingGreeting`).
    bool confirms() const { return m_confirms; }

    // A token the desktop could have issued: short, printable, no spaces.
    static bool isUsableToken(QByteArrayView token);

private:
    void finish();

    QByteArray m_buffer;
    State m_state = State::incomplete;
    QStringList m_paths;
    QStringList m_refusedNames;
    QByteArray m_token;
    bool m_confirms = false;
};
