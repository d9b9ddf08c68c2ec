// `brimvale --export-html INPUT [OUTPUT]`: the editor's page for a file, written atomically, never
// over the file it came from.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ExportCommand.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// Runs the command and keeps what it printed on standard error.
struct CommandRun {
    // Starts at a value outside the 0 and 1 that the tests compare with, so a status that was not
    // set matches neither success nor failure.
    int status = -1;
    QString messages;
};

// Runs the command inside the test process with file descriptor 2 pointed at a temporary file, so
// text is caught whichever way it reaches standard error. An empty `output` stands for a command
// line without OUTPUT. The log is deleted with `capture` on return, so its text has to be copied
// into the result first.
CommandRun exportHTML(const QString &input, const QString &output = {})
{
    // Text still buffered from before belongs to the real standard error; without this flush it
    // could end up in the capture.
    std::fflush(stderr);
    QTemporaryDir capture;
    const QString logPath = capture.filePath(QStringLiteral("stderr.txt"));
    // The duplicate keeps the real standard error open while descriptor 2 is redirected, and it is
    // what the descriptor is restored from afterwards.
    const int saved = ::dup(STDERR_FILENO);
    const int log = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    CommandRun run;
    run.status = ExportCommand::run(input, output);
    // Flushed while descriptor 2 still leads to the log; after the restore, buffered messages
    // would go to the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    run.messages = QString::fromLocal8Bit(readFile(logPath));
    return run;
}

// Builds the expectation with the program's own renderer, so a mismatch points to what the command
// passed in (decoded text, extension, title) or to how it stored the result, not to details of the
// HTML.
QByteArray expectedPage(const QString &text, const QString &extension, const QString &title)
{
    return MarkdownRenderer::shared().render(text, extension, title).toUtf8();
}

class ExportCommandTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Each test has its own fixture object and so its own empty folder, which is removed with its
    // contents.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ExportCommandTest, WritesTheMarkdownPageBesideTheInput)
{
    // C3 A9 is the UTF-8 form of é, written as U+00E9 in the expected text below, so a wrong
    // decoding makes the pages differ.
    writeFile(path(QStringLiteral("notes.md")), "# Notes\n\nSee </script> and caf\xC3\xA9\n");
    const CommandRun run = exportHTML(path(QStringLiteral("notes.md")));
    EXPECT_EQ(run.status, 0) << run.messages.toStdString();
    const QByteArray written = readFile(path(QStringLiteral("notes.html")));
    EXPECT_EQ(written, expectedPage(QStringLiteral("# Notes\n\nSee </script> and caf\u00E9\n"), QStringLiteral("md"),
                                    QStringLiteral("notes.md")));
    // EF BB BF is the UTF-8 byte order mark, which the page must not start with.
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(run.messages.contains(path(QStringLiteral("notes.html")))) << run.messages.toStdString();
}

// The page is built from what the editor would hold: the file's own encoding decoded, its line
// breaks as the editor keeps them, the file's own extension and name.
TEST_F(ExportCommandTest, PlainTextFileInAnotherEncodingGivesTheEscapedPage)
{
    // FF FE is the UTF-16 little-endian byte order mark; five characters of two bytes follow (a,
    // <, CR, LF, b). The length 10 is given because a plain C string would end at the first zero
    // byte.
    writeFile(path(QStringLiteral("Report.TXT")), QByteArray("\xFF\xFE") + QByteArray("a\0<\0\r\0\n\0b\0", 10));
    const QString output = path(QStringLiteral("out/page.htm"));
    // The command does not create missing folders, as WriteFailureReportsAndCreatesNothing checks,
    // so this one has to exist first.
    QDir().mkpath(path(QStringLiteral("out")));
    const CommandRun run = exportHTML(path(QStringLiteral("Report.TXT")), output);
    ASSERT_EQ(run.status, 0) << run.messages.toStdString();
    const QByteArray written = readFile(output);
    EXPECT_EQ(written, expectedPage(QStringLiteral("a<\nb"), QStringLiteral("TXT"), QStringLiteral("Report.TXT")));
    // Checked as literal markup, independent of the renderer call above: < is escaped and the CR
    // LF pair has become one line feed.
    EXPECT_TRUE(written.contains("<pre><code>a&lt;\nb</code></pre>"));
}

TEST_F(ExportCommandTest, NeverWritesOverItsOwnInput)
{
    const QByteArray original = "<p>keep me</p>\n";
    writeFile(path(QStringLiteral("page.html")), original);
    // The folder must exist for sub/../page.html to resolve at all.
    QDir().mkpath(path(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("page.html")), path(QStringLiteral("alias.html"))));
    // A hard link has no target to follow: both names belong to one inode, so comparing resolved
    // paths would not show that they are the same file.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("page.html"))).constData(),
                     QFile::encodeName(path(QStringLiteral("hard.html"))).constData()),
              0);
    const QString outputs[] = {
        QString(),                                // an .html input without OUTPUT
        path(QStringLiteral("page.html")),        // the same path
        path(QStringLiteral("sub/../page.html")), // the same file by another path
        path(QStringLiteral("alias.html")),       // a symbolic link to it
        path(QStringLiteral("hard.html")),        // another name of the same file
    };
    for (const QString &output : outputs) {
        const CommandRun run = exportHTML(path(QStringLiteral("page.html")), output);
        EXPECT_EQ(run.status, 1) << output.toStdString();
        EXPECT_TRUE(run.messages.contains(path(QStringLiteral("page.html")))) << run.messages.toStdString();
        EXPECT_EQ(readFile(path(QStringLiteral("page.html"))), original) << output.toStdString();
    }
    // An input named through a link is still protected.
    EXPECT_EQ(exportHTML(path(QStringLiteral("alias.html"))).status, 1);
    // Without OUTPUT the page for alias.html would go to alias.html itself, and writing through
    // that link would replace page.html.
    EXPECT_EQ(readFile(path(QStringLiteral("page.html"))), original);
}

TEST_F(ExportCommandTest, UpperCaseHtmExtensionExportsBesideIt)
{
    writeFile(path(QStringLiteral("frag.HTM")), "<p>fragment</p>");
    ASSERT_EQ(exportHTML(path(QStringLiteral("frag.HTM"))).status, 0);
    // The derived name takes the lower-case .html, so frag.HTM gives a different file, while the
    // renderer still gets the extension as HTM.
    EXPECT_EQ(readFile(path(QStringLiteral("frag.html"))),
              expectedPage(QStringLiteral("<p>fragment</p>"), QStringLiteral("HTM"), QStringLiteral("frag.HTM")));
    EXPECT_EQ(readFile(path(QStringLiteral("frag.HTM"))), QByteArray("<p>fragment</p>"));
}

TEST_F(ExportCommandTest, LoadFailuresPrintTheEditorsMessageAndWriteNothing)
{
    // Eight bytes and then the six of "binary" make 14. The literal is split because the b would
    // otherwise be read as a further hex digit of \x02.
    writeFile(path(QStringLiteral("image.md")), QByteArray("PNG\0\0\0\x01\x02"
                                                           "binary",
                                                           14));
    const struct {
        const char *name;
    } inputs[] = {{"image.md"}, {"missing.md"}};
    for (const auto &input : inputs) {
        const QString name = QString::fromLatin1(input.name);
        const CommandRun run = exportHTML(path(name));
        EXPECT_EQ(run.status, 1) << input.name;
        EXPECT_FALSE(run.messages.trimmed().isEmpty()) << input.name;
        // Looks for the name an export would have taken by default, such as image.html for
        // image.md.
        EXPECT_FALSE(QFileInfo::exists(path(QFileInfo(name).completeBaseName() + QStringLiteral(".html"))))
            << input.name;
    }
}

TEST_F(ExportCommandTest, WriteFailureReportsAndCreatesNothing)
{
    writeFile(path(QStringLiteral("a.md")), "# A");
    const CommandRun missingFolder =
        exportHTML(path(QStringLiteral("a.md")), path(QStringLiteral("no/such/dir/a.html")));
    EXPECT_EQ(missingFolder.status, 1);
    EXPECT_FALSE(missingFolder.messages.trimmed().isEmpty());
    // Checks the topmost missing folder, so even a partly created path would be noticed.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("no"))));
}

TEST_F(ExportCommandTest, TheBinaryRunsTheCommand)
{
    writeFile(path(QStringLiteral("cli.md")), "- [x] done\n");
    QProcess process;
    // The other tests call the command in this process; here the built program is started, so its
    // handling of the arguments and its exit code are covered too.
    process.start(QStringLiteral(BRIMVALE_BINARY), {QStringLiteral("--export-html"), path(QStringLiteral("cli.md")),
                                                    path(QStringLiteral("cli.out.html"))});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(readFile(path(QStringLiteral("cli.out.html"))),
              expectedPage(QStringLiteral("- [x] done\n"), QStringLiteral("md"), QStringLiteral("cli.md")));
}

TEST_F(ExportCommandTest, APageIsNeverWrittenThroughALinkAnotherUserPlacedInASharedFolder)
{
    if (!TestSupport::isRoot())
        GTEST_SKIP() << "needs root to give a link to another user";
    writeFile(path(QStringLiteral("in.md")), "# In\n");
    const QString victim = path(QStringLiteral("precious.txt"));
    writeFile(victim, "precious");
    const QString shared = path(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    // Writable by everyone with the sticky bit set, the usual mode of a shared temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray foreign = QFile::encodeName(shared + QStringLiteral("/x.html"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), foreign.constData()), 0);
    // Changes the owner of the link itself; chown would follow it and change precious.txt instead.
    // As the test runs as root, 65534 is another user.
    ASSERT_EQ(::lchown(foreign.constData(), 65534, 65534), 0);

    const CommandRun refused = exportHTML(path(QStringLiteral("in.md")), shared + QStringLiteral("/x.html"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.messages, QStringLiteral("Failed to Save File\nThis file is a link that another user placed in a "
                                               "shared folder, so it was not written.\n"));
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(QFile::decodeName(foreign)).isSymLink());
    // Hidden and system entries are listed too, so a temporary file left behind by the refused
    // write would show up.
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"x.html"});

    // The user's own link there is written through, as everywhere.
    const QByteArray own = QFile::encodeName(shared + QStringLiteral("/mine.html"));
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), own.constData()), 0);
    EXPECT_EQ(exportHTML(path(QStringLiteral("in.md")), QFile::decodeName(own)).status, 0);
    EXPECT_EQ(readFile(victim), expectedPage(QStringLiteral("# In\n"), QStringLiteral("md"), QStringLiteral("in.md")));
    // The page went into the link's target, and the link itself was not replaced by a regular
    // file.
    EXPECT_TRUE(QFileInfo(QFile::decodeName(own)).isSymLink());
}
