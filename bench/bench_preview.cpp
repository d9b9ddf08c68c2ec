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

#include "BenchSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/AppEnvironment.h"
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    Bench::printMachine();

    QTemporaryDir dir;
    const QString text = markdownOfSize(1024 * 1024);
    std::printf("document: %lld UTF-16 units of Markdown\n", static_cast<long long>(text.size()));

    EditorWindowController controller;
    controller.window()->resize(1400, 900);
    controller.window()->show();
    controller.textView->setString(text);
    controller.setViewMode(EditorViewMode::split);
    QWebEnginePage *page = controller.webView->page();

    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    auto refreshOnce = [&] {
        loaded = false;
        controller.refreshPreviewNow();
        spinUntil([&] { return loaded; });
        // The page's script has converted the text by now; wait for its layout as well.
        bool laidOut = false;
        page->runJavaScript(
            QStringLiteral("document.body.offsetHeight + document.querySelectorAll('#content h2').length"),
            [&](const QVariant &) { laidOut = true; });
        spinUntil([&] { return laidOut; });
    };
    spinUntil([&] { return !page->isLoading(); });

    const double renderOnly = Bench::medianMs(
        [&] {
            const QString html =
                MarkdownRenderer::shared().renderForPreview(text, QStringLiteral("md"), QStringLiteral("bench.md"));
            (void)html;
        },
        7);
    const double refresh = Bench::medianMs(refreshOnce, 7);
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
    std::printf("  in the last refresh: page served after %.1f ms, converted and parsed after %.1f ms, loaded "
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
