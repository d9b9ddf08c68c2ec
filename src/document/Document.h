#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "codec/FileError.h"
#include "codec/TextFileEncoding.h"
#include "document/EditableText.h"
#include "platform/FileStamp.h"
#include "text/TextBuffer.h"

struct LoadedText;

// One document's file and the rules that move its text between disk and editor: which file it is
// bound to, how that file is stored, what the file looked like when last read or written, and
// whether the text has changes not yet saved. It asks no questions and shows nothing: a question
// (overwrite a file changed on disk?) is asked through a callback, and a failure is returned for
// the window to show. Whatever fails leaves the document, its text and the file on disk as they
// were. Main thread only.
class Document : public QObject {
    Q_OBJECT
public:
    // A claim on the text by work that waits for a pause in typing (search, preview, outline,
    // tint). Taking one copies nothing; it reads the document's text as it is when the work runs.
    // The first claim to read the whole text after a change makes the one flat copy that every
    // claim then shares; when the last claim is dropped the buffer lets that copy go as a copy
    // of its own (its pieces move into it), so that an idle document holds its text once.
    class TextClaim {
    public:
        TextClaim() = default;
        TextClaim(const TextClaim &other);
        TextClaim &operator=(const TextClaim &other);
        ~TextClaim();
        // The document's text now (empty once the document is gone).
        QString text() const;
        TextSnapshot snapshot() const;

    private:
        friend class Document;
        explicit TextClaim(const Document *document);
        void release();
        QPointer<Document> m_document;
    };

    // The questions a save may have to ask, each true to go on. Unset ones answer yes.
    struct SaveQuestions {
        // The file on disk changed since this document last read or wrote it.
        std::function<bool()> overwriteChangedFile;
        // The save rewrites the file's alternative codes (see hasAlternativeCodes).
        std::function<bool()> rewriteAlternativeCodes;
    };

    struct SaveResult {
        enum class Kind {
            written,       // on disk; see fellBackToUTF8
            unchanged,     // nothing to write: bound and not modified
            needsLocation, // untitled: the caller chooses a file (saveDocumentAs)
            cancelled,     // a question was answered no
            failed,        // see error
        };
        SaveResult(Kind kind = Kind::unchanged, std::optional<FileError> error = std::nullopt)
            : kind(kind), error(std::move(error))
        {
        }
        Kind kind;
        std::optional<FileError> error;
        // Some character had no form in the chosen encoding: written as UTF-8 without a mark,
        // which is now the document's encoding.
        bool fellBackToUTF8 = false;
    };

    explicit Document(QObject *parent = nullptr);

    // ---- State
    const std::optional<QString> &filePath() const { return m_filePath; }
    const TextFileEncoding &fileEncoding() const { return m_fileEncoding; }
    const std::optional<FileStamp> &fileStamp() const { return m_fileStamp; }
    bool isModified() const { return m_isModified; }
    // Every assignment goes through here and is reported (modifiedAssigned), also of the same
    // value: the window shows the state again on each. Not modified marks the text as the file's
    // (the buffer's clean point): undoing back to that text later clears the state again, redoing
    // away from it sets it (see noteTextEdited).
    void setModified(bool modified);

    // Binds the document to a path (made absolute) or to none, nothing else changed: a window
    // created for a path names it before the file is read.
    void setFilePath(std::optional<QString> path);
    // Takes on a file's state as known from elsewhere (a recovery copy of a program that ended):
    // bound to `path` in `encoding`, the file as it was then; the text comes separately.
    void adoptFileState(std::optional<QString> path, const TextFileEncoding &encoding, std::optional<FileStamp> stamp);

    // Whether the text view edits `text` as it is, or shows it read-only (see EditableText.h).
    static TextProtection protectionFor(const QString &text) { return ::protectionFor(text); }

    // True while such a file is still to be written in that encoding: the window says so, and
    // the first save asks first. After a conversion every byte is new anyway, by the user's choice.
    bool hasAlternativeCodes() const;

    // ---- The text
    // The document's text lives in its buffer, which the text view shows and edits (every line
    // break "\n"); the buffer also keeps the undo history and the clean point of the modified
    // state. A read-only (protected) text is held there as well, exactly as it is.
    TextBuffer &buffer() { return m_buffer; }
    const TextBuffer &buffer() const { return m_buffer; }
    // The text as it is now, unchanging: cheap to take and to hand to another thread.
    TextSnapshot snapshot() const { return m_buffer.snapshot(); }

    // The whole text, every break as "\n": the snapshot's flat form (a text loaded and not edited
    // since is the very string the file was decoded into), shared with the claims while any is
    // held, and never held twice by the buffer once none is. A keystroke never reads it.
    QString text() const;
    qsizetype length() const { return m_buffer.length(); }
    TextClaim claimText() const { return TextClaim(this); }

    // Replaces the text whole (not an edit: the modified state stays, the undo history goes):
    // handed to the presenter when one is set, else put into the buffer.
    void replaceText(QString text);
    // What lays a whole new text out for the window: it puts the text into buffer() through the
    // view that shows it (editable or protected). The text comes by value and is taken in
    // without a copy.
    void setTextPresenter(std::function<void(QString)> present);
    // The buffer's text changed without an edit (noteTextEdited tells of those).
    void noteTextChanged();
    // The buffer's text was replaced whole by someone else than the document (a view's
    // setString): as for replaceText, the modified state stays, and while it is not modified
    // the new text is the clean point.
    void noteTextReplaced();
    // The buffer's text was edited (typing, a command, undo, redo): the modified state follows
    // the clean point, and the text's readers hear of it.
    void noteTextEdited();

    // ---- File lifecycle
    // Reads the file at `path` (made absolute) and, on success, binds to it: its encoding, its
    // stamp as read, the text with every break as "\n", not modified. On failure nothing changes.
    std::optional<FileError> loadFile(const QString &path);
    // Writes the text to the bound file in its encoding, after the stamp check.
    SaveResult saveDocument(const SaveQuestions &questions = {});
    // Binds to `path` (made absolute, chosen by the caller) and saves there. Onto another file the
    // document stays bound to it even when the save fails, and stays modified; onto its own file
    // and not written, the document is what it was.
    SaveResult saveDocumentAs(const QString &path, const SaveQuestions &questions = {});
    // Reads the bound file again in `preset`: its text, encoding and stamp, not modified. On
    // failure (or untitled) nothing changes.
    std::optional<FileError> reopenWithEncoding(const TextFileEncoding &preset);
    // The file is gone from its place on disk: the document has no file there (its next save
    // writes one again) and its text is a change not yet saved.
    void markFileMissing();
    // The file as it is on disk now (`stamp`) is the one the document knows: the user chose to
    // keep the document's text over the file's change, so the next save asks nothing about it.
    void adoptStampOnDisk(const FileStamp &stamp) { m_fileStamp = stamp; }
    // An untitled document takes `preset` whole as the encoding its first save uses.
    void setUntitledEncoding(const TextFileEncoding &preset);
    // The next save writes `preset`, with the document's line ending; modified.
    void convertToEncoding(const TextFileEncoding &preset);
    // The next save writes the other line ending; modified.
    void toggleLineEnding();

    // The stamp of the bytes a load holds: the loader's own look at the file while it read it.
    // Looking again afterwards could take in another program's write made just after the read,
    // and a later save would then overwrite that write without asking.
    static std::optional<FileStamp> stampOf(const LoadedText &loaded, const QString &path);

signals:
    void modifiedChanged(bool modified);
    // After every setModified, also of the same value; `changed` when the value changed.
    void modifiedAssigned(bool modified, bool changed);
    void pathChanged();
    void encodingChanged();
    void textChanged();
    // hasAlternativeCodes may have changed: the file was read, written, or another was chosen.
    void alternativeCodesChanged();

private:
    void setAlternativeCodesEncoding(std::optional<StringEncoding> encoding);
    void setEncoding(const TextFileEncoding &encoding);
    void takeLoaded(LoadedText &&loaded, const QString &path);
    // Makes the buffer's undo steps never lead back to an unmodified state.
    void forgetCleanPoint();
    // The last claim went: the flat copy of the text goes after this frame, unless a claim
    // came again meanwhile.
    void releaseFlatCopyLater() const;

    std::optional<QString> m_filePath;
    TextFileEncoding m_fileEncoding;
    std::optional<FileStamp> m_fileStamp;
    bool m_isModified = false;
    std::optional<StringEncoding> m_alternativeCodesEncoding;
    TextBuffer m_buffer;
    std::function<void(QString)> m_present;
    mutable int m_claims = 0;         // the claims held (see TextClaim)
    bool m_replacing = false;         // inside replaceText
    bool m_textIsNotTheFiles = false; // the next text comes from elsewhere than the file
};
