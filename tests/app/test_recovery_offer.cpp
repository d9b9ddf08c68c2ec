// At start, the copies a program that ended left behind are offered back, one question each:
// Recover opens the text as a modified document bound to its file and encoding (the file is not
// touched until the user saves), Discard removes the copy, Decide Later keeps it. The copies of a
// program still running are never offered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "app/AppDelegate.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "platform/Alert.h"
#include "services/RecoveryStore.h"
#include "services/RecoveryWriter.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::readFile;
using TestSupport::textViewOf;
using TestSupport::waitUntil;
using TestSupport::writeFile;

namespace {

QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.copy")}, QDir::Files, QDir::Name);
}

class RecoveryOfferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("recovery"));
    }
    void TearDown() override
    {
        delegate.reset();
        store.reset();
        RecoveryStore::setCurrent(nullptr);
    }
    // A copy written by `run`, `minutesAgo` old.
    QString leaveCopy(RecoveryStore &run, const std::optional<QString> &path, const TextFileEncoding &encoding,
                      const QString &text, int minutesAgo)
    {
        const QString copyPath = run.copyPathFor(run.nextSerial());
        RecoveryHeader header = run.headerFor(path, encoding);
        header.written = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        EXPECT_FALSE(run.writeCopy(copyPath, header, text).has_value());
        return copyPath;
    }
    void launch()
    {
        store = std::make_unique<RecoveryStore>(folder);
        ASSERT_TRUE(store->open());
        RecoveryStore::setCurrent(store.get());
        delegate = std::make_unique<AppDelegate>();
        delegate->quitApplication = [] {};
        delegate->checkForUpdatesAtLaunch = false;
        delegate->applicationDidFinishLaunching({});
    }

    QTemporaryDir dir;
    QString folder;
    ScriptedAlerts alerts;
    std::unique_ptr<RecoveryStore> store;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(RecoveryOfferTest, EachCopyOfAnEndedProgramIsAskedAboutOnceAndAnsweredAsTold)
{
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    writeFile(notes, "on disk\r\n");
    TextFileEncoding latin1 = TextFileEncoding::preset(QStringLiteral("Latin-1"));
    latin1.lineEnding = LineEnding::crlf;
    QString recovered, discarded, later, alive;
    RecoveryStore running(folder); // another program, still running (another display)
    ASSERT_TRUE(running.open());
    alive = leaveCopy(running, std::nullopt, {}, QStringLiteral("not yours"), 1);
    {
        RecoveryStore ended(folder);
        ASSERT_TRUE(ended.open());
        recovered = leaveCopy(ended, notes, latin1, QStringLiteral("r\u00e9cup\u00e9r\u00e9\non disk\n"), 30);
        discarded = leaveCopy(ended, std::nullopt, {}, QStringLiteral("scratch"), 20);
        later = leaveCopy(ended, dir.filePath(QStringLiteral("gone.md")), {}, QStringLiteral("# later"), 10);
    }

    alerts.push(Alert::firstButton);  // Recover
    alerts.push(Alert::secondButton); // Discard
    alerts.push(Alert::thirdButton);  // Decide Later
    launch();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 3; }));
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Recover unsaved changes to \u201cnotes.txt\u201d?"));
    EXPECT_EQ(
        alerts.shown[1].messageText,
        QStringLiteral("Recover unsaved changes to \u201c%1\u201d?").arg(tr_(QStringLiteral("untitled_doc_name"))));
    EXPECT_EQ(alerts.shown[2].messageText, QStringLiteral("Recover unsaved changes to \u201cgone.md\u201d?"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Recover", "Discard", "Decide Later"}));
    EXPECT_EQ(alerts.unscriptedCount, 0);

    // Recovered into the untitled window of the start: modified, bound to its file and encoding.
    ASSERT_EQ(delegate->windowControllers().size(), 1);
    EditorWindowController *c = delegate->windowControllers().first();
    EXPECT_TRUE(c->document().isModified());
    EXPECT_EQ(c->document().filePath(), notes);
    EXPECT_EQ(c->document().fileEncoding(), latin1);
    EXPECT_EQ(c->document().text(), QStringLiteral("r\u00e9cup\u00e9r\u00e9\non disk\n"));
    EXPECT_EQ(readFile(notes), QByteArray("on disk\r\n"));
    EXPECT_FALSE(QFileInfo::exists(discarded));
    EXPECT_TRUE(QFileInfo::exists(later));
    EXPECT_TRUE(QFileInfo::exists(alive));

    // The recovered text gets a copy of this run; the one it came from goes after that.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(recovered); }));
    EXPECT_EQ(copiesIn(folder).filter(store->instanceId()).size(), 1);

    // Saved: the file holds it in its own encoding and line ending, and no copy of it is left.
    c->saveDocument();
    store->writer().waitUntilIdle();
    EXPECT_EQ(readFile(notes), QByteArray("r\xe9"
                                          "cup\xe9r\xe9\r\non disk\r\n"));
    EXPECT_TRUE(copiesIn(folder).filter(store->instanceId()).isEmpty());
    EXPECT_EQ(copiesIn(folder).size(), 2); // the one for later, and the running program's
}

TEST_F(RecoveryOfferTest, ACopyOfAFileWithUnsavedEditsHereComesBackBesideThem)
{
    const QString notes = dir.filePath(QStringLiteral("notes.md"));
    writeFile(notes, "disk\n");
    {
        RecoveryStore ended(folder);
        ASSERT_TRUE(ended.open());
        leaveCopy(ended, notes, {}, QStringLiteral("from the copy"), 5);
    }
    launch();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 1; })); // decided later
    delegate->openFileInTab(notes, nullptr);
    EditorWindowController *open = delegate->windowControllers().first();
    textViewOf(*open)->insertTyped(QStringLiteral("typed here "));
    ASSERT_TRUE(open->document().isModified());
    alerts.push(Alert::firstButton);
    const QList<RecoveryCopy> copies = store->orphanedCopies();
    ASSERT_EQ(copies.size(), 1);
    EditorWindowController *back = delegate->recoverCopy(copies.first());
    EXPECT_NE(back, open);
    EXPECT_FALSE(back->document().filePath().has_value());
    EXPECT_EQ(back->document().text(), QStringLiteral("from the copy"));
    EXPECT_EQ(open->document().text(), QStringLiteral("typed here disk\n"));
    EXPECT_EQ(delegate->windowControllers().size(), 2);
}

// Two copies of files of the same name in different folders: each question names its folder.
TEST_F(RecoveryOfferTest, CopiesOfFilesOfTheSameNameAreToldApartByTheirFolder)
{
    QDir(dir.path()).mkpath(QStringLiteral("work"));
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    const QString work = dir.filePath(QStringLiteral("work/notes.md"));
    const QString home = dir.filePath(QStringLiteral("home/notes.md"));
    const QString other = dir.filePath(QStringLiteral("home/other.md"));
    {
        RecoveryStore ended(folder);
        ASSERT_TRUE(ended.open());
        leaveCopy(ended, work, {}, QStringLiteral("at work"), 30);
        leaveCopy(ended, home, {}, QStringLiteral("at home"), 20);
        leaveCopy(ended, other, {}, QStringLiteral("alone"), 10);
    }
    for (int i = 0; i < 3; ++i)
        alerts.push(Alert::thirdButton); // Decide Later
    launch();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() == 3; }));
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Recover unsaved changes to \u201cnotes.md \u2014 %1\u201d?")
                                               .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("work")))));
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("Recover unsaved changes to \u201cnotes.md \u2014 %1\u201d?")
                                               .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("home")))));
    EXPECT_EQ(alerts.shown[2].messageText, QStringLiteral("Recover unsaved changes to \u201cother.md\u201d?"));
}
