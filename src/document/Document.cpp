#include "document/Document.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QTimer>

#include "codec/EncodingHelper.h"
#include "text/TextLines.h"

Document::Document(QObject *parent) : QObject(parent) {}

void Document::setModified(bool modified)
{
    const bool changed = m_isModified != modified;
    m_isModified = modified;
    // Not modified is the buffer's clean point: undoing back to it clears the state again, and
    // redoing away from it sets it (see noteTextEdited).
    if (!modified)
        m_buffer.markClean();

    if (changed)
        emit modifiedChanged(modified);
    emit modifiedAssigned(modified, changed);
}

void Document::setFilePath(std::optional<QString> path)
{
    if (path)
        path = QFileInfo(*path).absoluteFilePath();
    if (path == m_filePath)
        return;
    m_filePath = std::move(path);
    emit pathChanged();
}

void Document::adoptFileState(std::optional<QString> path, const TextFileEncoding &encoding,
                              std::optional<FileStamp> stamp)
{
    m_textIsNotTheFiles = true;
    if (path != m_filePath) {
        m_filePath = std::move(path);
        emit pathChanged();
    }
    setEncoding(encoding);
    m_fileStamp = stamp;
}

bool Document::hasAlternativeCodes() const
{
    return m_alternativeCodesEncoding && *m_alternativeCodesEncoding == m_fileEncoding.encoding;
}

void Document::setAlternativeCodesEncoding(std::optional<StringEncoding> encoding)
{
    if (encoding == m_alternativeCodesEncoding)
        return;
    m_alternativeCodesEncoding = encoding;
    emit alternativeCodesChanged();
}

void Document::setEncoding(const TextFileEncoding &encoding)
{
    if (encoding == m_fileEncoding)
        return;
    m_fileEncoding = encoding;
    emit encodingChanged();
}

// ---- The text

QString Document::text() const
{
    QString text = m_buffer.toString();
    // A second copy is kept by the buffer only while claims wait to read it; else the buffer
    // takes this one as its storage.
    if (m_claims == 0)
        const_cast<TextBuffer &>(m_buffer).releaseFlatCopy();
    return text;
}

void Document::releaseFlatCopyLater() const
{
    // Letting the copy of a large text go costs a pass over the pieces: it goes after the frame
    // of the work that read it, not in that work's own time.
    QTimer::singleShot(0, this, [this] {
        if (m_claims == 0)
            const_cast<TextBuffer &>(m_buffer).releaseFlatCopy();
    });
}

void Document::setTextPresenter(std::function<void(QString)> present)
{
    m_present = std::move(present);
}

void Document::replaceText(QString text)
{
    {
        // The views report their own replacement too (noteTextChanged): this one change is told once.
        const QScopedValueRollback replacing(m_replacing, true);
        if (m_present)
            m_present(std::move(text));
        else
            m_buffer.setText(std::move(text));
    }
    // A text that is not the file's (a recovered copy, or one replaced while modified) is no
    // clean point to undo back to; the file's own text is one.
    if (m_isModified || std::exchange(m_textIsNotTheFiles, false))
        forgetCleanPoint();
    else
        m_buffer.markClean();
    noteTextChanged();
}

void Document::noteTextChanged()
{
    if (!m_replacing)
        emit textChanged();
}

void Document::noteTextReplaced()
{
    if (m_replacing)
        return;
    if (m_isModified)
        forgetCleanPoint();
    else
        m_buffer.markClean();
    emit textChanged();
}

void Document::noteTextEdited()
{
    noteTextChanged();
    // An edit away from the file's text is a change to save; an undo or redo that arrives back at
    // it is none.
    setModified(!m_buffer.isClean());
}

// ---- Claims on the text

Document::TextClaim::TextClaim(const Document *document) : m_document(const_cast<Document *>(document))
{
    if (m_document)
        ++m_document->m_claims;
}

Document::TextClaim::TextClaim(const TextClaim &other) : TextClaim(other.m_document.data()) {}

Document::TextClaim &Document::TextClaim::operator=(const TextClaim &other)
{
    if (this != &other) {
        Document *const document = other.m_document.data();
        if (document)
            ++document->m_claims; // before the release: the same document keeps its copy
        release();
        m_document = document;
    }
    return *this;
}

Document::TextClaim::~TextClaim()
{
    release();
}

void Document::TextClaim::release()
{
    if (!m_document)
        return;
    if (--m_document->m_claims == 0)
        m_document->releaseFlatCopyLater();
    m_document = nullptr;
}

QString Document::TextClaim::text() const
{
    return m_document ? m_document->text() : QString();
}

TextSnapshot Document::TextClaim::snapshot() const
{
    return m_document ? m_document->snapshot() : TextSnapshot();
}

// ---- Loading

std::optional<FileStamp> Document::stampOf(const LoadedText &loaded, const QString &path)
{
    return loaded.stamp ? loaded.stamp : statFile(path);
}

// A loaded file's state, then its text. Every break becomes "\n" here, once, before any view
// sees the text; the file's own line ending stays in fileEncoding and is written back on save.
void Document::takeLoaded(LoadedText &&loaded, const QString &path)
{
    setEncoding(loaded.encodingInfo);
    m_fileStamp = stampOf(loaded, path);
    setAlternativeCodesEncoding(loaded.savesBackExactly ? std::nullopt
                                                        : std::optional<StringEncoding>(loaded.encodingInfo.encoding));
    // The decoded text is handed on, not copied: the buffer holds it as it came (its pieces are
    // slices of it), so a large file is not held twice.
    replaceText(TextLines::withLineFeeds(std::move(loaded.content)));
    setModified(false);
}

std::optional<FileError> Document::loadFile(const QString &path)
{
    const QString location = QFileInfo(path).absoluteFilePath();
    Outcome<LoadedText> loaded = EncodingHelper::load(location);
    if (!loaded)
        return loaded.error();
    if (m_filePath != location) {
        m_filePath = location;
        emit pathChanged();
    }
    takeLoaded(std::move(loaded.value()), location);
    return std::nullopt;
}

std::optional<FileError> Document::reopenWithEncoding(const TextFileEncoding &preset)
{
    if (!m_filePath)
        return std::nullopt;
    Outcome<LoadedText> loaded = EncodingHelper::load(*m_filePath, preset);
    if (!loaded)
        return loaded.error();
    takeLoaded(std::move(loaded.value()), *m_filePath);
    return std::nullopt;
}

// ---- Saving

Document::SaveResult Document::saveDocument(const SaveQuestions &questions)
{
    using Kind = SaveResult::Kind;
    if (!m_isModified && m_filePath)
        return {Kind::unchanged};
    if (!m_filePath)
        return {Kind::needsLocation};
    const QString location = *m_filePath;
    // Another program wrote the file since this document read or wrote it: overwriting loses
    // that write. A file that is gone or cannot be inspected has nothing to lose.
    if (m_fileStamp) {
        if (const std::optional<FileStamp> onDisk = statFile(location); onDisk && !m_fileStamp->matches(*onDisk)) {
            if (questions.overwriteChangedFile && !questions.overwriteChangedFile())
                return {Kind::cancelled};
        }
    }
    if (hasAlternativeCodes() && questions.rewriteAlternativeCodes && !questions.rewriteAlternativeCodes())
        return {Kind::cancelled};
    // The text as it is this moment (a text not edited since it was read is the very string that
    // was decoded).
    Outcome<TextFileEncoding> written = EncodingHelper::save(text(), location, m_fileEncoding);
    if (!written)
        return {Kind::failed, written.error()};
    // What this save wrote is the file's stamp from now on (its own write is no outside change),
    // taken before anything hears of the save.
    m_fileStamp = statFile(location);
    setModified(false);
    // What is on disk now is what the editor writes.
    setAlternativeCodesEncoding(std::nullopt);
    SaveResult result{Kind::written};
    if (!(written.value() == m_fileEncoding)) {
        result.fellBackToUTF8 = true;
        setEncoding(written.value());
    }
    return result;
}

Document::SaveResult Document::saveDocumentAs(const QString &path, const SaveQuestions &questions)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    const bool sameFile = m_filePath && *m_filePath == target;
    // A copy under another name leaves the file with alternative codes as it is.
    if (!sameFile)
        setAlternativeCodesEncoding(std::nullopt);
    const bool wasModified = m_isModified;
    const std::optional<FileStamp> statBefore = m_fileStamp;
    if (!sameFile) {
        m_filePath = target;
        emit pathChanged();
    }
    // No outside-change guard for the file chosen: the user named it to be written.
    m_fileStamp.reset();
    setModified(true);
    const SaveResult result = saveDocument(questions);
    // Onto its own file and not written (a question answered no, or the save failed): the
    // document is what it was, and still knows the file on disk as it was.
    if (sameFile && m_isModified) {
        m_fileStamp = statBefore;
        setModified(wasModified);
    }
    return result;
}

// ---- Encodings

void Document::setUntitledEncoding(const TextFileEncoding &preset)
{
    setEncoding(preset);
}

void Document::convertToEncoding(const TextFileEncoding &preset)
{
    TextFileEncoding converted = preset;
    converted.lineEnding = m_fileEncoding.lineEnding;
    setEncoding(converted);
    setModified(true);
    forgetCleanPoint();
}

void Document::toggleLineEnding()
{
    TextFileEncoding toggled = m_fileEncoding;
    toggled.lineEnding = toggled.lineEnding == LineEnding::crlf ? LineEnding::lf : LineEnding::crlf;
    setEncoding(toggled);
    setModified(true);
    forgetCleanPoint();
}

void Document::markFileMissing()
{
    m_fileStamp.reset();
    setModified(true);
    forgetCleanPoint();
}

void Document::forgetCleanPoint()
{
    // The file's bytes will differ whatever the text: no undo step leads back to them.
    m_buffer.forgetCleanPoint();
}
