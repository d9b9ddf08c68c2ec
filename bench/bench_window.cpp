// The document window under load: opening a 20 MB file to the first painted frame against a bare
// QPlainTextEdit, a keystroke in it, peak memory, a 20 MB single-line JSON file, and keystrokes in
// a 200,000-character line. Each scenario runs in a child process of its own, so its memory
// figures are its own. Data is generated at run time in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/MarkdownTintHighlighter.h"
#include "panels/FindReplaceBarView.h"
#include "panels/SidebarView.h"
#include "platform/AppEnvironment.h"
#include "text/MarkdownHighlighting.h"

// Counts the preview page's reports that a refresh has finished (the page's class lives in the
// preview's module, which this program loads only as the program does, on first need).
class RefreshSignal : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void finished() { ++count; }
};

namespace {
using Bench::PaintWatch;
volatile qsizetype benchCount = 0;
using Bench::percentile;
using Bench::writeData;

constexpr qsizetype twentyMB = 20 * 1024 * 1024 - 4096; // under the loader's limit

QByteArray minifiedJson(qsizetype size)
{
    QByteArray out("[");
    out.reserve(size + 64);
    for (int i = 0; out.size() < size - 64; ++i)
        out.append("{\"id\":")
            .append(QByteArray::number(i))
            .append(",\"name\":\"item")
            .append(QByteArray::number(i))
            .append("\",\"tags\":[\"a\",\"b\"],\"ok\":true},");
    out.append("{}]");
    return out;
}

void type(QWidget *target, PaintWatch &watch, const QString &text, std::vector<double> &times)
{
    for (QChar ch : text) {
        QElapsedTimer timer;
        timer.start();
        watch.reset();
        QKeyEvent press(QEvent::KeyPress, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, int(ch.toUpper().unicode()), Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
        watch.waitForPaint();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
}

// ---- Scenarios

int openLarge(const QTemporaryDir &dir)
{
    const QByteArray bytes = Bench::ordinaryNotes(twentyMB);
    const QString path = writeData(dir, "large.md", bytes);
    const QString text = QString::fromUtf8(bytes);

    QPlainTextEdit bare;
    bare.resize(960, 600);
    bare.show();
    PaintWatch bareWatch(bare.viewport());
    bareWatch.waitForPaint();
    // The text already in memory, set and painted.
    const double baseline = Bench::medianMs(
        [&] {
            bare.clear();
            bareWatch.reset();
            bare.setPlainText(text);
            bareWatch.waitForPaint();
        },
        3);
    // The same with the file read and decoded first: the whole of what opening it must do.
    const double fromFile = Bench::medianMs(
        [&] {
            bare.clear();
            bareWatch.reset();
            QFile file(path);
            if (!Bench::check(file.open(QIODevice::ReadOnly), "the baseline could not read the file"))
                return;
            bare.setPlainText(QString::fromUtf8(file.readAll()));
            bareWatch.waitForPaint();
        },
        3);

    EditorWindowController controller;
    controller.page()->show();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    const double ours = Bench::medianMs(
        [&] {
            Bench::textViewOf(controller)->setString(QString());
            watch.reset();
            Bench::check(controller.loadFile(path), "the 20 MB file did not load");
            watch.waitForPaint();
        },
        3);
    Bench::check(Bench::textViewOf(controller)->length() == text.size(), "the window does not hold the whole text");
    Bench::report("open 20 MB Markdown: loadFile to first paint", ours, fromFile, 1.2);
    std::printf("    (baseline: a bare QPlainTextEdit reading the file, decoding it and painting it)\n");
    Bench::report("  against setPlainText of the text in memory", ours, baseline, 1.2);
    return Bench::exitStatus();
}

int keystrokeLarge(const QTemporaryDir &dir)
{
    const QString path = writeData(dir, "large.md", Bench::ordinaryNotes(twentyMB));
    EditorWindowController controller;
    controller.page()->show();
    Bench::check(controller.loadFile(path), "the file did not load");
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    std::vector<double> times;
    for (qsizetype at : {Bench::textViewOf(controller)->length() / 2, Bench::textViewOf(controller)->length()}) {
        Bench::textViewOf(controller)->setSelectedRange({at, 0});
        Bench::textViewOf(controller)->ensureCursorVisible();
        watch.waitForPaint();
        type(Bench::textViewOf(controller), watch,
             QString::fromLatin1("the quick brown fox jumps over the lazy dog ").repeated(4), times);
    }
    Bench::reportAbsolute("keystroke in 20 MB, p99 (key to painted frame)", percentile(times, 0.99), "ms", 16);
    Bench::reportAbsolute("keystroke in 20 MB, median", percentile(times, 0.5), "ms", 16);
    return Bench::exitStatus();
}

// What runs once typing pauses, each postponed refresh with work to do: the search with a needle
// and the find bar open, the outline with the sidebar shown, the tint of a tinted document (the
// tint leaves longer ones alone) and the preview in split mode. Each is timed from the end of the
// pause to its result painted; one that was not pending fails the benchmark.
double firePainted(EditorWindowController &controller, PostponedRefresh kind, QWidget *painted, const char *name)
{
    QApplication::processEvents();
    if (!Bench::check(controller.isRefreshPending(kind), name))
        return Bench::exitStatus();
    PaintWatch watch(painted);
    QElapsedTimer timer;
    timer.start();
    controller.runPendingRefresh(kind);
    watch.waitForPaint();
    return timer.nsecsElapsed() / 1e6;
}

void typeOne(EditorWindowController &controller, PaintWatch &watch)
{
    std::vector<double> ignored;
    type(Bench::textViewOf(controller), watch, QStringLiteral("x"), ignored);
}

int refreshesLarge(const QTemporaryDir &dir)
{
    // The pauses never end by themselves here: each refresh is run when it is timed.
    ManualTaskClock clock;
    const QString path = writeData(dir, "large.md", Bench::ordinaryNotes(twentyMB));
    EditorWindowController controller;
    controller.page()->resize(1400, 900);
    controller.page()->show();
    if (!Bench::check(controller.loadFile(path), "the 20 MB file did not load"))
        return Bench::exitStatus();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    Bench::textViewOf(controller)->setSelectedRange({Bench::textViewOf(controller)->length() / 2, 0});
    watch.waitForPaint();

    // The search: the bar open with a needle, then a keystroke in the text.
    controller.showFindBar(false);
    Bench::findBarOf(controller)->searchField()->setText(QStringLiteral("quotation"));
    controller.performSearch(QStringLiteral("quotation"), false); // as the bar does for a typed needle
    watch.waitForPaint();
    // Each a keystroke, then the refresh it left pending; the median of five.
    const auto refreshAfterKeystroke = [&](PostponedRefresh kind, QWidget *painted, const char *failure) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            typeOne(controller, watch);
            times.push_back(firePainted(controller, kind, painted, failure));
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double search = refreshAfterKeystroke(PostponedRefresh::search, Bench::textViewOf(controller)->viewport(),
                                                "the search refresh was not pending");
    const QString text = controller.document().text();
    const double indexOf = Bench::medianMs([&] {
        qsizetype count = 0;
        for (qsizetype at = text.indexOf(u"quotation", 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(u"quotation", at + 9, Qt::CaseInsensitive))
            ++count;
        benchCount = count;
    });
    std::printf("    (%lld matches)\n", (long long)controller.searchMatches().size());
    Bench::check(!controller.searchMatches().isEmpty(), "the search refresh found nothing");
    Bench::reportAbsolute("after a pause in 20 MB: search refresh, painted (median)", search, "ms", 100);
    Bench::report("  against an indexOf loop for the same needle", search, indexOf, 3.0);
    controller.hideFindBar();

    // The outline, with the sidebar showing it.
    controller.setSidebarVisible(true, SidebarTab::outline);
    QApplication::processEvents();
    watch.waitForPaint();
    const double outline = refreshAfterKeystroke(PostponedRefresh::outline, Bench::sidebarOf(controller),
                                                 "the outline refresh was not pending");
    Bench::reportAbsolute("after a pause in 20 MB: outline refresh, painted (median)", outline, "ms", 100);
    controller.setSidebarVisible(false);

    // The preview beside the text: to the refreshed page (its engine reports the text converted).
    controller.setViewMode(EditorViewMode::split);
    RefreshSignal refreshed;
    QObject *page = nullptr;
    for (QObject *child :
         controller.previewView() ? controller.previewView()->findChildren<QObject *>() : QObjectList())
        if (!page && child->metaObject()->indexOfSignal("refreshFinished()") >= 0)
            page = child;
    if (Bench::check(page != nullptr, "no preview page to refresh")) {
        QObject::connect(page, SIGNAL(refreshFinished()), &refreshed, SLOT(finished()));
        QElapsedTimer first;
        first.start();
        while (refreshed.count == 0 && first.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        Bench::check(refreshed.count > 0, "the preview never showed the document");
        typeOne(controller, watch);
        QApplication::processEvents();
        if (Bench::check(controller.isRefreshPending(PostponedRefresh::preview),
                         "the preview refresh was not pending")) {
            const int before = refreshed.count;
            QElapsedTimer timer;
            timer.start();
            controller.runPendingRefresh(PostponedRefresh::preview);
            while (refreshed.count == before && timer.elapsed() < 120000)
                QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            Bench::check(refreshed.count > before, "the preview refresh never finished");
            // No goal of its own: the page's converter in the engine takes most of it (bench_preview
            // times the refresh of 1 MB against its goal).
            std::printf("%-52s %10.2f ms  (no goal; %s)\n", "after a pause in 20 MB: preview refresh, converted",
                        timer.nsecsElapsed() / 1e6, Bench::verdict(true));
        }
    }
    controller.setViewMode(EditorViewMode::edit);
    controller.document().setModified(false);
    return Bench::exitStatus();
}

// The tint where it has work: a shown window with the longest tinted document, after a keystroke.
int tintRefresh(const QTemporaryDir &dir)
{
    ManualTaskClock clock;
    QByteArray bytes;
    static const char block[] = "## Heading with `code` and a [link](https://example.org/page)\n"
                                "> A quote with **bold** words and [a link](x.html) inside\n"
                                "- [ ] a task with `inline code` and **strong** text\n"
                                "Plain paragraph text with *emphasis* and more words here.\n\n";
    while (bytes.size() < MarkdownHighlighting::maximumLength - 200)
        bytes.append(block);
    const QString path = writeData(dir, "tinted.md", bytes);
    EditorWindowController controller;
    controller.page()->show();
    if (!Bench::check(controller.loadFile(path), "the tinted file did not load"))
        return Bench::exitStatus();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        Bench::textViewOf(controller)->setSelectedRange({Bench::textViewOf(controller)->length() / 2, 0});
        typeOne(controller, watch);
        times.push_back(firePainted(controller, PostponedRefresh::highlight, Bench::textViewOf(controller)->viewport(),
                                    "the tint refresh was not pending"));
    }
    Bench::check(Bench::textViewOf(controller)->findChild<MarkdownTintHighlighter *>() != nullptr,
                 "the document was not tinted");
    Bench::reportAbsolute("after a pause: tint refresh of 59,999 units, painted", percentile(times, 0.5), "ms", 16);
    controller.document().setModified(false);
    return Bench::exitStatus();
}

// A second of the event loop after the first frame: what the window does once it is on screen
// (its scroll bar coming, which lays the text out again) counts too.
void settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

int memoryLarge(const QTemporaryDir &dir)
{
    // The generated data is written out and let go, so that only the editor's memory is counted.
    const QString path = writeData(dir, "large.md", Bench::ordinaryNotes(twentyMB));
    const double fileSize = double(QFileInfo(path).size());
    EditorWindowController controller;
    controller.page()->show();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    Bench::resetPeakResidentBytes();
    const Bench::TreeMemory before = Bench::ownTreeMemory();
    Bench::check(controller.loadFile(path), "the 20 MB file did not load");
    watch.waitForPaint();
    settle();
    const Bench::TreeMemory after = Bench::ownTreeMemory();
    // Every process this one runs (none while no preview shows), each one's peak summed.
    Bench::reportAbsolute("peak memory with 20 MB open, / file size", double(after.peakRss) / fileSize, "x", 10);
    Bench::reportAbsolute("  growth from loading it, / file size", double(after.peakRss - before.rss) / fileSize, "x",
                          10);
    Bench::printTreeMemory("before loading", before);
    Bench::printTreeMemory("with it open", after);
    return Bench::exitStatus();
}

// The same document opened as a new window does it: loaded while the window is still hidden, then
// shown. The first show changes the text view's width, and the view then lays out every line anew.
int memoryNewWindow(const QTemporaryDir &dir)
{
    const QString path = writeData(dir, "large.md", Bench::ordinaryNotes(twentyMB));
    const double fileSize = double(QFileInfo(path).size());
    Bench::resetPeakResidentBytes();
    const Bench::TreeMemory before = Bench::ownTreeMemory();
    EditorWindowController controller(path, std::nullopt);
    Bench::check(controller.document().filePath().has_value() && Bench::textViewOf(controller)->length() > 0,
                 "the 20 MB file did not load");
    controller.page()->show();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    settle();
    const Bench::TreeMemory after = Bench::ownTreeMemory();
    Bench::reportAbsolute("peak memory, 20 MB opened as a new window / file size", double(after.peakRss) / fileSize,
                          "x", 10);
    Bench::printTreeMemory("before", before);
    Bench::printTreeMemory("with it open", after);
    return Bench::exitStatus();
}

int singleLineJson(const QTemporaryDir &dir)
{
    const QString path = writeData(dir, "data.json", minifiedJson(twentyMB));
    const double fileSize = double(QFileInfo(path).size());
    EditorWindowController controller;
    controller.page()->show();
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    watch.waitForPaint();
    Bench::resetPeakResidentBytes();
    const long long before = Bench::residentBytes();
    QElapsedTimer timer;
    timer.start();
    watch.reset();
    Bench::check(controller.loadFile(path), "the file did not load");
    watch.waitForPaint();
    // Responsive: a timer posted now runs.
    bool answered = false;
    QTimer::singleShot(0, [&] { answered = true; });
    while (!answered)
        QApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    Bench::reportAbsolute("20 MB single-line JSON: responsive again after", ms / 1000.0, "s", 3);
    const long long peak = Bench::peakResidentBytes();
    Bench::reportAbsolute("  peak memory, / file size", double(peak) / fileSize, "x", 10);
    std::printf("    (protected view: %s; growth %.0f MB)\n", controller.isProtectedView() ? "yes" : "no",
                (peak - before) / 1048576.0);
    // Scrolling to the end of it and selecting there stays quick.
    timer.restart();
    Bench::textViewOf(controller)
        ->setSelection(Bench::textViewOf(controller)->length(), Bench::textViewOf(controller)->length());
    watch.waitForPaint();
    Bench::reportAbsolute("  jump to its end and paint", timer.nsecsElapsed() / 1e6, "ms", 100);
    return Bench::exitStatus();
}

int longLine(const QTemporaryDir &dir)
{
    // A line of 200,000 characters, in prose and in minified JSON.
    const qsizetype n = 200000;
    struct Kind {
        const char *name;
        QByteArray line;
    };
    QByteArray prose = Bench::ordinaryNotes(n * 2).replace('\n', ' ').left(n);
    QByteArray json = minifiedJson(n + 64).left(n);
    QByteArray unbroken = QByteArray(n * 3 / 4 + 4, 'x').toBase64().left(n);
    for (const Kind &kind : {Kind{"prose", prose}, Kind{"json", json}, Kind{"base64", unbroken}}) {
        const QString path = writeData(dir, "line.txt", kind.line + "\nafter\n");
        EditorWindowController controller;
        controller.page()->show();
        QElapsedTimer timer;
        timer.start();
        Bench::check(controller.loadFile(path), "the file did not load");
        PaintWatch watch(Bench::textViewOf(controller)->viewport());
        watch.waitForPaint();
        const double openMs = timer.nsecsElapsed() / 1e6;
        if (controller.isProtectedView()) {
            std::printf("a %lld-char %s line opened read-only (protected view): no keystroke to measure\n",
                        (long long)n, kind.name);
            continue;
        }
        std::vector<double> times;
        Bench::textViewOf(controller)->setSelectedRange({n / 2, 0});
        watch.waitForPaint();
        type(Bench::textViewOf(controller), watch, QStringLiteral("abcdefghijklmnopqrst"), times);
        char label[96];
        std::snprintf(label, sizeof label, "keystroke in a %lld-char %s line, p99", (long long)n, kind.name);
        Bench::reportAbsolute(label, percentile(times, 0.99), "ms", 100);
        std::snprintf(label, sizeof label, "  open it to first paint");
        Bench::reportAbsolute(label, openMs, "ms", 3000);
        controller.document().setModified(false);
    }
    return Bench::exitStatus();
}

int specialCharacters(const QTemporaryDir &dir)
{
    // 20 MB whose paragraphs end in U+2029: the protected view holds it exactly.
    QByteArray bytes = Bench::ordinaryNotes(twentyMB * 9 / 10);
    bytes.replace("\n", "\xE2\x80\xA9");
    const QString path = writeData(dir, "paragraphs.txt", bytes);
    EditorWindowController controller;
    PaintWatch watch(Bench::textViewOf(controller)->viewport());
    Bench::reportAbsolute("20 MB with U+2029 breaks (protected): open to paint",
                          Bench::openToPaintSeconds(controller, watch, path), "s", 3);
    std::printf("    (protected view: %s)\n", controller.isProtectedView() ? "yes" : "no");
    return Bench::exitStatus();
}

int manyLongLines(const QTemporaryDir &dir)
{
    // 20 MB of lines of 200,000 characters; as Markdown (tinted) and as plain text.
    const qsizetype n = 200000;
    QByteArray line = Bench::ordinaryNotes(n * 2).replace('\n', ' ').left(n - 1);
    line.append('\n');
    QByteArray bytes;
    while (bytes.size() + line.size() < twentyMB)
        bytes.append(line);
    for (const char *name : {"long-lines.md", "long-lines.txt"}) {
        const QString path = writeData(dir, name, bytes);
        EditorWindowController controller;
        PaintWatch watch(Bench::textViewOf(controller)->viewport());
        const double seconds = Bench::openToPaintSeconds(controller, watch, path);
        char label[96];
        std::snprintf(label, sizeof label, "20 MB of 200,000-char lines (%s): open to paint", name);
        Bench::reportAbsolute(label, seconds, "s", 3);
        std::vector<double> times;
        type(Bench::textViewOf(controller), watch, QStringLiteral("abcdefghij"), times);
        Bench::reportAbsolute("  keystroke there, p99", percentile(times, 0.99), "ms", 100);
        controller.document().setModified(false);
    }
    return Bench::exitStatus();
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
    Bench::failOnAnyAlert();
    const QList<QPair<QString, std::function<int(const QTemporaryDir &)>>> scenarios = {
        {"open", openLarge},         {"keystroke", keystrokeLarge}, {"refreshes", refreshesLarge},
        {"tint", tintRefresh},       {"memory", memoryLarge},       {"memorynew", memoryNewWindow},
        {"json", singleLineJson},    {"longline", longLine},        {"special", specialCharacters},
        {"manylong", manyLongLines},
    };
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1) {
        for (const auto &[name, run] : scenarios) {
            if (name == args[0]) {
                QTemporaryDir dir;
                const int status = run(dir);
                std::fflush(stdout);
                return status;
            }
        }
        std::fprintf(stderr, "unknown scenario %s\n", qPrintable(args[0]));
        return 2;
    }
    Bench::printMachine();
    std::fflush(stdout);
    int failures = 0;
    for (const auto &scenario : scenarios) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {scenario.first});
        child.waitForFinished(-1);
        failures += child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}

#include "bench_window.moc"
