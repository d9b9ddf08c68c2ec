// The document window under load: opening a 20 MB file to the first painted frame against a bare
// QPlainTextEdit, a keystroke in it, peak memory, a 20 MB single-line JSON file, and keystrokes in
// a 200,000-character line. Each scenario runs in a child process of its own, so its memory
// figures are its own. Data is generated at run time in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "BenchWindowSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/Alert.h"
#include "platform/AppEnvironment.h"

namespace {
using Bench::PaintWatch;
using Bench::percentile;
using Bench::writeData;

constexpr qsizetype twentyMB = 20 * 1024 * 1024 - 4096; // under the loader's limit

// Paragraphs, lists and headings of ordinary length, like a long set of notes.
QByteArray markdownText(qsizetype size)
{
    static const char *lines[] = {
        "# Heading of a section\n",
        "A paragraph of ordinary prose that runs on for a while, with **bold** and *italic* words and a "
        "[link](https://example.org) in it, long enough to wrap once in a window of ordinary width.\n",
        "- a list item with `code` in it\n",
        "1. a numbered item\n",
        "\n",
        "> a quotation line\n",
    };
    QByteArray out;
    out.reserve(size + 256);
    for (int i = 0; out.size() < size; ++i)
        out.append(lines[i % 6]);
    out.truncate(size);
    return out;
}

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
    const QByteArray bytes = markdownText(twentyMB);
    const QString path = writeData(dir, "large.md", bytes);
    const QString text = QString::fromUtf8(bytes);

    QPlainTextEdit bare;
    bare.resize(960, 600);
    bare.show();
    PaintWatch bareWatch(bare.viewport());
    bareWatch.waitForPaint();
    const double baseline = Bench::medianMs(
        [&] {
            bare.clear();
            bareWatch.reset();
            bare.setPlainText(text);
            bareWatch.waitForPaint();
        },
        3);

    EditorWindowController controller;
    controller.window()->show();
    PaintWatch watch(controller.textView->viewport());
    watch.waitForPaint();
    const double ours = Bench::medianMs(
        [&] {
            controller.textView->setString(QString());
            watch.reset();
            controller.loadFile(path);
            watch.waitForPaint();
        },
        3);
    Bench::report("open 20 MB Markdown: loadFile to first paint", ours, baseline, 1.3);
    std::printf("    (ours reads, detects and decodes the file; the baseline only sets text already in memory)\n");
    return 0;
}

int keystrokeLarge(const QTemporaryDir &dir)
{
    const QString path = writeData(dir, "large.md", markdownText(twentyMB));
    EditorWindowController controller;
    controller.window()->show();
    controller.loadFile(path);
    PaintWatch watch(controller.textView->viewport());
    watch.waitForPaint();
    std::vector<double> times;
    for (qsizetype at : {controller.textView->length() / 2, controller.textView->length()}) {
        controller.textView->setSelectedRange({at, 0});
        controller.textView->ensureCursorVisible();
        watch.waitForPaint();
        type(controller.textView, watch,
             QString::fromLatin1("the quick brown fox jumps over the lazy dog ").repeated(4), times);
    }
    Bench::reportAbsolute("keystroke in 20 MB, p99 (key to painted frame)", percentile(times, 0.99), "ms", 16);
    Bench::reportAbsolute("keystroke in 20 MB, median", percentile(times, 0.5), "ms", 16);
    // What runs once typing pauses: each postponed refresh that is pending, one at a time.
    struct Pending {
        const char *name;
        DelayedTask *task;
    };
    for (const Pending &p :
         {Pending{"search", &controller.pendingSearchWork}, Pending{"preview", &controller.pendingPreviewWork},
          Pending{"highlight", &controller.pendingHighlightWork}, Pending{"outline", &controller.pendingOutlineWork}}) {
        QElapsedTimer timer;
        timer.start();
        const bool ran = p.task->fireNow();
        char label[96];
        std::snprintf(label, sizeof label, "  after a pause in 20 MB: %s refresh%s", p.name,
                      ran ? "" : " (not pending)");
        Bench::reportAbsolute(label, timer.nsecsElapsed() / 1e6, "ms", 100);
    }
    return 0;
}

int memoryLarge(const QTemporaryDir &dir)
{
    // The generated data is written out and let go, so that only the editor's memory is counted.
    const QString path = writeData(dir, "large.md", markdownText(twentyMB));
    const double fileSize = double(QFileInfo(path).size());
    EditorWindowController controller;
    controller.window()->show();
    PaintWatch watch(controller.textView->viewport());
    watch.waitForPaint();
    Bench::resetPeakResidentBytes();
    const long long before = Bench::residentBytes();
    controller.loadFile(path);
    watch.waitForPaint();
    const long long peak = Bench::peakResidentBytes();
    Bench::reportAbsolute("peak memory with 20 MB open, / file size", double(peak) / fileSize, "x", 10);
    Bench::reportAbsolute("  growth from loading it, / file size", double(peak - before) / fileSize, "x", 10);
    std::printf("    (peak %.0f MB, before loading %.0f MB)\n", peak / 1048576.0, before / 1048576.0);
    return 0;
}

int singleLineJson(const QTemporaryDir &dir)
{
    const QString path = writeData(dir, "data.json", minifiedJson(twentyMB));
    const double fileSize = double(QFileInfo(path).size());
    EditorWindowController controller;
    controller.window()->show();
    PaintWatch watch(controller.textView->viewport());
    watch.waitForPaint();
    Bench::resetPeakResidentBytes();
    const long long before = Bench::residentBytes();
    QElapsedTimer timer;
    timer.start();
    watch.reset();
    controller.loadFile(path);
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
    controller.textView->moveCursor(QTextCursor::End);
    watch.waitForPaint();
    Bench::reportAbsolute("  jump to its end and paint", timer.nsecsElapsed() / 1e6, "ms", 100);
    return 0;
}

int longLine(const QTemporaryDir &dir)
{
    // The longest line that stays editable, in prose and in minified JSON.
    const qsizetype n = EditorWindowController::editableLineLimit;
    struct Kind {
        const char *name;
        QByteArray line;
    };
    QByteArray prose = markdownText(n * 2).replace('\n', ' ').left(n);
    QByteArray json = minifiedJson(n + 64).left(n);
    QByteArray unbroken = QByteArray(n * 3 / 4 + 4, 'x').toBase64().left(n);
    for (const Kind &kind : {Kind{"prose", prose}, Kind{"json", json}, Kind{"base64", unbroken}}) {
        const QString path = writeData(dir, "line.txt", kind.line + "\nafter\n");
        EditorWindowController controller;
        controller.window()->show();
        QElapsedTimer timer;
        timer.start();
        controller.loadFile(path);
        PaintWatch watch(controller.textView->viewport());
        watch.waitForPaint();
        const double openMs = timer.nsecsElapsed() / 1e6;
        if (controller.isProtectedView()) {
            std::printf("a %lld-char %s line opened read-only (protected view): no keystroke to measure\n",
                        (long long)n, kind.name);
            continue;
        }
        std::vector<double> times;
        controller.textView->setSelectedRange({n / 2, 0});
        watch.waitForPaint();
        type(controller.textView, watch, QStringLiteral("abcdefghijklmnopqrst"), times);
        char label[96];
        std::snprintf(label, sizeof label, "keystroke in a %lld-char %s line, p99", (long long)n, kind.name);
        Bench::reportAbsolute(label, percentile(times, 0.99), "ms", 100);
        std::snprintf(label, sizeof label, "  open it to first paint");
        Bench::reportAbsolute(label, openMs, "ms", 3000);
        controller.setModified(false);
    }
    return 0;
}

int specialCharacters(const QTemporaryDir &dir)
{
    // 20 MB whose paragraphs end in U+2029: the protected view holds it exactly.
    QByteArray bytes = markdownText(twentyMB * 9 / 10);
    bytes.replace("\n", "\xE2\x80\xA9");
    const QString path = writeData(dir, "paragraphs.txt", bytes);
    EditorWindowController controller;
    PaintWatch watch(controller.textView->viewport());
    Bench::reportAbsolute("20 MB with U+2029 breaks (protected): open to paint",
                          Bench::openToPaintSeconds(controller, watch, path), "s", 3);
    std::printf("    (protected view: %s)\n", controller.isProtectedView() ? "yes" : "no");
    return 0;
}

int manyLongLines(const QTemporaryDir &dir)
{
    // 20 MB of lines just under the limit: every line editable, the worst the limit allows; as
    // Markdown (tinted) and as plain text.
    const qsizetype n = EditorWindowController::editableLineLimit;
    QByteArray line = markdownText(n * 2).replace('\n', ' ').left(n - 1);
    line.append('\n');
    QByteArray bytes;
    while (bytes.size() + line.size() < twentyMB)
        bytes.append(line);
    for (const char *name : {"long-lines.md", "long-lines.txt"}) {
        const QString path = writeData(dir, name, bytes);
        EditorWindowController controller;
        PaintWatch watch(controller.textView->viewport());
        const double seconds = Bench::openToPaintSeconds(controller, watch, path);
        char label[96];
        std::snprintf(label, sizeof label, "20 MB of 200,000-char lines (%s): open to paint", name);
        Bench::reportAbsolute(label, seconds, "s", 3);
        std::vector<double> times;
        type(controller.textView, watch, QStringLiteral("abcdefghij"), times);
        Bench::reportAbsolute("  keystroke there, p99", percentile(times, 0.99), "ms", 100);
        controller.setModified(false);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::keepStateInTemporaryFolder();
    AppEnvironment::prepareBeforeApplication();
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    Alert::setResponder([](Alert &alert) {
        std::fprintf(stderr, "unexpected alert: %s\n", qPrintable(alert.messageText));
        std::exit(3);
        return int(Alert::firstButton);
    });
    const QList<QPair<QString, std::function<int(const QTemporaryDir &)>>> scenarios = {
        {"open", openLarge},    {"keystroke", keystrokeLarge},  {"memory", memoryLarge},     {"json", singleLineJson},
        {"longline", longLine}, {"special", specialCharacters}, {"manylong", manyLongLines},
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
        failures += child.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}
