// A document's file changed by another program, on a real file system: the system's events are
// awaited, the settling pause is stepped by a manual clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include "document/DiskWatch.h"
#include "document/Document.h"
#include "platform/DelayedTask.h"
#include "support/TestSupport.h"

namespace {

struct Watched {
    Document document;
    std::unique_ptr<DiskWatch> watch;
    int reloads = 0;
    int asked = 0;
    int removals = 0;

    explicit Watched(const QString &file)
    {
        EXPECT_FALSE(document.loadFile(file).has_value());
        watch = std::make_unique<DiskWatch>(document);
        QObject::connect(watch.get(), &DiskWatch::reloaded, [this] { ++reloads; });
        QObject::connect(watch.get(), &DiskWatch::changedWhileModified, [this] { ++asked; });
        QObject::connect(watch.get(), &DiskWatch::removed, [this] { ++removals; });
    }
};

void append(const QString &file, const QByteArray &bytes)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::Append));
    out.write(bytes);
}

class DiskWatchTest : public ::testing::Test {
protected:
    QString make(const char *name, const QByteArray &bytes)
    {
        const QString file = dir.filePath(QString::fromLatin1(name));
        TestSupport::writeFile(file, bytes);
        return file;
    }
    // Waits for the system's events to have arrived (the settling pause is then pending), and
    // lets the pause pass.
    bool settle(const Watched &watched)
    {
        const bool arrived = TestSupport::waitUntil([&] { return watched.watch->isSettling(); }, 5000);
        clock.advance(DiskWatch::settleMs);
        return arrived;
    }
    QTemporaryDir dir;
    ManualTaskClock clock;
};

} // namespace

TEST_F(DiskWatchTest, AnAppendReloadsAnUnmodifiedDocumentOnce)
{
    const QString file = make("notes.md", "first\n");
    Watched watched(file);
    append(file, "x\n");
    ASSERT_TRUE(settle(watched));
    EXPECT_EQ(watched.document.text(), QStringLiteral("first\nx\n"));
    EXPECT_FALSE(watched.document.isModified());
    EXPECT_EQ(watched.reloads, 1);
    // Nothing new: the next look changes nothing.
    watched.watch->checkNow();
    EXPECT_EQ(watched.reloads, 1);
}

TEST_F(DiskWatchTest, TheDocumentsOwnSaveIsNoChange)
{
    const QString file = make("notes.md", "first\n");
    Watched watched(file);
    watched.document.replaceText(QStringLiteral("mine\n"));
    watched.document.setModified(true);
    ASSERT_EQ(watched.document.saveDocument().kind, Document::SaveResult::Kind::written);
    settle(watched);
    EXPECT_EQ(watched.reloads + watched.asked + watched.removals, 0);
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("mine\n"));
}

TEST_F(DiskWatchTest, AFileReplacedByARenameIsReadAgainAndStillWatched)
{
    const QString file = make("notes.md", "first\n");
    Watched watched(file);
    const QString other = make(".notes.md.new", "second\n");
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
    ASSERT_TRUE(settle(watched));
    EXPECT_EQ(watched.document.text(), QStringLiteral("second\n"));
    // The new file is watched in turn.
    append(file, "third\n");
    ASSERT_TRUE(settle(watched));
    EXPECT_EQ(watched.document.text(), QStringLiteral("second\nthird\n"));
    EXPECT_EQ(watched.reloads, 2);
}

TEST_F(DiskWatchTest, AModifiedDocumentKeepsItsTextAndAsksOnce)
{
    const QString file = make("notes.md", "first\n");
    Watched watched(file);
    watched.document.replaceText(QStringLiteral("my edit\n"));
    watched.document.setModified(true);
    append(file, "theirs\n");
    ASSERT_TRUE(settle(watched));
    EXPECT_EQ(watched.asked, 1);
    EXPECT_EQ(watched.reloads, 0);
    EXPECT_EQ(watched.document.text(), QStringLiteral("my edit\n"));
    EXPECT_TRUE(watched.document.isModified());
    watched.watch->checkNow(); // the same change is not asked about twice
    EXPECT_EQ(watched.asked, 1);

    // Keep Mine: the save then writes without asking about that change.
    watched.watch->keepMine();
    bool askedToOverwrite = false;
    Document::SaveQuestions questions;
    questions.overwriteChangedFile = [&] { return askedToOverwrite = true; };
    ASSERT_EQ(watched.document.saveDocument(questions).kind, Document::SaveResult::Kind::written);
    EXPECT_FALSE(askedToOverwrite);
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("my edit\n"));
}

TEST_F(DiskWatchTest, ADeletedFileLeavesTheDocumentWithNoFileOnDisk)
{
    const QString file = make("notes.md", "first\n");
    Watched watched(file);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(settle(watched));
    EXPECT_EQ(watched.removals, 1);
    EXPECT_TRUE(watched.watch->fileMissing());
    EXPECT_TRUE(watched.document.isModified());
    EXPECT_EQ(watched.document.text(), QStringLiteral("first\n"));
    // A save writes the file again.
    ASSERT_EQ(watched.document.saveDocument().kind, Document::SaveResult::Kind::written);
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("first\n"));
}

TEST_F(DiskWatchTest, TwoHundredFilesChangingAtOnceCostOneReloadEach)
{
    std::vector<std::unique_ptr<Watched>> documents;
    QStringList files;
    for (int i = 0; i < 200; ++i) {
        files << make(QByteArray("file" + QByteArray::number(i) + ".md").constData(), "old\n");
        documents.push_back(std::make_unique<Watched>(files.last()));
    }
    // As a checkout writes them: each file written twice, one after the other.
    for (const QString &file : files) {
        TestSupport::writeFile(file, "new\n");
        append(file, "more\n");
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clock.pendingCount() == 200; }, 10000))
        << clock.pendingCount() << " of 200 documents heard of their change";
    // Late events of the burst arrive too, then the pause passes once for all.
    QCoreApplication::processEvents();
    clock.advance(DiskWatch::settleMs);
    for (const auto &watched : documents) {
        EXPECT_EQ(watched->reloads, 1);
        EXPECT_EQ(watched->document.text(), QStringLiteral("new\nmore\n"));
    }
}
