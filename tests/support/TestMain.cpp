// The main of every test program: a QApplication on the offscreen platform, with settings,
// data and recent-documents folders of its own so that no test touches the user's files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include "platform/AppEnvironment.h"
#include "support/TestSupport.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    const QString root = home.path();
    for (const char *sub : {"config", "data", "cache", "runtime", "state"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
    // Recovery copies of the documents tests edit stay in the test's folder.
    qputenv("XDG_STATE_HOME", QFile::encodeName(root + "/state"));
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QFile::setPermissions(root + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/runtime"));
    }
    // No test, nor a real program a test starts, ever asks the built-in update endpoint: the
    // default points at a closed local port, and update tests set their own server.
    if (qEnvironmentVariableIsEmpty("BRIMVALE_UPDATE_URL"))
        qputenv("BRIMVALE_UPDATE_URL", "http://127.0.0.1:9/version.json");
    TestSupport::setTestHome(root);
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    const int status = RUN_ALL_TESTS();
    // A program in which a case was skipped, and none failed, says so to CTest: it is reported as
    // skipped, not passed (each skip printed its reason where it happened).
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    if (status == 0 && run.skipped_test_count() > 0) {
        std::printf("%d of %d cases skipped, each with its reason above\n", run.skipped_test_count(),
                    run.test_to_run_count());
        return TestSupport::skippedExitCode;
    }
    return status;
}
