// One preview refresh of a 1 MB Markdown document in a real window, from the end of the quiet
// period to the converted page laid out in the web engine, next to building the same page alone.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/AppEnvironment.h"
#include "platform/DelayedTask.h"
#include "preview/PreviewPage.h"
#include "render/MarkdownRenderer.h"

namespace {

QString markdownOfSize(qsizetype units)
{
    QString text;
    text.reserve(units + 256);
    for (int section = 0; text.size() < units; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text += QStringLiteral("Some prose with **bold**, *italic*, `code` and a [link](https://example.com/%1).\n"
                               "A second line of the same paragraph.\n\n")
                    .arg(section);
        text += QStringLiteral("- [x] done item\n- [ ] open item\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
        text += QStringLiteral("```\nint main() { return 0; }\n```\n\n");
    }
    text.truncate(units);
    return text;
}

// Runs the event loop until `done` holds.
void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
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
    Bench::printMachine();

    QTemporaryDir dir;
    const QString text = markdownOfSize(1024 * 1024);
    std::printf("document: %lld UTF-16 units of Markdown\n", static_cast<long long>(text.size()));

    // The quiet period never ends by itself here: each measured refresh starts where it ends.
    ManualTaskClock clock;
    EditorWindowController controller;
    controller.page()->resize(1400, 900);
    controller.page()->show();
    Bench::textViewOf(controller)->setString(text);
    controller.setViewMode(EditorViewMode::split);
    auto *page = qobject_cast<PreviewPage *>(qobject_cast<QWebEngineView *>(controller.previewView())->page());

    bool refreshed = false;
    QObject::connect(page, &PreviewPage::refreshFinished, [&] { refreshed = true; });
    auto waitLaidOut = [&] {
        spinUntil([&] { return refreshed; });
        // The text is converted by now; wait for its layout as well.
        bool laidOut = false;
        page->runJavaScript(
            QStringLiteral("document.body.offsetHeight + document.querySelectorAll('#content h2').length"),
            [&](const QVariant &) { laidOut = true; });
        spinUntil([&] { return laidOut; });
    };
    spinUntil([&] { return !page->isLoading(); });
    waitLaidOut();

    // One keystroke in the middle of the text, then the end of its quiet period.
    const qsizetype middle = text.indexOf(QStringLiteral("A second line"), text.size() / 2);
    bool typed = false;
    auto editThenRefresh = [&] {
        const TextRange range = typed ? TextRange{middle, 1} : TextRange{middle, 0};
        const QString replacement = typed ? QString() : QStringLiteral("x");
        Bench::textViewOf(controller)->shouldChangeText(range, replacement);
        Bench::textViewOf(controller)->replaceCharacters(range, replacement);
        Bench::textViewOf(controller)->didChangeText();
        typed = !typed;
        refreshed = false;
        QElapsedTimer timer;
        timer.start();
        controller.runPendingRefresh(PostponedRefresh::preview);
        waitLaidOut();
        return timer.nsecsElapsed() / 1e6;
    };
    std::vector<double> refreshes;
    editThenRefresh(); // the first hand-over lays the page out in pieces
    for (int i = 0; i < 9; ++i)
        refreshes.push_back(editThenRefresh());
    std::sort(refreshes.begin(), refreshes.end());
    const double refresh = refreshes[refreshes.size() / 2];

    // The whole page loaded afresh, as the first show of a document (or another kind of page) does.
    const QString folder = dir.path();
    const double wholeLoad = Bench::medianMs(
        [&] {
            refreshed = false;
            page->showPage(MarkdownRenderer::shared().renderForPreview(
                               controller.document().text(), QStringLiteral("md"), QStringLiteral("bench.md")),
                           folder);
            waitLaidOut();
        },
        3);
    const double renderOnly = Bench::medianMs(
        [&] {
            const QString html =
                MarkdownRenderer::shared().renderForPreview(text, QStringLiteral("md"), QStringLiteral("bench.md"));
            (void)html;
        },
        7);
    if (qEnvironmentVariableIsSet("BENCH_PROBE")) {
        QFile probe(QString::fromLocal8Bit(qgetenv("BENCH_PROBE")));
        probe.open(QIODevice::ReadOnly);
        bool got = false;
        page->runJavaScript(QString::fromUtf8(probe.readAll()), [&](const QVariant &v) {
            std::printf("probe %s\n", qPrintable(v.toString()));
            got = true;
        });
        spinUntil([&] { return got; });
    }
    Bench::reportAbsolute("preview refresh of 1 MB Markdown, to laid out", refresh, "ms", 250);
    std::printf("  (one keystroke in the middle, median of %zu; %d of the refreshes handed over the text)\n",
                refreshes.size(), page->textsHandedOver());
    std::printf("%-52s %10.2f ms  (a whole page, as the first show)\n", "whole page loaded and laid out", wholeLoad);

    // Where the time goes: serving the page, then the page's own conversion by marked, which
    // the page format puts inside the engine.
    QVariantMap timing;
    bool timed = false;
    page->runJavaScript(QStringLiteral("(function(){var n=performance.getEntriesByType('navigation')[0];"
                                       "return {response: n.responseEnd, interactive: n.domInteractive, "
                                       "load: n.loadEventEnd};})()"),
                        [&](const QVariant &v) {
                            timing = v.toMap();
                            timed = true;
                        });
    spinUntil([&] { return timed; });
    std::printf("  in the last whole load: page served after %.1f ms, converted and parsed after %.1f ms, loaded "
                "after %.1f ms\n",
                timing.value(QStringLiteral("response")).toDouble(),
                timing.value(QStringLiteral("interactive")).toDouble(),
                timing.value(QStringLiteral("load")).toDouble());
    double parseOnly = 0;
    bool parsed = false;
    page->runJavaScript(
        QStringLiteral("(function(){var s=") + MarkdownRenderer::jsonArrayOfString(text) +
            QStringLiteral("[0]; var t=performance.now(); marked.parse(s); return performance.now()-t;})()"),
        [&](const QVariant &v) {
            parseOnly = v.toDouble();
            parsed = true;
        });
    spinUntil([&] { return parsed; });
    std::printf("%-52s %10.2f ms  (warm, in the same engine)\n", "marked.parse of the same text alone", parseOnly);
    std::printf("%-52s %10.2f ms  (the same run; the refresh includes it)\n", "building the preview page alone, 1 MB",
                renderOnly);
    return 0;
}
