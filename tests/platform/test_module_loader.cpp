// The loader takes a module only from the program's own installation (or, for a program running
// from its build tree, from the build), only when no one but the user or root can have put or
// changed it, and only when it answers with the program's own version and interface.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ModuleLoader.h"
#include "support/TestSupport.h"

namespace {

const QString fixtures = QStringLiteral(BRIMVALE_FIXTURES_DIR);
const QString buildTree = QStringLiteral(BRIMVALE_BUILD_TREE);
constexpr const char *variable = "BRIMVALE_FIXTURE_MODULE";
constexpr const char *childVariable = "BRIMVALE_MODULE_LOADER_CHILD";

ModuleLoader::Module fixtureModule(const QString &built = fixtures + QStringLiteral("/test_module_fixture_right.so"))
{
    return {"fixture", "brimvale_fixture_entry",
            variable,  QStringLiteral("lib/brimvale/test_module_fixture_right.so"),
            built,     7};
}

// Copies fixture `name` to `folder` with `mode`; returns the copy's path.
QString placed(const QString &name, const QString &folder, QFile::Permissions mode)
{
    const QString target = QDir(folder).filePath(QStringLiteral("module-%1.so").arg(name));
    EXPECT_TRUE(QFile::copy(fixtures + QStringLiteral("/test_module_fixture_%1.so").arg(name), target));
    EXPECT_TRUE(QFile::setPermissions(target, mode));
    return target;
}

void *loadFrom(const QString &path)
{
    qputenv(variable, QFile::encodeName(path));
    void *entry = ModuleLoader::entry(fixtureModule());
    qunsetenv(variable);
    return entry;
}

constexpr QFile::Permissions ownerOnly =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions readableByAll =
    ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

TEST(ModuleLoader, BuildPathOnlyForAProgramInsideItsBuildTree)
{
    const QString built = buildTree + QStringLiteral("/src/brimvale-x.so");
    const ModuleLoader::Module module = fixtureModule(built);
    const struct {
        QString executable;
        QStringList expected;
    } cases[] = {
        // Running from the build: the layout of an installation beside it first, then the build.
        {buildTree + "/src/brimvale", {buildTree + "/lib/brimvale/test_module_fixture_right.so", built}},
        // Installed: the installation's own module, never the build's.
        {"/home/u/.local/bin/brimvale", {"/home/u/.local/lib/brimvale/test_module_fixture_right.so"}},
        // A folder merely named like the build tree is not inside it.
        {buildTree + "-old/src/brimvale", {buildTree + "-old/lib/brimvale/test_module_fixture_right.so"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.executable.toStdString());
        EXPECT_EQ(ModuleLoader::candidatePaths(module, c.executable, buildTree).join(u'\n').toStdString(),
                  c.expected.join(u'\n').toStdString());
    }
    // A build tree that is gone names no build path for anyone.
    EXPECT_EQ(ModuleLoader::candidatePaths(module, QStringLiteral("/nonexistent/build/src/brimvale"),
                                           QStringLiteral("/nonexistent/build")),
              QStringList{QStringLiteral("/nonexistent/build/lib/brimvale/test_module_fixture_right.so")});
    // The environment's module is the only one tried.
    qputenv(variable, "/elsewhere/m.so");
    EXPECT_EQ(ModuleLoader::candidatePaths(module, buildTree + "/src/brimvale", buildTree),
              QStringList{QStringLiteral("/elsewhere/m.so")});
    qunsetenv(variable);
}

// This test program, copied outside its build tree and run there, loads nothing from the build,
// while the same program in the build tree loads the built module.
TEST(ModuleLoader, ProgramOutsideItsBuildTreeNeverLoadsTheBuiltModule)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        EXPECT_EQ(ModuleLoader::entry(fixtureModule()), nullptr);
        EXPECT_FALSE(TestSupport::mappedInProcess("test_module_fixture_right"));
        return;
    }
    EXPECT_NE(ModuleLoader::entry(fixtureModule()), nullptr) << "the build tree's own program loads it";
    QTemporaryDir installation;
    ASSERT_TRUE(QDir(installation.path()).mkpath(QStringLiteral("bin")));
    const QString copy = installation.filePath(QStringLiteral("bin/test_module_loader"));
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(), copy));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(copy,
                {QStringLiteral("--gtest_filter=ModuleLoader.ProgramOutsideItsBuildTreeNeverLoadsTheBuiltModule")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_FALSE(output.contains("test_module_fixture_right.so is")) << output.constData();
    EXPECT_TRUE(output.contains("the fixture module could not be loaded")) << output.constData();
}

TEST(ModuleLoader, ModuleOthersCouldHaveChangedOrOfAnotherVersionIsRefused)
{
    QTemporaryDir folder;
    const QString good = placed(QStringLiteral("right"), folder.path(), readableByAll);
    EXPECT_EQ(ModuleLoader::refusal(good), QString());
    EXPECT_NE(loadFrom(good), nullptr) << "the program's own version and interface, writable by the user alone";

    const struct {
        const char *fixture;
        QFile::Permissions mode;
        const char *why;
    } refused[] = {
        {"right", readableByAll | QFile::WriteOther, "writable by others"},
        {"right", readableByAll | QFile::WriteGroup, "writable by others"},
        {"version", readableByAll, "not the module of this version"},
        {"interface", readableByAll, "not the module of this version"},
        {"none", readableByAll, "not the module of this version"},
    };
    for (const auto &c : refused) {
        QTemporaryDir place;
        const QString path = placed(QString::fromLatin1(c.fixture), place.path(), c.mode);
        SCOPED_TRACE(std::string(c.fixture) + " " + c.why);
        EXPECT_EQ(loadFrom(path), nullptr);
    }

    // A folder on the way that others may write into (not sticky) refuses what is in it.
    QTemporaryDir open;
    ASSERT_TRUE(QDir(open.path()).mkpath(QStringLiteral("inner")));
    const QString inside = placed(QStringLiteral("right"), open.filePath(QStringLiteral("inner")), readableByAll);
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0777), 0);
    EXPECT_TRUE(ModuleLoader::refusal(inside).contains(QStringLiteral("writable by others")))
        << ModuleLoader::refusal(inside).toStdString();
    EXPECT_EQ(loadFrom(inside), nullptr);
    // Sticky and owned by root, as /tmp is, it does not.
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 01777), 0);
    EXPECT_EQ(ModuleLoader::refusal(inside).isEmpty(), ::geteuid() == 0 || QFileInfo(open.path()).ownerId() == 0)
        << ModuleLoader::refusal(inside).toStdString();

    // A link to a module is judged by where it leads.
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("link.so"));
    const QString target = placed(QStringLiteral("right"), links.path(), readableByAll | QFile::WriteOther);
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(ModuleLoader::refusal(link).isEmpty());

    // Another user's module, or one in another user's folder (root can make both here).
    if (::geteuid() == 0) {
        QTemporaryDir others;
        const QString theirs = placed(QStringLiteral("right"), others.path(), readableByAll);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        EXPECT_TRUE(ModuleLoader::refusal(theirs).contains(QStringLiteral("another user")));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 0, 0), 0);
        ASSERT_EQ(::chown(QFile::encodeName(others.path()).constData(), 65534, 65534), 0);
        EXPECT_TRUE(ModuleLoader::refusal(theirs).contains(QStringLiteral("another user")));
        ASSERT_EQ(::chown(QFile::encodeName(others.path()).constData(), 0, 0), 0);
    }
}
