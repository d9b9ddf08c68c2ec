// The document side of a window over real files: loading, saving with the outside-change guard,
// Save As, reopening and converting encodings, line endings, the close question and drops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "codec/EncodingHelper.h"
#include "editor/DocumentRouter.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "services/RecoveryStore.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::alternativeCodesNoticeOf;
using TestSupport::readFile;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

// Expected texts are looked up by key, so rewording a message does not break the tests. SetUp
// fixes the language before a window is made.
QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

// Keystrokes as the window system delivers them.
void keyClicks(QWidget *target, const QString &text)
{
    // Return carries "\r" as its text, as a keyboard sends it, although the document then holds
    // "\n". For letters the key code is the upper-case character: "d" is sent as key 0x44 with the
    // text "d".
    for (QChar ch : text) {
        const int key = ch == u'\n' ? int(Qt::Key_Return) : int(ch.toUpper().unicode());
        const QString sent = ch == u'\n' ? QStringLiteral("\r") : QString(ch);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, sent);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, sent);
        QApplication::sendEvent(target, &release);
    }
}

// Counts the emissions of a signal.
struct Counter {
    // The connected lambda holds `this` and the connection has no context object, so a Counter
    // must stay where it was built, and the sender must not emit once the Counter is gone.
    int count = 0;
    template <class Sender, class Signal> Counter(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++count; });
    }
};

// Gives a file a modification time of its own choosing, to the nanosecond.
void setMtime(const QString &path, qint64 sec, long nsec)
{
    // The first entry is the access time and the second the modification time; both get the same
    // value. A failed assertion here ends only this helper, not the test that called it.
    timespec times[2];
    times[0].tv_sec = sec;
    times[0].tv_nsec = nsec;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Takes the place of the application's router: a request for a tab is noted with the window it
// came from, and no window is opened. The other calls do nothing, so a test can tell only from
// `tabs` what was asked for.
struct RecordingRouter : DocumentRouter {
    QList<QPair<QString, EditorWindowController *>> tabs;
    void openFiles(const QStringList &, EditorWindowController *) override {}
    void openFileInTab(const QString &path, EditorWindowController *preferred) override
    {
        tabs.append({path, preferred});
    }
    void addTabbedWindow(EditorWindowController *, EditorWindowController *) override {}
    QList<EditorWindowController *> windowControllers() const override { return {}; }
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString make(const QString &name, const QByteArray &bytes)
    {
        writeFile(path(name), bytes);
        return path(name);
    }
    std::unique_ptr<EditorWindowController> open(const QString &file)
    {
        return std::make_unique<EditorWindowController>(file);
    }
    // Typing at the end, as the user would.
    static void type(EditorWindowController &c, const QString &text)
    {
        textViewOf(c)->setSelectedRange({textViewOf(c)->length(), 0});
        keyClicks(textViewOf(c), text);
    }

    QTemporaryDir dir;
    ScriptedAlerts alerts;
    ScriptedFilePanels panels;
};

TEST_F(DocumentTest, LoadingSetsTextEncodingStatAndClearsModified)
{
    const QString file = make("notes.md", "# Title\r\nline two\r\n");
    auto c = open(file);
    EXPECT_EQ(c->document().text(), QStringLiteral("# Title\nline two\n"));
    EXPECT_EQ(c->document().filePath(), file);
    EXPECT_EQ(c->document().fileEncoding().lineEnding, LineEnding::crlf);
    ASSERT_TRUE(c->document().fileStamp().has_value());
    EXPECT_EQ(c->document().fileStamp()->size, 19);
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(c->displayName(), QStringLiteral("notes.md"));
    EXPECT_EQ(c->windowTitle(), QStringLiteral("notes.md \u2014 ") + QFileInfo(dir.path()).fileName());
    EXPECT_EQ(c->tabToolTip(), file);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(DocumentTest, LoadErrorsLeaveTheDocumentUntouched)
{
    struct Case {
        const char *name;
        QByteArray bytes; // empty: the file does not exist
        bool big;
        bool encodingError;
    };
    const QList<Case> cases = {
        {"binary.bin", QByteArray("abc\0\0\0def\0", 10), false, true},
        {"huge.txt", "x", true, true},
        {"missing.md", QByteArray(), false, false},
        {"folder", QByteArray(), false, false},
    };
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString good = make("good.md", "keep me");
    auto c = open(good);
    type(*c, QStringLiteral("!"));
    const auto statBefore = c->document().fileStamp();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = path(QString::fromLatin1(k.name));
        if (!k.bytes.isEmpty())
            writeFile(file, k.bytes);
        if (k.big) {
            QFile f(file);
            ASSERT_TRUE(f.resize(EncodingHelper::sizeLimitBytes + 1));
        }
        const qsizetype alertsBefore = alerts.shown.size();
        EXPECT_FALSE(c->loadFile(file));
        ASSERT_EQ(alerts.shown.size(), alertsBefore + 1);
        const Alert &alert = alerts.shown.last();
        if (k.encodingError) {
            EXPECT_NE(alert.messageText, t("open_failed"));
            EXPECT_FALSE(alert.messageText.isEmpty());
            EXPECT_TRUE(alert.informativeText.isEmpty());
        } else {
            EXPECT_EQ(alert.messageText, t("open_failed"));
            EXPECT_FALSE(alert.informativeText.isEmpty());
        }
        EXPECT_EQ(c->document().text(), QStringLiteral("keep me!"));
        EXPECT_EQ(c->document().filePath(), good);
        EXPECT_EQ(c->document().fileStamp(), statBefore);
        EXPECT_TRUE(c->document().isModified());
    }
}

TEST_F(DocumentTest, AWindowNeverBindsToAFileItCouldNotRead)
{
    const QString binary = make("image.bin", QByteArray("\x89PNG\0\0\0\0IHDR", 12));
    auto refused = open(binary);
    EXPECT_FALSE(refused->document().filePath().has_value());
    EXPECT_EQ(refused->displayName(), t("untitled_doc"));
    type(*refused, QStringLiteral("text"));
    panels.saveAnswers.append(std::nullopt);
    refused->saveDocument(); // asks where, never writes over the refused file
    EXPECT_EQ(panels.saveRequests.size(), 1);
    EXPECT_EQ(readFile(binary), QByteArray("\x89PNG\0\0\0\0IHDR", 12));

    // Nothing at the path: the window keeps the name and the first save creates the file.
    const QString fresh = path("new.md");
    auto created = open(fresh);
    EXPECT_EQ(created->document().filePath(), fresh);
    EXPECT_EQ(created->displayName(), QStringLiteral("new.md"));
    type(*created, QStringLiteral("hello"));
    created->saveDocument();
    EXPECT_EQ(readFile(fresh), QByteArray("hello"));
    EXPECT_FALSE(created->document().isModified());
}

TEST_F(DocumentTest, SavingWithoutChanges)
{
    const QString file = make("a.txt", "same");
    // An old time with odd nanoseconds serves as a tell-tale: a rewrite would give the file a new
    // time, so finding this exact value afterwards shows that nothing was written.
    setMtime(file, 1700000000, 123456789);
    auto c = open(file);
    // A save that writes sets its own status message, so this marker surviving is the second sign
    // that the save did nothing.
    statusBarOf(*c)->setStatusMessage(QStringLiteral("untouched"));
    c->saveDocument();
    EXPECT_EQ(statFile(file)->mtimeNs, 1700000000LL * 1000000000LL + 123456789);
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), QStringLiteral("untouched"));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // An untitled document without changes still asks where to save.
    EditorWindowController untitled;
    untitled.saveDocument();
    ASSERT_EQ(panels.saveRequests.size(), 1);
    EXPECT_EQ(panels.saveRequests[0].nameFieldValue, t("untitled_doc"));
    // The first extension offered is the Markdown one.
    EXPECT_EQ(panels.saveRequests[0].allowedExtensions.first(), QStringLiteral("md"));
}

// A long file goes into the view in pieces: every line arrives once and in its place, and a save
// after an edit writes back the very bytes read with that edit alone.
TEST_F(DocumentTest, ALongFileComesInWholeAndSavesBackExactly)
{
    QByteArray bytes;
    for (int line = 0; line < 60000; ++line)
        bytes += "line " + QByteArray::number(line) + " caf\xC3\xA9 \xF0\x9F\x98\x80\r\n";
    const QString file = make("long.md", bytes);
    auto c = open(file);
    QString expected = QString::fromUtf8(bytes);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(c->document().text(), expected);
    EXPECT_EQ(textViewOf(*c)->cursorPosition(), 0);
    EXPECT_FALSE(textViewOf(*c)->isUndoAvailable());
    type(*c, QStringLiteral("end"));
    // Undo was off only while the text went in: the typing can be undone.
    EXPECT_TRUE(textViewOf(*c)->isUndoAvailable()) << "undo stayed off after the long text";
    c->saveDocument();
    EXPECT_EQ(readFile(file), bytes + "end");
}

TEST_F(DocumentTest, SavingWritesTheDocumentsEncodingAndLineEnding)
{
    // UTF-16 LE with a mark and CR LF comes back in the same form.
    QByteArray bytes("\xFF\xFE", 2);
    for (char16_t ch : u"a\r\nb")
        if (ch)
            bytes.append(char(ch & 0xFF)).append(char(ch >> 8));
    const QString file = make("wide.txt", bytes);
    auto c = open(file);
    EXPECT_EQ(c->document().fileEncoding().encoding, StringEncoding::utf16LE);
    type(*c, QStringLiteral("\n"));
    c->saveDocument();
    QByteArray expected = bytes;
    expected.append("\r\0\n\0", 4);
    EXPECT_EQ(readFile(file), expected);
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), t("status_saved"));
    EXPECT_EQ(c->document().fileStamp(), statFile(file));

    // Further edits save again without the guard asking.
    type(*c, QStringLiteral("c"));
    c->saveDocument();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(c->document().isModified());
}

TEST_F(DocumentTest, FallbackToUtf8IsReportedAndAdopted)
{
    const QString file = make("latin.txt", "caf\xE9\r\n");
    auto c = open(file);
    // E9 followed by CR is not valid UTF-8, and the file is taken as Latin-1.
    ASSERT_EQ(c->document().fileEncoding().encoding, StringEncoding::latin1);
    // The euro sign has no code in Latin-1, which forces the fallback at the next save.
    type(*c, QStringLiteral("\u20AC"));
    c->saveDocument();
    // The whole text is encoded again, not just the new character: the "é" goes from E9 to C3 A9
    // and the euro sign becomes E2 82 AC, while the CR LF stays.
    EXPECT_EQ(readFile(file), QByteArray("caf\xC3\xA9\r\n\xE2\x82\xAC"));
    EXPECT_EQ(c->document().fileEncoding().encoding, StringEncoding::utf8);
    EXPECT_EQ(c->document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_FALSE(c->document().fileEncoding().hasBOM);
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), t("encoding_fallback_utf8"));
    EXPECT_FALSE(c->document().isModified());
}

// Both contents are 8 bytes long and the times differ by one nanosecond, 100 against 101. A guard
// that compared sizes, seconds or even microseconds would see no change and overwrite the other
// program's file.
TEST_F(DocumentTest, OutsideChangeGuardComparesNanosecondsAndSize)
{
    const QString file = make("guarded.md", "original");
    setMtime(file, 1700000000, 100);
    auto c = open(file);
    type(*c, QStringLiteral("+"));

    // Another program writes the same number of bytes; only the nanoseconds differ.
    writeFile(file, "OTHERPRG");
    setMtime(file, 1700000000, 101);
    alerts.push(Alert::secondButton); // Cancel
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("file_changed_title"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{t("file_changed_overwrite"), t("file_changed_cancel")}));
    EXPECT_EQ(readFile(file), QByteArray("OTHERPRG"));
    EXPECT_TRUE(c->document().isModified());

    alerts.push(Alert::firstButton); // Overwrite
    c->saveDocument();
    // The count goes from 1 to 2 because declining did not adopt the other program's stamp: the
    // second attempt has to ask again.
    EXPECT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(readFile(file), QByteArray("original+"));
    EXPECT_FALSE(c->document().isModified());

    // A deleted file is simply written again.
    type(*c, QStringLiteral("!"));
    ASSERT_TRUE(QFile::remove(file));
    c->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(readFile(file), QByteArray("original+!"));
}

TEST_F(DocumentTest, FailedSaveKeepsTheDocumentModifiedAndTheStat)
{
    const QString file = make("doc.md", "text");
    auto c = open(file);
    type(*c, QStringLiteral("?"));
    const auto stat = c->document().fileStamp();
    // The file's folder becomes a file: the write cannot happen.
    c->document().setFilePath(path("doc.md/inside.md"));
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("save_failed"));
    EXPECT_FALSE(alerts.shown[0].informativeText.isEmpty());
    EXPECT_TRUE(c->document().isModified());
    EXPECT_EQ(c->document().fileStamp(), stat);
    EXPECT_EQ(readFile(file), QByteArray("text"));
}

TEST_F(DocumentTest, SaveAsBindsTheNewLocationEvenWhenTheWriteFails)
{
    const QString file = make("first.md", "body");
    auto c = open(file);
    const QString target = path("second.md");
    writeFile(target, "older content"); // no guard for the new target
    panels.saveAnswers.append(target);
    c->saveDocumentAs();
    EXPECT_EQ(panels.saveRequests[0].nameFieldValue, QStringLiteral("first.md"));
    EXPECT_EQ(readFile(target), QByteArray("body"));
    EXPECT_EQ(c->document().filePath(), target);
    EXPECT_EQ(c->displayName(), QStringLiteral("second.md"));
    EXPECT_FALSE(c->document().isModified());
    EXPECT_TRUE(alerts.shown.isEmpty());

    const QString impossible = path("no/such/folder/third.md");
    panels.saveAnswers.append(impossible);
    c->saveDocumentAs();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("save_failed"));
    EXPECT_EQ(c->document().filePath(), impossible);
    EXPECT_EQ(c->displayName(), QStringLiteral("third.md"));
    EXPECT_TRUE(c->document().isModified());

    // Dismissing the panel changes nothing.
    c->saveDocumentAs();
    EXPECT_EQ(c->document().filePath(), impossible);
}

TEST_F(DocumentTest, ReopenAndConvertOnAnUntitledDocument)
{
    EditorWindowController c;
    const TextFileEncoding utf16 = TextFileEncoding::preset(QStringLiteral("UTF-16 LE"));
    // Emitting the status bar's signals takes the same route as the user's choice there. An
    // untitled document starts with LF, so one toggle gives CR LF.
    emit statusBarOf(c)->lineEndingToggleRequested(); // CR LF, and modified
    // Clearing the flag matters for the later check: a reopen must leave it down, and the toggle
    // would otherwise have raised it already.
    c.document().setModified(false);
    emit statusBarOf(c)->reopenWithEncodingRequested(utf16);
    EXPECT_EQ(c.document().fileEncoding(), utf16); // the preset whole, "\n" included
    EXPECT_FALSE(c.document().isModified());

    emit statusBarOf(c)->lineEndingToggleRequested();
    c.document().setModified(false);
    const TextFileEncoding gb = TextFileEncoding::preset(QStringLiteral("GB18030"));
    emit statusBarOf(c)->convertEncodingRequested(gb);
    EXPECT_EQ(c.document().fileEncoding().encoding, gb.encoding);
    EXPECT_EQ(c.document().fileEncoding().name, gb.name);
    // Here reopening and converting part ways: the reopen above took the preset's own line ending,
    // while the conversion keeps the CR LF toggled just before and takes the encoding and name
    // from the preset. It also raises the modified flag.
    EXPECT_EQ(c.document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_TRUE(c.document().isModified());
}

TEST_F(DocumentTest, ReopenWithAnotherEncodingOnABoundDocument)
{
    const QString file = make("legacy.txt", "caf\xE9");
    auto c = open(file);
    ASSERT_EQ(c->document().fileEncoding().encoding, StringEncoding::latin1);

    // Not valid UTF-8: refused, nothing changes.
    emit statusBarOf(*c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("UTF-8")));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("open_failed"));
    EXPECT_EQ(c->document().text(), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(c->document().fileEncoding().encoding, StringEncoding::latin1);

    // Modified, then Cancel in the question: nothing happens.
    type(*c, QStringLiteral("s"));
    alerts.push(Alert::thirdButton);
    emit statusBarOf(*c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("GB18030")));
    EXPECT_EQ(c->document().text(), QStringLiteral("caf\u00E9s"));
    EXPECT_TRUE(c->document().isModified());

    // Don't Save: the file is read again in the chosen encoding.
    alerts.push(Alert::secondButton);
    emit statusBarOf(*c)->reopenWithEncodingRequested(TextFileEncoding::preset(QStringLiteral("Latin-1")));
    EXPECT_EQ(c->document().text(), QStringLiteral("caf\u00E9"));
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(readFile(file), QByteArray("caf\xE9"));
}

TEST_F(DocumentTest, TogglingTheLineEndingTwiceRestoresItButStaysModified)
{
    const QString file = make("unix.txt", "a\nb\n");
    auto c = open(file);
    emit statusBarOf(*c)->lineEndingToggleRequested();
    EXPECT_EQ(c->document().fileEncoding().lineEnding, LineEnding::crlf);
    // The save clears the modified flag with CR LF as the written form. The two toggles below then
    // go to LF and back to CR LF, so a raised flag can come only from them: it is not worked out
    // by comparing with the saved state.
    c->saveDocument();
    EXPECT_EQ(readFile(file), QByteArray("a\r\nb\r\n"));
    emit statusBarOf(*c)->lineEndingToggleRequested();
    emit statusBarOf(*c)->lineEndingToggleRequested();
    EXPECT_EQ(c->document().fileEncoding().lineEnding, LineEnding::crlf);
    EXPECT_TRUE(c->document().isModified());
}

TEST_F(DocumentTest, TheCloseQuestionsThreeAnswers)
{
    const QString file = make("close.md", "x");
    auto c = open(file);
    EXPECT_TRUE(c->windowShouldClose()); // unmodified: no question
    EXPECT_TRUE(alerts.shown.isEmpty());

    type(*c, QStringLiteral("y"));
    alerts.push(Alert::thirdButton);
    EXPECT_FALSE(c->windowShouldClose());
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("close_confirm_title").replace(QStringLiteral("%@"), "close.md"));
    EXPECT_EQ(alerts.shown[0].informativeText, t("close_confirm_msg"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{t("save"), t("dont_save"), t("cancel")}));

    alerts.push(Alert::secondButton);
    EXPECT_TRUE(c->windowShouldClose());
    EXPECT_EQ(readFile(file), QByteArray("x"));

    alerts.push(Alert::firstButton);
    EXPECT_TRUE(c->windowShouldClose());
    EXPECT_EQ(readFile(file), QByteArray("xy"));

    // Save chosen but the save fails: the window stays.
    type(*c, QStringLiteral("z"));
    c->document().setFilePath(path("close.md/not-a-folder.md"));
    alerts.push(Alert::firstButton);
    EXPECT_FALSE(c->windowShouldClose());
    EXPECT_TRUE(c->document().isModified());
}

TEST_F(DocumentTest, UntitledCloseNamesTheDocumentAndStopsWhenThePanelIsCancelled)
{
    EditorWindowController c;
    type(c, QStringLiteral("draft"));
    alerts.push(Alert::firstButton);
    panels.saveAnswers.append(std::nullopt);
    EXPECT_FALSE(c.windowShouldClose());
    EXPECT_EQ(alerts.shown[0].messageText,
              t("close_confirm_title").replace(QStringLiteral("%@"), t("untitled_doc_name")));
    EXPECT_EQ(c.displayName(), t("untitled_doc"));
    EXPECT_TRUE(c.document().isModified());

    Counter closing(&c, &EditorWindowController::windowWillClose);
    alerts.push(Alert::secondButton);
    EXPECT_TRUE(c.page()->close());
    EXPECT_EQ(closing.count, 1);
}

TEST_F(DocumentTest, ReloadAsksFirstWhenModified)
{
    const QString file = make("reload.md", "disk");
    auto c = open(file);
    type(*c, QStringLiteral(" edit"));
    writeFile(file, "changed on disk");
    alerts.push(Alert::thirdButton);
    c->reloadFromDisk();
    EXPECT_EQ(c->document().text(), QStringLiteral("disk edit"));
    alerts.push(Alert::secondButton);
    c->reloadFromDisk();
    EXPECT_EQ(c->document().text(), QStringLiteral("changed on disk"));
    EXPECT_FALSE(c->document().isModified());
}

TEST_F(DocumentTest, EditsMarkTheDocumentModifiedAndUndoToo)
{
    const QString file = make("typing.md", "abc");
    auto c = open(file);
    Counter state(c.get(), &EditorWindowController::documentStateChanged);
    type(*c, QStringLiteral("d"));
    EXPECT_TRUE(c->document().isModified());
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), t("status_modified"));
    EXPECT_GE(state.count, 1);
    c->saveDocument();
    EXPECT_FALSE(c->document().isModified());
    textViewOf(*c)->undo();
    EXPECT_TRUE(c->document().isModified());
    EXPECT_EQ(c->document().text(), QStringLiteral("abc"));
    // Moving the caret is no edit.
    c->saveDocument();
    textViewOf(*c)->setSelectedRange({0, 0});
    EXPECT_FALSE(c->document().isModified());
}

class DropTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        EditorWindowController::setRouter(&router);
    }
    void TearDown() override { EditorWindowController::setRouter(nullptr); }
    static std::unique_ptr<QMimeData> files(const QStringList &paths)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls.append(QUrl::fromLocalFile(p));
        mime->setUrls(urls);
        return mime;
    }
    // A drag over the page, and a drop on it, as the window system delivers them: true when the
    // page takes them.
    static bool dragEnters(EditorWindowController &c, const QMimeData *mime)
    {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(c.page(), &enter);
        return enter.isAccepted();
    }
    static bool drops(EditorWindowController &c, const QMimeData *mime)
    {
        dragEnters(c, mime); // a drop always follows the drag's arrival
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(c.page(), &drop);
        return drop.isAccepted();
    }
    RecordingRouter router;
};

TEST_F(DropTest, AFolderOpensInTheSidebarAndLeavesTheDocument)
{
    QDir(dir.path()).mkdir(QStringLiteral("notes"));
    EditorWindowController c;
    type(c, QStringLiteral("kept"));
    auto mime = files({path("notes")});
    EXPECT_TRUE(dragEnters(c, mime.get()));
    EXPECT_TRUE(drops(c, mime.get()));
    EXPECT_TRUE(c.sidebarShown());
    EXPECT_EQ(c.document().text(), QStringLiteral("kept"));
    EXPECT_TRUE(router.tabs.isEmpty());
}

TEST_F(DropTest, TwoFilesOnAnEmptyWindowLoadTheFirstThere)
{
    const QString one = make("one.md", "1");
    const QString two = make("two.md", "2");
    EditorWindowController c;
    EXPECT_TRUE(drops(c, files({one, two}).get()));
    EXPECT_EQ(c.document().filePath(), one);
    EXPECT_EQ(c.document().text(), QStringLiteral("1"));
    EXPECT_TRUE(router.tabs.isEmpty());
}

TEST_F(DropTest, AFileOnAUsedWindowOpensATabBesideIt)
{
    const QString one = make("one.md", "1");
    const QString other = make("other.md", "o");
    auto c = open(other);
    EXPECT_TRUE(drops(*c, files({one}).get()));
    ASSERT_EQ(router.tabs.size(), 1);
    EXPECT_EQ(router.tabs[0].first, one);
    EXPECT_EQ(router.tabs[0].second, c.get());
    EXPECT_EQ(c->document().filePath(), other);

    // A modified untitled window is used too.
    EditorWindowController untitled;
    type(untitled, QStringLiteral("x"));
    drops(untitled, files({one}).get());
    EXPECT_EQ(router.tabs.size(), 2);
    EXPECT_FALSE(untitled.document().filePath().has_value());

    QMimeData text;
    text.setText(QStringLiteral("just text"));
    EXPECT_FALSE(dragEnters(*c, &text));
    EXPECT_FALSE(drops(*c, &text));
}

} // namespace

TEST_F(DocumentTest, AlternativeCharacterCodesAreRewrittenOnlyOnceTheUserAgrees)
{
    // Shift_JIS: half-width "ｱ", a space, then Roman numeral one under its IBM code FA 4A (the
    // standard one is 87 54) and a kanji under its NEC code ED 40 (standard FA 5C).
    const QByteArray bytes("\xB1 \xFA\x4A\xED\x40\n");
    const QString file = make("sjis.txt", bytes);
    auto c = open(file);
    ASSERT_EQ(c->document().fileEncoding().name, QStringLiteral("Shift-JIS"));
    EXPECT_EQ(c->document().text(), QStringLiteral("\uFF71 \u2160\u7E8A\n"));
    auto *notice = alternativeCodesNoticeOf(*c);
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), t("alternative_codes_notice").replace(QStringLiteral("%@"), QStringLiteral("Shift-JIS")));

    // One letter typed; the save asks, and a cancel writes nothing.
    type(*c, QStringLiteral("a"));
    alerts.push(Alert::secondButton);
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("alternative_codes_title"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              t("alternative_codes_body").replace(QStringLiteral("%@"), QStringLiteral("Shift-JIS")));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{t("alternative_codes_save"), t("cancel")}));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_TRUE(c->document().isModified());

    // Closing asks about the edits; a Save that is then cancelled keeps the window.
    alerts.push(Alert::firstButton);
    alerts.push(Alert::secondButton);
    EXPECT_FALSE(c->windowShouldClose());
    EXPECT_EQ(readFile(file), bytes);

    // Saving anyway writes the standard codes, and from then on saves do not ask.
    alerts.push(Alert::firstButton);
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(readFile(file), QByteArray("\xB1 \x87\x54\xFA\x5C\na"));
    EXPECT_FALSE(c->document().isModified());
    EXPECT_TRUE(notice->isHidden());
    type(*c, QStringLiteral("b"));
    c->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(readFile(file), QByteArray("\xB1 \x87\x54\xFA\x5C\nab"));

    // A file in the standard codes opens without the notice and saves without a question.
    const QString plain = make("plain.txt", "\xB1 \x87\x54\n");
    auto d = open(plain);
    ASSERT_EQ(d->document().fileEncoding().name, QStringLiteral("Shift-JIS"));
    EXPECT_TRUE(alternativeCodesNoticeOf(*d)->isHidden());
    type(*d, QStringLiteral("x"));
    d->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 4);
    EXPECT_EQ(readFile(plain), QByteArray("\xB1 \x87\x54\nx"));
}

TEST_F(DocumentTest, ACopyOrAnotherEncodingLeavesTheAlternativeCodesAlone)
{
    const QByteArray bytes("\xB1 \xFA\x4A\n");
    const QString file = make("sjis.txt", bytes);
    // Save As under another name: the original stays as it was, the copy is the editor's own.
    auto c = open(file);
    type(*c, QStringLiteral("a"));
    panels.saveAnswers = {path(QStringLiteral("copy.txt"))};
    c->saveDocumentAs();
    // The original keeps its bytes, so there is nothing to agree to, and the copy can be written
    // in the standard codes straight away.
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(readFile(path(QStringLiteral("copy.txt"))), QByteArray("\xB1 \x87\x54\na"));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_TRUE(alternativeCodesNoticeOf(*c)->isHidden());

    // Converted to UTF-8 by the user's choice: every byte is new, nothing to ask; converted back
    // before saving, the question is there again.
    auto d = open(file);
    emit statusBarOf(*d)->convertEncodingRequested(TextFileEncoding::utf8());
    EXPECT_TRUE(alternativeCodesNoticeOf(*d)->isHidden());
    emit statusBarOf(*d)->convertEncodingRequested(TextFileEncoding::preset(QStringLiteral("Shift-JIS")));
    // The knowledge that the file used alternative codes must outlive a conversion; if converting
    // dropped it, this way round would rewrite the codes without a question.
    EXPECT_FALSE(alternativeCodesNoticeOf(*d)->isHidden());
    d->saveDocument(); // unscripted: answered as Escape would, with Cancel
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(readFile(file), bytes);
    emit statusBarOf(*d)->convertEncodingRequested(TextFileEncoding::utf8());
    d->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 1);
    // The characters are the same, but each has its UTF-8 form: the half-width letter goes from B1
    // to EF BD B1 and the numeral from FA 4A to E2 85 A0.
    EXPECT_EQ(readFile(file), QByteArray("\xEF\xBD\xB1 \xE2\x85\xA0\n"));
}

// Save As onto the document's own file asks about the alternative codes like a save; a cancel
// leaves the document as it was: unmodified, and still knowing the file it came from (a later
// save notices another program's change).
TEST_F(DocumentTest, SaveAsOntoItsOwnFileCancelledAtTheCodesQuestionChangesNothing)
{
    const QByteArray bytes("\xB1 \xFA\x4A\n");
    const QString file = make("sjis.txt", bytes);
    auto c = open(file);
    ASSERT_FALSE(c->document().isModified());
    ASSERT_TRUE(c->document().fileStamp().has_value());
    panels.saveAnswers = {file};
    alerts.push(Alert::secondButton);
    c->saveDocumentAs();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("alternative_codes_title"));
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_FALSE(c->document().isModified());
    EXPECT_TRUE(c->document().fileStamp().has_value());
}

TEST_F(DocumentTest, UndoingBackToTheSavedTextIsNoChange)
{
    const QString file = make("undo.md", "abc");
    auto c = open(file);
    type(*c, QStringLiteral("d"));
    ASSERT_TRUE(c->document().isModified());
    textViewOf(*c)->undo();
    EXPECT_EQ(c->document().text(), QStringLiteral("abc"));
    EXPECT_FALSE(c->document().isModified());
    EXPECT_NE(statusBarOf(*c)->statusMessage(), t("status_modified"));
    textViewOf(*c)->redo();
    EXPECT_TRUE(c->document().isModified());

    // A save moves the clean point: undoing from it is a change, redoing back to it is none.
    c->saveDocument();
    ASSERT_FALSE(c->document().isModified());
    textViewOf(*c)->undo();
    EXPECT_TRUE(c->document().isModified());
    textViewOf(*c)->redo();
    EXPECT_FALSE(c->document().isModified());

    // After a conversion no undo step gives back the file's bytes.
    c->document().convertToEncoding(TextFileEncoding::preset(QStringLiteral("Latin-1")));
    type(*c, QStringLiteral("e"));
    textViewOf(*c)->undo();
    EXPECT_TRUE(c->document().isModified());

    // A reload is the file's text again, with nothing to undo back to a change.
    c->saveDocument();
    TestSupport::writeFile(file, "other");
    ASSERT_FALSE(c->document().loadFile(file).has_value());
    EXPECT_FALSE(c->document().isModified());
    type(*c, QStringLiteral("!"));
    textViewOf(*c)->undo();
    EXPECT_FALSE(c->document().isModified());
}

TEST_F(DocumentTest, ARecoveredTextStaysModifiedWhateverIsUndone)
{
    // The recovered text is not the file's: no undo step leads to a document with nothing to save.
    const QString file = make("recovered.md", "on disk");
    EditorWindowController c;
    RecoveryCopy copy;
    copy.header.documentPath = file;
    copy.header.encoding = TextFileEncoding::utf8();
    copy.text = QStringLiteral("recovered");
    c.restoreRecoveredCopy(copy);
    ASSERT_TRUE(c.document().isModified());
    type(c, QStringLiteral("!"));
    textViewOf(c)->undo();
    EXPECT_EQ(c.document().text(), QStringLiteral("recovered"));
    EXPECT_TRUE(c.document().isModified());
}
