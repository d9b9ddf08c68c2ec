#pragma once

#include <QString>

#include <utility>
#include <variant>

// Why the codec (or another file operation) could not do its work. The description is looked up
// in the interface language each time it is asked for, so a language switch changes the next
// message shown, never one already on screen.
struct FileError {
    enum class Kind {
        fileTooLarge, // larger than the loader reads: `limitMB`
        binaryFile,   // the bytes are not text in any encoding the loader reads
        codec,        // the codec's own error: code -2 (decode failed) or -1 (encode failed)
        fileSystem,   // the file system refused: `code` is the errno value
    };
    // What a file-system failure was when no errno names it (then `code` is 0).
    enum class Reason {
        errnoValue,          // `code` holds the errno of the failed call
        notRegularFile,      // a pipe, device or socket: never opened as text
        changedWhileReading, // the file grew, shrank or was replaced during the read
        foreignLink,         // a link another user placed in a shared folder: never followed
        nameNotUTF8,         // the name on disk is not UTF-8: no text spells it
        notRegularTarget,    // a save's target is a folder, pipe, device or socket: nothing written
        noCopyKept,          // a save in place could not keep the old content first: nothing written
    };
    Kind kind = Kind::fileSystem;
    int code = 0;                       // codec: -1 or -2; fileSystem: errno; fileTooLarge: 0
    int limitMB = 0;                    // fileTooLarge only
    QString path;                       // the file concerned, when known
    Reason reason = Reason::errnoValue; // fileSystem only
    QString keptCopy;                   // where a save in place that failed midway left the file's old content

    static FileError fileTooLarge(int limitMB);
    static FileError binaryFile();
    static FileError decodeFailed(); // code -2, "encoding_decode_failed"
    static FileError encodeFailed(); // code -1, "encoding_encode_failed"
    static FileError fromErrno(int errnoValue, const QString &path);
    static FileError notRegularFile(const QString &path);
    static FileError notRegularTarget(const QString &path);
    static FileError changedWhileReading(const QString &path);
    static FileError foreignLink(const QString &path);
    static FileError nameNotUTF8(const QString &path);
    static FileError noCopyKept(const QString &path);

    bool isEncodingLoadError() const { return kind == Kind::fileTooLarge || kind == Kind::binaryFile; }
    QString domain() const; // the build's codec error domain for codec errors
    // The user-visible message in the current interface language.
    QString errorDescription() const;
};

// A value or the FileError that prevented it.
template <class T> class Outcome {
public:
    Outcome(T value) : m_state(std::move(value)) {}
    Outcome(FileError error) : m_state(std::move(error)) {}
    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const FileError &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, FileError> m_state;
};
