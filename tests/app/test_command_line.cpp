/*
 * Starts the built program as a child process and checks what its command line does: exit codes,
 * the JSON lines of --info, the messages on standard error and the files left behind. Most tests
 * go through runBrimvale, which waits for the child to end; the window test and the test of
 * undecodable names drive a QProcess themselves, one to look at the child while it runs, the other
 * to let a shell build the arguments. The fixture gives each test a folder of its own and clears
 * the stored language before and after, because the child reads that same setting. The tests
 * expect 0 for success, 1 when a path fails and 2 for a mistake in the arguments.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "l10n/L10n.h"
#include "platform/BuildSettings.h"
#include "support/TestSupport.h"

namespace {

// What a finished child left behind. An exit code of -1 stands for no regular end: not started,
// timed out or crashed.
struct ProcessRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
    // Reads standard output as one JSON object per line. The final line feed leaves an empty last
    // piece, which is skipped; a line that is not a JSON object still counts, as an empty object,
    // so stray output shows up in the number of lines.
    QList<QJsonObject> lines() const
    {
        QList<QJsonObject> objects;
        for (const QByteArray &line : out.split('\n')) {
            if (!line.isEmpty())
                objects.append(QJsonDocument::fromJson(line).object());
        }
        return objects;
    }
};

// Runs the program to its end. The arguments go to it as a list with no shell between, so a test
// can pass quotes, blanks and dollar signs as they are. An empty working directory means the one
// the tests run in.
ProcessRun runBrimvale(const QStringList &arguments,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                       bool unprivileged = false, const QString &workingDirectory = {})
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDirectory);
    if (unprivileged) {
        // The modifier runs in the child between fork and exec, so it keeps to plain system calls.
        // The group is changed before the user, because a process that has given up root may no
        // longer change its group.
        process.setChildProcessModifier([] {
            // Root gives up its privileges; an ordinary user has none to give up. 77: this child
            // cannot run as another user, or that user cannot reach the program.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(77);
            // Asked only after the change of user: access() checks the real user, which setuid()
            // called by root changes too, so the answer is for the user that will run the program.
            if (::access(BRIMVALE_BINARY, X_OK) != 0)
                ::_exit(77);
        });
    }
    process.start(QStringLiteral(BRIMVALE_BINARY), arguments);
    ProcessRun run;
    // False for a child that did not start as well as for one still running after 60 seconds. The
    // second wait collects the killed child, and the run goes back with its -1 and no output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // After a crash QProcess has no meaningful exit code, so -1 is given instead of a number that
    // a test could take for a real one.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

class CommandLineTest : public ::testing::Test {
protected:
    // QTemporaryDir makes its folder for the owner alone, hence the change of mode before a test
    // puts files there.
    void SetUp() override
    {
        // An open folder, so that a child without privileges can reach the files in it.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        // The sync writes the removal out at once; a child started right after reads the settings
        // from storage, not from this process's memory.
        QSettings().remove(QLatin1String(L10n::settingsKey));
        QSettings().sync();
    }
    void TearDown() override
    {
        // Removes the choice a test may have stored, also when that test stopped early at a failed
        // assertion, so that it does not change the language of later runs.
        QSettings().remove(QLatin1String(L10n::settingsKey));
        QSettings().sync();
    }
    // Writes the bytes unchanged and returns the full path. A test that wants the bare name on the
    // command line ignores the result and makes the folder the child's working directory.
    QString fixture(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        TestSupport::writeFile(path, bytes);
        return path;
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CommandLineTest, InfoPrintsOneObjectPerPathAndFailsWhenOneDoesNotLoad)
{
    // 13 characters: 8 for "# Title" and its line feed, 5 for "text" and its own.
    const QString plain = fixture(QStringLiteral("plain.md"), "# Title\ntext\n");
    // The reported length is 7: the three bytes of the BOM count nothing, "line" gives 4, CR and
    // LF count separately as 2, and the two bytes of é are one character.
    const QString marked = fixture(QStringLiteral("marked.txt"), "\xEF\xBB\xBFline\r\n\xC3\xA9");
    // The size is given because the text holds zero bytes, at which a plain C string would end.
    // Without a line break in it the file is reported as LF.
    const QString wide = fixture(QStringLiteral("wide.txt"), QByteArray("\xFF\xFEh\0i\0", 6));
    const QString binary = fixture(QStringLiteral("image.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QString missing = dir.filePath(QStringLiteral("missing.md"));

    // The two failing paths come last, but their lines must stand in the order of the arguments,
    // and the good files are reported in full although the run ends with 1.
    const ProcessRun run = runBrimvale({"--info", plain, marked, wide, binary, missing});
    EXPECT_EQ(run.exitCode, 1);
    const QList<QJsonObject> lines = run.lines();
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    const QJsonObject expected[] = {
        {{"path", plain}, {"encoding", "UTF-8"}, {"lineEnding", "LF"}, {"bom", false}, {"length", 13}},
        {{"path", marked}, {"encoding", "UTF-8 BOM"}, {"lineEnding", "CRLF"}, {"bom", true}, {"length", 7}},
        {{"path", wide}, {"encoding", "UTF-16 LE"}, {"lineEnding", "LF"}, {"bom", true}, {"length", 2}},
        {{"path", binary}, {"error", "Looks like a binary file; not opened. This tool is for text files."}},
        {{"path", missing}, {"error", "The file or folder doesn't exist."}},
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(lines[i], expected[i]) << run.out.toStdString();
    // With --info a path that fails is reported in its JSON line, so nothing goes to standard
    // error.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    // The same good files without the failing ones, which shows that those alone caused the 1.
    const ProcessRun allGood = runBrimvale({"--info", plain, wide});
    EXPECT_EQ(allGood.exitCode, 0);
    EXPECT_EQ(allGood.lines().size(), 2);
}

TEST_F(CommandLineTest, PathsAreDataNeverInterpreted)
{
    const QString strange = fixture(QStringLiteral("$(touch pwned) `touch pwned2`; 'x' \"y\" --help.md"), "ok");
    const QString dashed = fixture(QStringLiteral("--version"), "dash");
    // The first path is absolute; the second is a bare "--version" behind "--", found only because
    // the child works in the test's folder. Taken as an option it would print the version instead
    // of a JSON line.
    const ProcessRun run = runBrimvale({"--info", strange, "--", "--version"}, QProcessEnvironment::systemEnvironment(),
                                       false, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QJsonObject> lines = run.lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].value("path").toString(), strange);
    EXPECT_EQ(lines[0].value("length").toInt(), 2);
    EXPECT_EQ(lines[1].value("path").toString(), QStringLiteral("--version"));
    EXPECT_EQ(lines[1].value("length").toInt(), 4);
    // Had a shell run the name, touch would have made these files in the child's working
    // directory, which is this folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned2"))));
    EXPECT_TRUE(QFile::exists(dashed));
}

// Options stand anywhere among the paths, --lang with its value apart or after "="; "--" ends
// the options, so that a file named "--lang" or "-h" can be given after it.
TEST_F(CommandLineTest, OptionsInAnyOrderAndPathsAfterTheDoubleDash)
{
    // These two files exist, while "none.md" and "de" do not, so in each row the error also tells
    // which language was in force.
    fixture(QStringLiteral("--lang"), "dash");
    fixture(QStringLiteral("-h"), "h");
    const QString german = QStringLiteral("Die Datei oder der Ordner existiert nicht.");
    // Of two --lang options the later wins: "fr" then "de" answers in German. In the last row the
    // first "de" is the language; behind "--" both words are files, of which "--lang" loads and
    // "de" is missing, hence one German error and exit code 1.
    const struct {
        QStringList arguments;
        int exitCode;
        QList<std::pair<QString, QString>> lines; // path, error ("" when it loaded)
    } orders[] = {
        {{"--info", "--lang", "de", "none.md"}, 1, {{"none.md", german}}},
        {{"--lang", "de", "--info", "none.md"}, 1, {{"none.md", german}}},
        {{"--info", "none.md", "--lang", "de"}, 1, {{"none.md", german}}},
        {{"--lang=de", "--info", "none.md"}, 1, {{"none.md", german}}},
        {{"none.md", "--lang=de", "--info"}, 1, {{"none.md", german}}},
        {{"--lang", "fr", "--info", "--lang", "de", "none.md"}, 1, {{"none.md", german}}},
        {{"--info", "--", "--lang", "-h"}, 0, {{"--lang", ""}, {"-h", ""}}},
        {{"--info", "--lang", "de", "--", "--lang", "de"}, 1, {{"--lang", ""}, {"de", german}}},
    };
    for (const auto &order : orders) {
        const std::string where = order.arguments.join(u' ').toStdString();
        const ProcessRun run =
            runBrimvale(order.arguments, QProcessEnvironment::systemEnvironment(), false, dir.path());
        EXPECT_EQ(run.exitCode, order.exitCode) << where << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << where << run.err.toStdString();
        const QList<QJsonObject> lines = run.lines();
        ASSERT_EQ(lines.size(), order.lines.size()) << where << run.out.toStdString();
        // A line without an "error" key gives an empty string here, which is how the table writes
        // a file that loaded.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].value("path").toString(), order.lines[i].first) << where;
            EXPECT_EQ(lines[i].value("error").toString(), order.lines[i].second) << where;
        }
    }
}

// Without a mode the window starts: Qt takes its own options wherever they stand before "--"
// (here -platform, without which there is no display to start on), and the files after "--" are
// files even when they look like options of either.
TEST_F(CommandLineTest, TheWindowGetsQtsOptionsAndTheFilesInAnyOrder)
{
    for (const char *name : {"a.md", "--info", "-reverse"})
        fixture(QString::fromLatin1(name), "text\n");
    const QString stateFile = dir.filePath(QStringLiteral("state.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this variable and the Wayland display gone and DISPLAY naming no real one, the child
    // can start only if -platform reaches Qt.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":brimvale-no-display"));
    // The test follows the window through this file, in which it expects the names of the open
    // files joined by "|".
    environment.insert(QStringLiteral("BRIMVALE_STATE_FILE"), stateFile);
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(dir.path());
    window.start(QStringLiteral(BRIMVALE_BINARY),
                 {"a.md", "-platform", "offscreen", "--style", "fusion", "--", "--info", "-reverse"});
    ASSERT_TRUE(window.waitForStarted());
    auto state = [&] { return QString::fromUtf8(TestSupport::readFile(stateFile)); };
    // The wait also ends when the child is gone, so a failed start is noticed at once and not
    // after 30 seconds. That makes `opened` true as well, so the next check asks again whether the
    // child is running.
    const bool opened = TestSupport::waitUntil(
        [&] { return state() == QStringLiteral("a.md|--info|-reverse\n") || window.state() != QProcess::Running; },
        30000);
    EXPECT_TRUE(opened && window.state() == QProcess::Running)
        << state().toStdString() << window.readAllStandardError().toStdString();
    EXPECT_EQ(state().toStdString(), "a.md|--info|-reverse\n");
    // terminate() sends SIGTERM. A process that dies of the signal, or of the kill() below, counts
    // as crashed, so the check for a normal exit requires the program to catch the request and
    // quit by itself.
    window.terminate();
    if (!window.waitForFinished(10000))
        window.kill();
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
}

TEST_F(CommandLineTest, MessagesFollowLangOrTheStoredPreference)
{
    const QString missing = dir.filePath(QStringLiteral("missing.md"));
    const ProcessRun german = runBrimvale({"--lang", "de", "--info", missing});
    ASSERT_EQ(german.lines().size(), 1);
    EXPECT_EQ(german.lines()[0].value("error").toString(),
              QStringLiteral("Die Datei oder der Ordner existiert nicht."));

    // Without a stored choice the system's preferred languages decide.
    QProcessEnvironment korean = QProcessEnvironment::systemEnvironment();
    // Both take precedence over LANG, so a value from the tester's own environment would decide in
    // its place.
    for (const char *name : {"LC_ALL", "LC_MESSAGES"})
        korean.remove(QLatin1String(name));
    // Italian comes first in both variables and Japanese last, yet the answer must be Korean: the
    // list is searched in order, Italian is passed over, and the search stops at the first
    // language that fits.
    korean.insert(QStringLiteral("LANG"), QStringLiteral("it_IT.UTF-8"));
    korean.insert(QStringLiteral("LANGUAGE"), QStringLiteral("it_IT:ko_KR:ja_JP"));
    const ProcessRun system = runBrimvale({"--info", missing}, korean);
    ASSERT_EQ(system.lines().size(), 1);
    EXPECT_EQ(system.lines()[0].value("error").toString(), QString::fromUtf8("파일 또는 폴더가 존재하지 않습니다."));

    // Stored and synced before the next child starts. The following run has no --lang, so only
    // this setting can make its message French.
    QSettings().setValue(QLatin1String(L10n::settingsKey), QStringLiteral("fr"));
    QSettings().sync();
    const ProcessRun stored = runBrimvale({"--info", missing});
    ASSERT_EQ(stored.lines().size(), 1);
    EXPECT_EQ(stored.lines()[0].value("error").toString(), QString::fromUtf8("Le fichier ou le dossier n’existe pas."));
    // --lang changes this run only.
    const ProcessRun japanese = runBrimvale({"--lang", "ja", "--help"});
    EXPECT_EQ(japanese.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(japanese.out).startsWith(QString::fromUtf8("使い方：")))
        << japanese.out.toStdString();
    EXPECT_EQ(QSettings().value(QLatin1String(L10n::settingsKey)).toString(), QStringLiteral("fr"));
}

TEST_F(CommandLineTest, VersionHelpAndMistakes)
{
    const ProcessRun version = runBrimvale({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, ("Brimvale " + BuildSettings::version() + "\n").toUtf8());

    const ProcessRun help = runBrimvale({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char *usage :
         {"--info PATH...", "--export-html INPUT [OUTPUT]", "--lang CODE", "-- PATH...", "--version", "--help"})
        EXPECT_TRUE(help.out.contains(usage)) << usage;
    EXPECT_TRUE(help.err.isEmpty());

    // Each row is refused before any file matters: the paths are not made here, and a path that
    // fails would give 1, not 2. Together with a mode, Qt's own -platform is unknown too,
    // --export-html takes two paths at most, and of two modes the second is the one named.
    const struct {
        QStringList arguments;
        const char *message;
    } mistakes[] = {
        {{"--bogus"}, "Unknown option: --bogus"},
        {{"--info"}, "--info needs an argument."},
        {{"--lang"}, "--lang needs an argument."},
        {{"--lang", "pt", "--info", "x"}, "Unknown language code: pt"},
        {{"--export-html"}, "--export-html needs an argument."},
        {{"--export-html", "a.md", "b.html", "c"}, "Unknown option: c"},
        {{"--version", "extra"}, "Unknown option: extra"},
        {{"--info", "a.md", "--bogus"}, "Unknown option: --bogus"},
        {{"a.md", "--bogus"}, "Unknown option: --bogus"},
        {{"--info=a.md"}, "Unknown option: --info=a.md"},
        {{"-platform", "offscreen", "--info", "a.md"}, "Unknown option: -platform"},
        {{"--info", "a.md", "--lang"}, "--lang needs an argument."},
        {{"--lang=", "--info", "a.md"}, "--lang needs an argument."},
        {{"--lang", "en"}, "Usage:"}, // nothing to do
        {{"--info", "a.md", "--export-html", "b.md"},
         "Only one of --info, --export-html, --version and --help at a time: --export-html"},
        {{"--help", "--version"}, "Only one of --info, --export-html, --version and --help at a time: --version"},
        // The message is in the language asked for, wherever --lang stands.
        {{"--bogus", "--lang", "de"}, "Unbekannte Option: --bogus"},
    };
    for (const auto &mistake : mistakes) {
        const ProcessRun run = runBrimvale(mistake.arguments);
        EXPECT_EQ(run.exitCode, 2) << mistake.message;
        EXPECT_TRUE(run.out.isEmpty()) << mistake.message;
        // Only the beginning is compared, as the usage text follows the message. Its "--info
        // PATH..." is expected in every row, the German one included.
        EXPECT_TRUE(run.err.startsWith(QLatin1String(mistake.message))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("--info PATH..."))) << mistake.message;
    }
}

TEST_F(CommandLineTest, RunsWithoutAnyDisplay)
{
    const QString plain = fixture(QStringLiteral("plain.md"), "text");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With none of the three variables set, a program that opened a window system connection would
    // fail to start, so --info has to do its work without one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const ProcessRun run = runBrimvale({"--info", plain}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.lines().size(), 1);
}

TEST_F(CommandLineTest, AnUnreadableFileAsAnUnprivilegedUser)
{
    // The test needs either root, which the child can give up, or a user whom file permissions
    // really hold back; otherwise the file could be read in spite of its mode.
    if (!TestSupport::isRoot() && !TestSupport::permissionsApply())
        GTEST_SKIP() << TestSupport::unprivilegedSkipReason;
    // No one may read it, its owner included: the test may run as that owner.
    const QString secret = fixture(QStringLiteral("secret.md"), "secret");
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the child look for its settings in the test's folder, which it may enter, and not in
    // the home of the user running the tests.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    const ProcessRun run = runBrimvale({"--info", secret}, environment, true);
    ::chmod(QFile::encodeName(secret).constData(), 0600);
    // 77 comes from the child's modifier, before the program ran, so it says nothing about the
    // program and skips the test.
    if (run.exitCode == 77)
        GTEST_SKIP() << "cannot run the program as an unprivileged user here";
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    ASSERT_EQ(run.lines().size(), 1) << run.out.toStdString();
    EXPECT_EQ(run.lines()[0].value("error").toString(),
              QStringLiteral("You don't have permission to access this file."));
}

TEST_F(CommandLineTest, ANameThatIsNotUTF8IsRefusedByNameAndNothingIsWritten)
{
    // "latin" + é in Latin-1 (the byte E9), made in the folder by the shell, which passes the
    // bytes on as they are; beside it a file whose name really holds U+FFFD, the text the first
    // name decodes to. Names of files are UTF-8 whatever the locale says, so both locales agree.
    fixture(QStringLiteral("good.md"), "# Good\n");
    fixture(QStringLiteral("latin\uFFFD.md"), "another file");
    // $1 is the program and $2 the folder. printf turns the octal 351 into the byte E9, so the
    // name never passes through a QString. The three runs try the name as input of --info, as
    // input of an export and as output of an export, each followed by its exit status.
    const QString script = QStringLiteral("cd \"$2\" && printf 'precious' > \"$(printf 'latin\\351.md')\" && "
                                          "\"$1\" --info \"$(printf 'latin\\351.md')\"; echo \"status $?\"; "
                                          "\"$1\" --export-html \"$(printf 'latin\\351.md')\"; echo \"status $?\"; "
                                          "\"$1\" --export-html good.md \"$(printf 'out\\351.html')\"; "
                                          "echo \"status $?\"");
    const QString refusal = QStringLiteral("The name “latin\uFFFD.md” isn't valid UTF-8 text, so the file can't be "
                                           "opened or saved under it. Rename it in the file manager and try again.");
    for (const char *locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        // Pins the messages to English, the language of the texts compared below, whatever the
        // tester prefers.
        environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        QProcess shell;
        shell.setProcessEnvironment(environment);
        // The word after the script becomes $0, so the program and the folder arrive as $1 and $2.
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral(BRIMVALE_BINARY), dir.path()});
        ASSERT_TRUE(shell.waitForFinished(60000));
        // Trimming drops the last line feed, which would add an empty fifth piece. Four lines
        // remain: the JSON of --info and three statuses, since the exports report only on standard
        // error.
        const QList<QByteArray> out = shell.readAllStandardOutput().trimmed().split('\n');
        const QString err = QString::fromUtf8(shell.readAllStandardError());
        ASSERT_EQ(out.size(), 4) << out.join('\n').toStdString();
        const QJsonObject info = QJsonDocument::fromJson(out[0]).object();
        EXPECT_EQ(info.value("path").toString(), QStringLiteral("latin\uFFFD.md"));
        EXPECT_EQ(info.value("error").toString(), refusal);
        EXPECT_FALSE(info.contains("length")); // never the other file's details
        EXPECT_EQ(out.mid(1), (QList<QByteArray>{"status 1", "status 1", "status 1"}));
        // The undecodable input gives an open error and the undecodable output a save error, each
        // with a heading and the refusal naming its own file. The --info run adds nothing here.
        EXPECT_EQ(err,
                  QStringLiteral("Failed to Open File\n") + refusal + QStringLiteral("\nFailed to Save File\n") +
                      QString(refusal).replace(QStringLiteral("latin\uFFFD.md"), QStringLiteral("out\uFFFD.html")) +
                      u'\n');
        // Only what the test made is there: no page, neither beside the input nor under a
        // changed name.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"good.md", QStringLiteral("latin\uFFFD.md")}));
        // This file bears the very name the undecodable one is shown under, so a program that went
        // by the decoded text would have reached it. Its content must be untouched.
        EXPECT_EQ(TestSupport::readFile(dir.filePath(QStringLiteral("latin\uFFFD.md"))), QByteArray("another file"));
        // The folder's own removal cannot see a name no text spells.
        ::unlink((QFile::encodeName(dir.path()) + "/latin\xE9.md").constData());
    }
}
