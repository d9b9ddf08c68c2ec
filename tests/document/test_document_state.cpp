// A document's encoding commands and what it reports: reopen in another encoding, convert,
// toggle the line ending, the modified signals, and the one copy of the text per change.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

#include "document/Document.h"
#include "document/DocumentTestSupport.h"
#include "support/TestSupport.h"

using TestSupport::readFile;

namespace {

class DocumentStateTest : public ::testing::Test, protected DocumentFiles {};

} // namespace

TEST_F(DocumentStateTest, ReopenReadsTheFileAgainInTheChosenEncoding)
{
    const QString file = make("cafe.txt", "caf\xC3\xA9\r\n");
    Document document;
    ASSERT_FALSE(document.loadFile(file));
    ASSERT_EQ(document.fileEncoding().name, QStringLiteral("UTF-8"));
    document.setModified(true);

    ASSERT_FALSE(document.reopenWithEncoding(TextFileEncoding::preset(QStringLiteral("Latin-1"))));
    EXPECT_EQ(document.fileEncoding().name, QStringLiteral("Latin-1"));
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::crlf); // as found in the file
    EXPECT_EQ(document.text(), u"caf\u00C3\u00A9\n"_qs);
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(document.fileStamp(), statFile(file));
}

TEST_F(DocumentStateTest, AReopenThatCannotDecodeKeepsEverything)
{
    // Not UTF-16: an odd number of bytes.
    Document &document = openEdited(make("odd.txt", "abc\r\n"), u"edited\n"_qs);
    const TextFileEncoding before = document.fileEncoding();
    const std::optional<FileStamp> stamp = document.fileStamp();

    EXPECT_TRUE(document.reopenWithEncoding(TextFileEncoding::preset(QStringLiteral("UTF-16 LE"))).has_value());
    EXPECT_EQ(document.fileEncoding(), before);
    EXPECT_EQ(document.fileStamp(), stamp);
    EXPECT_EQ(document.text(), u"edited\n"_qs);
    EXPECT_TRUE(document.isModified());
}

TEST_F(DocumentStateTest, ConvertKeepsTheLineEndingAndTheNextSaveWritesTheNewEncoding)
{
    const QString file = make("notes.txt", "a\r\nb\r\n");
    Document document;
    ASSERT_FALSE(document.loadFile(file));
    QSignalSpy encoding(&document, &Document::encodingChanged);

    document.convertToEncoding(TextFileEncoding::preset(QStringLiteral("UTF-16 BE")));
    EXPECT_EQ(encoding.count(), 1);
    EXPECT_EQ(document.fileEncoding().name, QStringLiteral("UTF-16 BE"));
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_TRUE(document.fileEncoding().hasBOM);
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(readFile(file), QByteArray("a\r\nb\r\n")); // nothing written yet

    ASSERT_EQ(document.saveDocument().kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(readFile(file), QByteArray("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14));

    // The toggle flips the ending for the next save, and back.
    document.toggleLineEnding();
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::lf);
    EXPECT_TRUE(document.isModified());
    ASSERT_EQ(document.saveDocument().kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(readFile(file), QByteArray("\xFE\xFF\0a\0\n\0b\0\n", 10));
    document.toggleLineEnding();
    EXPECT_EQ(document.fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_EQ(encoding.count(), 3);
}

TEST_F(DocumentStateTest, AnUntitledDocumentTakesThePresetWhole)
{
    Document document;
    document.toggleLineEnding();
    document.setModified(false);
    const TextFileEncoding utf16 = TextFileEncoding::preset(QStringLiteral("UTF-16 LE"));
    document.setUntitledEncoding(utf16);
    EXPECT_EQ(document.fileEncoding(), utf16); // its "\n" included
    EXPECT_FALSE(document.isModified());
    // A reopen without a file reads nothing and changes nothing.
    EXPECT_FALSE(document.reopenWithEncoding(TextFileEncoding::preset(QStringLiteral("Latin-1"))));
    EXPECT_EQ(document.fileEncoding(), utf16);
}

TEST_F(DocumentStateTest, EveryAssignmentOfTheModifiedStateIsReportedAndOnlyChangesAsChanges)
{
    Document document;
    QSignalSpy changed(&document, &Document::modifiedChanged);
    QSignalSpy assigned(&document, &Document::modifiedAssigned);
    document.setModified(true);
    document.setModified(true);
    document.setModified(false);
    document.setModified(false);
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed[0][0].toBool());
    EXPECT_FALSE(changed[1][0].toBool());
    ASSERT_EQ(assigned.count(), 4);
    const bool expected[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(assigned[i][0].toBool(), expected[i][0]) << i;
        EXPECT_EQ(assigned[i][1].toBool(), expected[i][1]) << i;
    }

    // A load reports the new path, encoding and text, and ends unmodified.
    const QString file = make("doc.md", "\xEF\xBB\xBFx\r\n");
    document.setModified(true);
    QSignalSpy path(&document, &Document::pathChanged);
    QSignalSpy encoding(&document, &Document::encodingChanged);
    QSignalSpy text(&document, &Document::textChanged);
    ASSERT_FALSE(document.loadFile(file));
    EXPECT_EQ(path.count(), 1);
    EXPECT_EQ(encoding.count(), 1);
    EXPECT_GE(text.count(), 1);
    EXPECT_FALSE(document.isModified());
    EXPECT_FALSE(changed.last()[0].toBool());
}

// The modified state follows the buffer's clean point: an edit leaves it, also while the edit's
// group (a command's several changes) is still under way, and an undo comes back to it.
TEST_F(DocumentStateTest, TheModifiedStateFollowsTheCleanPoint)
{
    Document document;
    ASSERT_FALSE(document.loadFile(make("clean.md", "abc")));
    TextBuffer &buffer = document.buffer();
    buffer.beginEditGroup({0, 0});
    buffer.replace({0, 0}, u"[");
    document.noteTextEdited(); // what the view reports as the group's first change goes in
    EXPECT_TRUE(document.isModified());
    buffer.replace({4, 0}, u"]");
    buffer.endEditGroup({5, 0});
    document.noteTextEdited();
    EXPECT_TRUE(document.isModified());
    ASSERT_TRUE(buffer.undo().has_value());
    document.noteTextEdited();
    EXPECT_FALSE(document.isModified());
    ASSERT_TRUE(buffer.redo().has_value());
    document.noteTextEdited();
    EXPECT_TRUE(document.isModified());
    // A save moves the clean point.
    ASSERT_EQ(document.saveDocument().kind, Document::SaveResult::Kind::written);
    ASSERT_TRUE(buffer.undo().has_value());
    document.noteTextEdited();
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(document.text(), u"abc"_qs);
}

TEST_F(DocumentStateTest, TheTextIsReadFromItsStoreOncePerChange)
{
    // The document's text as a text view shows and edits it, and a pass waiting for a pause in
    // typing that reads it; a read is a copy made afresh (a buffer not seen before).
    Document document;
    TextBuffer &shown = document.buffer();
    shown.setText(u"first"_qs);
    document.noteTextReplaced();
    std::optional<Document::TextClaim> claim = document.claimText();
    int reads = 0;
    QString lastRead;
    const auto counted = [&](const QString &text) {
        if (text.constData() != lastRead.constData())
            ++reads;
        lastRead = text;
        return text;
    };
    const auto text = [&] { return counted(claim ? claim->text() : document.text()); };
    EXPECT_EQ(text(), u"first"_qs);
    EXPECT_EQ(text(), u"first"_qs);
    EXPECT_EQ(reads, 1);

    // An edit of the buffer is read at once, once.
    shown.replace({0, 5}, u"second");
    document.noteTextEdited();
    EXPECT_EQ(text(), u"second"_qs);
    EXPECT_EQ(text(), u"second"_qs);
    EXPECT_EQ(reads, 2);

    // A load replaces the text in the buffer, its breaks already "\n".
    const QString file = make("doc.txt", "a\r\nb\rc");
    ASSERT_FALSE(document.loadFile(file));
    EXPECT_EQ(shown.toString(), u"a\nb\nc"_qs);
    EXPECT_EQ(text(), u"a\nb\nc"_qs);
    EXPECT_EQ(reads, 3);

    // Once its readers are done the copy is let go: the buffer's pieces move into it, so the text
    // is held once and still read without a copy. (A text loaded and not edited since is the
    // loaded string itself.)
    shown.replace({0, 0}, u">");
    document.noteTextEdited();
    EXPECT_EQ(text(), u">a\nb\nc"_qs);
    EXPECT_EQ(reads, 4);
    const QString held = text();
    claim.reset();
    QCoreApplication::processEvents(); // let go after the frame that read it
    EXPECT_EQ(held, u">a\nb\nc"_qs);
    EXPECT_EQ(text(), u">a\nb\nc"_qs);
    EXPECT_EQ(reads, 4);
}
