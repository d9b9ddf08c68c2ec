// Saving through the window when the disk or the file does not cooperate: a disk that fills up
// during the write, a read-only disk, folder or file, a file another program replaced, a
// symbolic link, a file (or its folder) deleted. In every case the file on disk is either the
// previous one untouched or the new one complete, the document stays modified when nothing was
// written, and the user is told what happened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "l10n/L10n.h"
#include "panels/FolderListing.h"
#include "platform/Alert.h"
#include "platform/FilePanels.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::readFile;
using TestSupport::textViewOf;
using TestSupport::writeFile;

namespace {

QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class SaveFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        ASSERT_TRUE(dir.isValid());
    }

    // A window on `file` with `added` typed at the end.
    std::unique_ptr<EditorWindowController> openAndEdit(const QString &file, const QString &added)
    {
        auto c = std::make_unique<EditorWindowController>(file);
        const qsizetype end = textViewOf(*c)->length();
        EXPECT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{end, 0}, added, {end + added.size(), 0}}));
        EXPECT_TRUE(c->document().isModified());
        return c;
    }

    // The one alert of a failed save, naming what happened; the document still modified.
    void expectFailedSave(const EditorWindowController &c, const QString &description, const QString &text)
    {
        ASSERT_EQ(alerts.shown.size(), 1);
        EXPECT_EQ(alerts.shown[0].messageText, t("save_failed"));
        EXPECT_EQ(alerts.shown[0].informativeText, description);
        EXPECT_TRUE(c.document().isModified());
        EXPECT_EQ(c.document().text(), text);
    }

    QTemporaryDir dir;
    ScriptedAlerts alerts;
};

} // namespace

TEST_F(SaveFailureTest, ADiskThatFillsUpDuringTheWriteKeepsTheOldFileAndASecondSaveCompletes)
{
    TestSupport::ScratchMount disk("size=64k");
    if (!disk.mounted)
        GTEST_SKIP() << "a small disk of its own: " << disk.unavailable;
    const QString file = disk.filePath(QStringLiteral("notes.md"));
    writeFile(file, "old text\n");
    const ino_t before = inodeOf(file);
    // A megabyte of lines does not fit: the disk fills up part way through the write.
    const QString added = QStringLiteral("a line of the added text\n").repeated(40000);
    auto c = openAndEdit(file, added);
    const auto statBefore = c->document().fileStamp();
    c->saveDocument();
    expectFailedSave(*c, t("fs_error_disk_full"), QStringLiteral("old text\n") + added);
    EXPECT_EQ(readFile(file), QByteArray("old text\n"));
    EXPECT_EQ(inodeOf(file), before);
    EXPECT_EQ(entries(disk.path()), QStringList{"notes.md"}); // no half-written file left behind
    EXPECT_EQ(c->document().fileStamp(), statBefore);

    // Room is made: the same document saves in full, with no question about an outside change.
    ASSERT_TRUE(disk.remount(0, "size=8m"));
    c->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(readFile(file), (QStringLiteral("old text\n") + added).toUtf8());
    EXPECT_EQ(entries(disk.path()), QStringList{"notes.md"});
}

TEST_F(SaveFailureTest, AReadOnlyDiskLeavesTheFileAndTheDocument)
{
    TestSupport::ScratchMount disk("size=1m");
    if (!disk.mounted)
        GTEST_SKIP() << "a read-only disk of its own: " << disk.unavailable;
    const QString file = disk.filePath(QStringLiteral("notes.md"));
    writeFile(file, "old text");
    auto c = openAndEdit(file, QStringLiteral(" and more"));
    ASSERT_TRUE(disk.remount(MS_RDONLY, nullptr));
    c->saveDocument();
    expectFailedSave(*c, t("fs_error_read_only"), QStringLiteral("old text and more"));
    EXPECT_EQ(readFile(file), QByteArray("old text"));
    EXPECT_EQ(entries(disk.path()), QStringList{"notes.md"});
    // Saving again asks nothing new and fails the same way: no outside change was made.
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].messageText, t("save_failed"));
}

TEST_F(SaveFailureTest, AFolderOrFileWithoutWritePermissionIsLeftAlone)
{
    const struct {
        const char *what;
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {
        {"a read-only file in a folder without write permission", 0555, 0444},
        {"a read-only file in a folder open to all", 0777, 0444},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("notes.md"));
        writeFile(file, "old text");
        // The file's mode is set before it is opened: a change of mode while it is open is a
        // change of the file (its change time), which the save would first ask about.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), k.fileMode), 0);
        auto c = openAndEdit(file, QStringLiteral("!"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), k.folderMode), 0);
        // The alerts of this case only: an ordinary user's run of the body leaves them here.
        const qsizetype shownBefore = alerts.shown.size();
        const auto failures = TestSupport::inUnprivilegedChild([&] {
            std::string report;
            c->saveDocument();
            if (alerts.shown.size() != shownBefore + 1 || alerts.shown.last().messageText != t("save_failed"))
                report += "no save_failed alert; ";
            else if (alerts.shown.last().informativeText != t("fs_error_permission"))
                report += "description: " + alerts.shown.last().informativeText.toStdString() + "; ";
            if (!c->document().isModified())
                report += "the document no longer counts as modified; ";
            return report;
        });
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
        if (!failures)
            GTEST_SKIP() << TestSupport::unprivilegedSkipReason;
        EXPECT_EQ(*failures, "");
        EXPECT_EQ(readFile(file), QByteArray("old text"));
        EXPECT_EQ(entries(folder.path()), QStringList{"notes.md"});
    }
}

TEST_F(SaveFailureTest, AFileReplacedByAnotherProgramIsOverwrittenOnlyWhenTheUserSaysSo)
{
    const QString file = dir.filePath(QStringLiteral("notes.md"));
    writeFile(file, "first version");
    auto c = openAndEdit(file, QStringLiteral(" edited"));
    // Another program writes a new file and renames it over ours (same size, new inode and time).
    const QString theirs = dir.filePath(QStringLiteral(".other.tmp"));
    writeFile(theirs, "their version");
    const timespec times[2] = {{1600000000, 5}, {1600000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(theirs).constData(), times, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(file).constData()), 0);
    const ino_t replaced = inodeOf(file);

    alerts.push(Alert::secondButton); // Cancel
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("file_changed_title"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{t("file_changed_overwrite"), t("file_changed_cancel")}));
    EXPECT_EQ(readFile(file), QByteArray("their version"));
    EXPECT_EQ(inodeOf(file), replaced);
    EXPECT_TRUE(c->document().isModified());

    alerts.push(Alert::firstButton); // Overwrite
    c->saveDocument();
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].messageText, t("file_changed_title"));
    EXPECT_EQ(readFile(file), QByteArray("first version edited"));
    EXPECT_FALSE(c->document().isModified());
    // The stat now is that of our write: the next save asks nothing.
    const qsizetype end = textViewOf(*c)->length();
    textViewOf(*c)->applyEdit(TextEdit{{end, 0}, QStringLiteral("."), {end + 1, 0}});
    c->saveDocument();
    EXPECT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(readFile(file), QByteArray("first version edited."));
}

// The question answered at the keyboard, in the real dialog: Return keeps the other program's
// version, and the keys start on Cancel.
TEST_F(SaveFailureTest, ReturnInTheOutsideChangeQuestionKeepsTheOtherProgramsVersion)
{
    const QString file = dir.filePath(QStringLiteral("notes.md"));
    writeFile(file, "first version");
    auto c = openAndEdit(file, QStringLiteral(" edited"));
    writeFile(file, "their version, longer");
    Alert::setResponder(nullptr); // the dialog itself
    bool asked = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([dialog] { return QApplication::activeWindow() == dialog; }));
        auto *focused = qobject_cast<QPushButton *>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text().remove(u'&'), t("file_changed_cancel"));
        asked = true;
        QTest::keyClick(focused, Qt::Key_Return);
    });
    c->saveDocument();
    EXPECT_TRUE(asked);
    EXPECT_EQ(readFile(file), QByteArray("their version, longer"));
    EXPECT_TRUE(c->document().isModified());
}

TEST_F(SaveFailureTest, ASymbolicLinkKeepsPointingAtTheFileThatIsWritten)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("links")));
    const QString target = dir.filePath(QStringLiteral("real/target.md"));
    writeFile(target, "linked text");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const QString link = dir.filePath(QStringLiteral("links/notes.md"));
    ASSERT_EQ(::symlink("../real/target.md", QFile::encodeName(link).constData()), 0);

    auto c = openAndEdit(link, QStringLiteral(" changed"));
    c->saveDocument();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(c->document().filePath(), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(link), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(readFile(target), QByteArray("linked text changed"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode_t(0640));
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("links"))), QStringList{"notes.md"});
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("real"))), QStringList{"target.md"});
}

TEST_F(SaveFailureTest, ADeletedFileIsWrittenAgainButAVanishedFolderIsReported)
{
    const QString file = dir.filePath(QStringLiteral("notes.md"));
    writeFile(file, "text");
    auto c = openAndEdit(file, QStringLiteral(" kept"));
    ASSERT_TRUE(QFile::remove(file));
    c->saveDocument();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_FALSE(c->document().isModified());
    EXPECT_EQ(readFile(file), QByteArray("text kept"));

    // The whole folder goes (a removed disk, a deleted project).
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("project")));
    const QString inner = dir.filePath(QStringLiteral("project/notes.md"));
    writeFile(inner, "inner");
    auto d = openAndEdit(inner, QStringLiteral(" text"));
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("project"))).removeRecursively());
    d->saveDocument();
    expectFailedSave(*d, t("fs_error_not_found"), QStringLiteral("inner text"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("project"))));
}

TEST_F(SaveFailureTest, SaveAsAndExportNeverWriteThroughALinkAnotherUserPlacedInASharedFolder)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "needs root to give a link to another user";
    const QString victim = dir.filePath(QStringLiteral("precious.txt"));
    writeFile(victim, "precious");
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString link = shared + QStringLiteral("/x.md");
    const QString pageLink = shared + QStringLiteral("/x.html");
    const QString otherVictim = dir.filePath(QStringLiteral("precious.html"));
    writeFile(otherVictim, "precious page");
    for (const auto &[planted, target] : {std::pair(link, victim), std::pair(pageLink, otherVictim)}) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(planted).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    }
    const QString notes = dir.filePath(QStringLiteral("notes.md"));
    writeFile(notes, "mine");

    ScriptedFilePanels panels;
    panels.saveAnswers = {link, pageLink};
    auto c = openAndEdit(notes, QStringLiteral(" edited"));
    c->saveDocumentAs();
    expectFailedSave(*c, t("fs_error_foreign_link"), QStringLiteral("mine edited"));
    c->exportHTML();
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].messageText, t("export_html_failed"));
    EXPECT_EQ(alerts.shown[1].informativeText, t("fs_error_foreign_link"));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    EXPECT_EQ(readFile(otherVictim), QByteArray("precious page"));
    EXPECT_EQ(readFile(notes), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(pageLink).isSymLink());
    EXPECT_EQ(entries(shared), (QStringList{"x.html", "x.md"}));
}

TEST_F(SaveFailureTest, AFileWhoseNameIsNotUTF8IsNeverBoundUnderAChangedName)
{
    // "latin" + é in Latin-1: its one byte E9 is not UTF-8 and reaches the window as U+FFFD,
    // from the command line, the Open panel or a drop alike.
    const QByteArray native = QFile::encodeName(dir.path()) + "/latin\xE9.md";
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "precious", 8), 8);
    ::close(fd);
    const QString shown = QFile::decodeName(native);
    // The folder's own removal cannot see a name no text spells.
    const std::unique_ptr<const char, void (*)(const char *)> removal(native.constData(),
                                                                      [](const char *name) { ::unlink(name); });
    const QString refusal = QStringLiteral("The name “latin\uFFFD.md” isn't valid UTF-8 text, so the file can't be "
                                           "opened or saved under it. Rename it in the file manager and try again.");
    const auto folderHoldsOnlyTheOriginal = [&] {
        DIR *listing = ::opendir(QFile::encodeName(dir.path()).constData());
        QList<QByteArray> names;
        while (const struct dirent *entry = listing ? ::readdir(listing) : nullptr)
            if (entry->d_name[0] != '.')
                names.append(QByteArray(entry->d_name));
        if (listing)
            ::closedir(listing);
        struct stat info {};
        return names == QList<QByteArray>{"latin\xE9.md"} && ::stat(native.constData(), &info) == 0 &&
               info.st_size == 8;
    };

    ScriptedFilePanels panels; // a Save As panel, should one open, is cancelled
    auto c = std::make_unique<EditorWindowController>(shown);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].messageText, t("open_failed"));
    EXPECT_EQ(alerts.shown[0].informativeText, refusal);
    EXPECT_FALSE(c->document().filePath());
    const qsizetype end = textViewOf(*c)->length();
    ASSERT_TRUE(textViewOf(*c)->applyEdit(TextEdit{{end, 0}, QStringLiteral("typed"), {end + 5, 0}}));
    c->saveDocument();
    EXPECT_EQ(panels.saveRequests.size(), 1); // untitled: Save asks where
    EXPECT_TRUE(folderHoldsOnlyTheOriginal());

    // The sidebar does not offer the name, and a click that names it anyway is refused too.
    EXPECT_FALSE(FolderListing::list(dir.path()).contains(shown));
    auto d = std::make_unique<EditorWindowController>();
    d->setSidebarVisible(true, SidebarTab::files);
    emit TestSupport::sidebarOf(*d)->fileSelected(shown);
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[1].informativeText, refusal);
    EXPECT_FALSE(d->document().filePath());
    EXPECT_TRUE(folderHoldsOnlyTheOriginal());
}
