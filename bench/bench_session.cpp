// A long session through the application shell: 200 tabs opened on documents, each switched
// through every mode (the preview's web view made and shown), the find bar and the sidebar shown
// and hidden, then closed. Memory is taken after a warm-up of the same work and again at
// the end (goal: back within 10 %), and the time per tab is reported. Both figures are taken after
// the allocator has handed freed memory back, so they show what is still in use, and count every
// process the program runs.
//
// Arguments: the number of tabs (default 200), then "source" to leave the preview out (which
// tells the web engine's share of any growth from the rest of the window's).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <malloc.h>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "app/AppDelegate.h"
#include "app/TabHostWindow.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/Alert.h"
#include "platform/AppEnvironment.h"

namespace {

void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The memory of the program and of every process it started (the web engine's zygote, renderer
// and GPU processes): proportional set sizes summed, so pages they share count once.
Bench::TreeMemory memoryInUse()
{
    settle(20);
    ::malloc_trim(0);
    return Bench::ownTreeMemory();
}

// One tab's life: opened on its document, every mode, the find bar, the sidebar, closed.
bool withPreview = true;

bool oneTab(AppDelegate &delegate, const QTemporaryDir &dir, int index)
{
    const QString path = dir.filePath(QStringLiteral("doc-%1.md").arg(index));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("# Document %1\n\nSome *text* with `code` and a [link](https://example.org).\n\n- item\n")
                   .arg(index)
                   .toUtf8()
                   .repeated(50));
    file.close();

    delegate.openFileInTab(path, delegate.activeController());
    EditorWindowController *c = nullptr;
    for (EditorWindowController *each : delegate.windowControllers())
        if (each->document().filePath() == path)
            c = each;
    if (!c)
        return false;
    delegate.showWindow(c);
    settle(2);
    Bench::textViewOf(*c)->applyEdit(TextEdit{{0, 0}, QStringLiteral("edit "), {5, 0}});
    if (withPreview) {
        c->setViewMode(EditorViewMode::split);
        settle(3);
        c->setViewMode(EditorViewMode::preview);
        settle(3);
        c->setViewMode(EditorViewMode::edit);
    }
    c->showFindBar(true);
    c->performSearch(QStringLiteral("text"), false);
    c->hideFindBar();
    c->setSidebarVisible(true);
    settle(2);
    c->setSidebarVisible(false);
    c->document().setModified(false); // closes without a question
    return delegate.closeTab(c);
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    ScriptedAlerts alerts;
    QTemporaryDir dir;
    const int tabs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    withPreview = !(argc > 2 && std::strcmp(argv[2], "source") == 0);
    // Qt's notes about what the offscreen platform cannot do would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    AppDelegate delegate;
    delegate.checkForUpdatesAtLaunch = false;
    delegate.quitApplication = [] {};
    delegate.applicationDidFinishLaunching({});
    Bench::printMachine();

    // The warm-up does the same work, so that what lives for the whole process (the web
    // engine's profile, fonts, caches of styles and patterns) is already there.
    for (int i = 0; i < 10; ++i)
        if (!oneTab(delegate, dir, -1 - i)) {
            std::printf("a warm-up tab did not open or close\n");
            return 1;
        }
    const Bench::TreeMemory before = memoryInUse();
    QElapsedTimer timer;
    timer.start();
    int failed = 0;
    for (int i = 0; i < tabs; ++i)
        failed += oneTab(delegate, dir, i) ? 0 : 1;
    const double perTabMs = timer.nsecsElapsed() / 1e6 / tabs;
    const Bench::TreeMemory after = memoryInUse();

    std::printf("%d tabs opened, used in every %s and closed (%d failed); windows left: %lld\n", tabs,
                withPreview ? "mode" : "thing but the preview", failed, (long long)delegate.windowControllers().size());
    std::printf("memory of all processes (PSS) before %8.1f MB, after %8.1f MB\n", before.pss / 1048576.0,
                after.pss / 1048576.0);
    Bench::printTreeMemory("before", before);
    Bench::printTreeMemory("after", after);
    Bench::check(failed == 0, "a tab did not open or close");
    Bench::reportAbsolute("memory of all processes (PSS) after / before", double(after.pss) / double(before.pss), "x",
                          1.10);
    Bench::reportAbsolute("  resident memory summed over them, after / before", double(after.rss) / double(before.rss),
                          "x", 1.10);
    Bench::reportAbsolute("one tab's whole life", perTabMs, "ms", 1000);
    std::printf("alerts shown: %lld\n", (long long)alerts.shown.size());
    return failed == 0 ? 0 : 1;
}
