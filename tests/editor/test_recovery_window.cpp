// A document window's recovery copy: kept while it has unsaved edits, gone once they are saved,
// given up or the window closes; a protected document is left out (the user told once); a state
// folder on a full disk never gets in the way of editing and is reported once. The user's file is
// never written by any of it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/DelayedTask.h"
#include "services/RecoveryKeeper.h"
#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::readFile;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.copy")}, QDir::Files, QDir::Name);
}

class RecoveryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
        useStore(dir.filePath(QStringLiteral("state/recovery")));
    }
    void TearDown() override
    {
        controller.reset();
        RecoveryStore::setCurrent(nullptr);
    }
    void useStore(const QString &folder)
    {
        controller.reset();
        store = std::make_unique<RecoveryStore>(folder);
        store->open();
        RecoveryStore::setCurrent(store.get());
    }
    void open(const QString &name, const QByteArray &bytes)
    {
        file = dir.filePath(name);
        writeFile(file, bytes);
        controller = std::make_unique<EditorWindowController>(file);
    }
    void typeAtEnd(const QString &added)
    {
        const qsizetype end = textViewOf(*controller)->length();
        ASSERT_TRUE(textViewOf(*controller)->applyEdit(TextEdit{{end, 0}, added, {end + added.size(), 0}}));
    }
    // The writer's work done and its answers delivered.
    void settle()
    {
        store->writer().waitUntilIdle();
        QCoreApplication::processEvents();
    }
    std::optional<RecoveryCopy> theCopy()
    {
        const QStringList copies = copiesIn(store->folder());
        if (copies.size() != 1)
            return std::nullopt;
        return RecoveryStore::parse(readFile(QDir(store->folder()).filePath(copies.first())));
    }
    QString status() const { return statusBarOf(*controller)->statusMessage(); }

    ManualTaskClock clock;
    QTemporaryDir dir;
    std::unique_ptr<RecoveryStore> store;
    ScriptedAlerts alerts;
    QString file;
    std::unique_ptr<EditorWindowController> controller;
};

} // namespace

TEST_F(RecoveryWindowTest, UnsavedEditsAreKeptAndASaveRemovesTheCopy)
{
    // A Latin-1 file with CRLF: the copy names its file, encoding and line ending.
    open(QStringLiteral("notes.txt"), "caf\xe9\r\nline\r\n");
    ASSERT_EQ(controller->document().fileEncoding().name, QStringLiteral("Latin-1"));
    typeAtEnd(QStringLiteral("d\u00e9j\u00e0"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle();
    std::optional<RecoveryCopy> copy = theCopy();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->text, QStringLiteral("caf\u00e9\nline\nd\u00e9j\u00e0"));
    EXPECT_EQ(copy->header.documentPath, file);
    EXPECT_EQ(copy->header.encoding, controller->document().fileEncoding());
    EXPECT_EQ(copy->header.encoding.lineEnding, LineEnding::crlf);
    EXPECT_EQ(readFile(file), QByteArray("caf\xe9\r\nline\r\n")); // the file is not written

    controller->saveDocument();
    settle();
    EXPECT_FALSE(controller->document().isModified());
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(readFile(file), QByteArray("caf\xe9\r\nline\r\nd\xe9j\xe0"));
    clock.advance(10000);
    settle();
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
}

TEST_F(RecoveryWindowTest, DontSaveAndClosingTakeTheCopyAlong)
{
    open(QStringLiteral("a.md"), "# A\n");
    typeAtEnd(QStringLiteral("unsaved"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle();
    ASSERT_TRUE(theCopy().has_value());
    // Cancel keeps the document and its copy.
    alerts.push(Alert::thirdButton);
    EXPECT_FALSE(controller->windowShouldClose());
    settle();
    EXPECT_TRUE(theCopy().has_value());
    // Don't Save: the window goes, and so does the copy.
    alerts.push(Alert::secondButton);
    ASSERT_TRUE(controller->windowShouldClose());
    controller->windowWillCloseNow();
    settle();
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(readFile(file), QByteArray("# A\n"));

    // Reopened, edited and closed before the copy was due: nothing is written afterwards.
    open(QStringLiteral("a.md"), "# A\n");
    typeAtEnd(QStringLiteral("x"));
    alerts.push(Alert::secondButton);
    ASSERT_TRUE(controller->windowShouldClose());
    controller->windowWillCloseNow();
    clock.advance(10000);
    settle();
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
}

TEST_F(RecoveryWindowTest, AReadOnlyDocumentIsLeftOutAndTheUserToldOnce)
{
    // Characters the editor keeps out of edited text: the view is read-only.
    open(QStringLiteral("readonly.txt"), "one\xE2\x80\xA9two\n");
    ASSERT_TRUE(controller->isProtectedView());
    emit statusBarOf(*controller)->lineEndingToggleRequested(); // an unsaved change all the same
    ASSERT_TRUE(controller->document().isModified());
    clock.advance(RecoveryKeeper::pauseMs);
    settle();
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(status(), tr_(QStringLiteral("recovery_left_out_protected")));
    emit statusBarOf(*controller)->lineEndingToggleRequested();
    clock.advance(RecoveryKeeper::pauseMs);
    settle();
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(alerts.shown.size(), 0);
}

// A very long line and very many lines open editable like any text, and their edits are kept.
TEST_F(RecoveryWindowTest, LongLinesAndManyLinesAreKeptLikeAnyText)
{
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a line of 200,010 characters", QByteArray(200010, 'a')},
        {"200,000 short lines", QByteArray("line\n").repeated(200000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        open(QStringLiteral("large.txt"), c.bytes);
        ASSERT_FALSE(controller->isProtectedView());
        typeAtEnd(QStringLiteral("typed"));
        ASSERT_TRUE(controller->document().isModified());
        clock.advance(RecoveryKeeper::pauseMs);
        settle();
        const std::optional<RecoveryCopy> copy = theCopy();
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(copy->text, QString::fromLatin1(c.bytes) + QStringLiteral("typed"));
        // Saved: the copy goes, and the file is the one read with that edit alone.
        controller->saveDocument();
        settle();
        EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
        EXPECT_EQ(readFile(file), c.bytes + "typed");
    }
}

TEST_F(RecoveryWindowTest, AFullStateFolderNeverDisturbsEditingAndIsToldOnce)
{
    TestSupport::ScratchMount disk("size=64k");
    if (!disk.mounted)
        GTEST_SKIP() << "a small disk of its own: " << disk.unavailable;
    useStore(disk.filePath(QStringLiteral("recovery")));
    ASSERT_TRUE(store->isOpen());
    open(QStringLiteral("big.md"),
         QStringLiteral("a line of text that fills the small disk\n").repeated(4000).toUtf8());
    const QString before = controller->document().text();
    typeAtEnd(QStringLiteral("one"));
    clock.advance(RecoveryKeeper::pauseMs);
    settle();
    EXPECT_EQ(status(), tr_(QStringLiteral("recovery_disk_full")));
    // Editing goes on as before; the note is not repeated and no alert interrupts.
    for (const char *more : {" two", " three"}) {
        typeAtEnd(QString::fromLatin1(more));
        clock.advance(RecoveryKeeper::pauseMs);
        settle();
    }
    EXPECT_EQ(controller->document().text(), before + QStringLiteral("one two three"));
    EXPECT_TRUE(controller->document().isModified());
    EXPECT_EQ(alerts.shown.size(), 0);
    EXPECT_TRUE(copiesIn(store->folder()).isEmpty());
    EXPECT_EQ(QDir(store->folder()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp-")).size(), 0);
    // The document saves as ever (its file is elsewhere).
    controller->saveDocument();
    EXPECT_FALSE(controller->document().isModified());
    EXPECT_EQ(QString::fromUtf8(readFile(file)), before + QStringLiteral("one two three"));
    EXPECT_EQ(status(), tr_(QStringLiteral("status_saved")));
    controller.reset();
}
