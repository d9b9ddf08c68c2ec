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

class LineStartIndex;
class QTextDocument;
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
    // tint). Taking one copies nothing; the first claim to read the text after a change makes the
    // one copy that every claim then shares, and the copy goes when the last claim is dropped, so
    // that an idle document holds its text once.
    class TextClaim {
    public:
        TextClaim() = default;
        TextClaim(const TextClaim &other);
        TextClaim &operator=(const TextClaim &other);
        ~TextClaim();
        // The document's text (empty once the document is gone).
        QString text() const;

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
    // value: the window shows the state again on each. Not modified marks the text as the file's:
    // undoing back to that text later clears the state again, redoing away from it sets it.
    void setModified(bool modified);

    // Binds the document to a path (made absolute) or to none, nothing else changed: a window
    // created for a path names it before the file is read.
    void setFilePath(std::optional<QString> path);
    // Takes on a file's state as known from elsewhere (a recovery copy of a program that ended):
    // bound to `path` in `encoding`, the file as it was then; the text comes separately.
    void adoptFileState(std::optional<QString> path, const TextFileEncoding &encoding, std::optional<FileStamp> stamp);

    // What the editable form takes (see EditableText.h); a text beyond it is held read-only.
    const EditableLineLimits &editableLineLimits() const { return m_editableLineLimits; }
    void setEditableLineLimits(const EditableLineLimits &limits) { m_editableLineLimits = limits; }
    TextProtection protectionFor(const QString &text) const { return ::protectionFor(text, m_editableLineLimits); }

    // True while such a file is still to be written in that encoding: the window says so, and
    // the first save asks first. After a conversion every byte is new anyway, by the user's choice.
    bool hasAlternativeCodes() const;

    // ---- The text
    // The document holds its text, in one of three forms:
    //  - editable: the QTextDocument that the text view shows and edits (its blocks are the lines);
    //  - read-only (a text the text view cannot edit as it is): the exact text here, shown by the
    //    text view in pieces, or, for a text of very many lines, with its line index, which the
    //    reading view shows;
    //  - before any view asked for the text document (the command line, tests): a plain string.
    // Whatever the form, text() is the one way to read it whole.
    QTextDocument *textDocument(); // made on first need
    // The line index of a read-only text of very many lines; null in the other forms.
    const std::shared_ptr<const LineStartIndex> &lines() const { return m_lines; }
    bool isReadOnlyText() const { return m_readOnlyText.has_value(); }

    // The whole text, every break as "\n". O(length) in the editable form: a copy, shared with the
    // claims while any is held (see TextClaim); a keystroke never reads it.
    QString text() const;
    qsizetype length() const;
    TextClaim claimText() const { return TextClaim(this); }

    // Replaces the text whole (not an edit: the modified state stays): handed to the presenter
    // when one is set, else put into the text document (or the plain string).
    void replaceText(QString text);
    // What lays a whole new text out for the window: it puts the text into textDocument(), or
    // takes the read-only form with holdReadOnlyText. The text comes by value and may be
    // consumed as it goes in.
    void setTextPresenter(std::function<void(QString)> present);
    // The presenter's read-only form: `exact` kept here; with `linesPieceLength`, also its line
    // index (lines longer than that in pieces). The text document then holds only what is shown.
    void holdReadOnlyText(QString exact, std::optional<qsizetype> linesPieceLength = std::nullopt);
    // Back to the editable form: the text document holds the text again.
    void holdEditableText();
    // The text document changed (an edit, or a replacement the document did not make).
    void noteTextChanged();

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
    void dropSnapshot();
    void setEncoding(const TextFileEncoding &encoding);
    void takeLoaded(LoadedText &&loaded, const QString &path);
    // Makes the text document's undo steps never lead back to an unmodified state.
    void forgetCleanPoint();

    std::optional<QString> m_filePath;
    TextFileEncoding m_fileEncoding;
    std::optional<FileStamp> m_fileStamp;
    bool m_isModified = false;
    EditableLineLimits m_editableLineLimits;
    std::optional<StringEncoding> m_alternativeCodesEncoding;
    QTextDocument *m_textDocument = nullptr;
    std::function<void(QString)> m_present;
    QString m_plainText;                   // before there is a text document
    std::optional<QString> m_readOnlyText; // the read-only form's exact text
    std::shared_ptr<const LineStartIndex> m_lines;
    mutable std::optional<QString> m_snapshot; // the copy the claims share
    mutable int m_claims = 0;
    bool m_replacing = false;           // inside replaceText
    bool m_syncingTextDocument = false; // setting the text document's own modified state
    bool m_textIsNotTheFiles = false;   // the next text comes from elsewhere than the file
};
