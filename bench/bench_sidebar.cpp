// The sidebar's two scans: the outline of a large Markdown document against splitting the same
// text into lines, and listing a large folder against a bare directory listing of it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <vector>

#include "BenchPlatforms.h"
#include "BenchSupport.h"
#include "panels/FolderListing.h"
#include "panels/SidebarView.h"
#include "platform/AppEnvironment.h"
#include "text/Outline.h"
#include "text/TextLines.h"

namespace {

// About `bytes` of everyday Markdown: headings of every level, prose, lists, fenced code.
QString markdownDocument(qsizetype bytes)
{
    // The fixed seed gives the same text on every run, so timings from separate runs compare like
    // with like.
    QRandomGenerator random(9);
    const QStringList words{"the",    "sidebar", "lists", "every", "heading", "of",       "a",   "document", "while",
                            "people", "write",   "notes", "about", "their",   "projects", "and", "plans"};
    QString text;
    text.reserve(bytes + 256);
    int section = 0;
    // The size is tested only between sections, so the text ends on a whole section and runs
    // somewhat past `bytes`.
    while (text.size() < bytes) {
        // bounded(4) gives 0 to 3, so headings have one to four # signs. A level of 3 in the
        // seventh section makes "### Section 7 ##", with a closing run of # that is not part of
        // the title.
        const int level = 1 + int(random.bounded(4));
        text += QString(level, u'#') + u' ' + QStringLiteral("Section %1 ##").arg(++section) + u'\n';
        text += u'\n';
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            for (int line = 0; line < 3; ++line) {
                for (int word = 0; word < 12; ++word)
                    text += words[int(random.bounded(int(words.size())))] + u' ';
                text += u'\n';
            }
            text += u'\n';
        }
        // Near misses for the heading scan: #tag has no space after its #, and every fifth section
        // adds a # line inside a code fence. Neither is a Markdown heading.
        text += QStringLiteral("- item one\n- item two with `code`\n  - nested #tag\n\n");
        if (section % 5 == 0)
            text += QStringLiteral("```cpp\n# not a heading\nint main() { return 0; }\n```\n\n");
    }
    return text;
}

void benchOutline()
{
    // Built before either clock starts. The size counts QChars: the text is all ASCII, so it is 20
    // MB as UTF-8 but twice that in memory.
    const QString text = markdownDocument(20 * 1024 * 1024);
    // The vector is made anew in each pass, so its growth is part of the baseline; the views point
    // into `text` and copy no characters.
    const double splitMs = Bench::medianMs([&] {
        std::vector<QStringView> lines;
        TextLines::forEachLine(text, [&](qsizetype start, qsizetype length) {
            lines.push_back(QStringView(text).sliced(start, length));
            return true;
        });
    });
    qsizetype headings = 0;
    const double outlineMs = Bench::medianMs([&] { headings = Outline::extract(text).size(); });
    std::printf("outline: %lld characters, %lld headings\n", static_cast<long long>(text.size()),
                static_cast<long long>(headings));
    Bench::report("outline of 20 MB Markdown (vs splitting into lines)", outlineMs, splitMs, 2.0);
}

void benchFolder()
{
    // Declared before the sidebar, so it is destroyed after it and the folder outlives the widget
    // that shows it.
    QTemporaryDir temp;
    const QDir dir(temp.path());
    const char *extensions[] = {"md", "txt", "markdown", "json", "png", "py", ""};
    for (int i = 0; i < 10000; ++i) {
        // The seven endings take turns; the empty one leaves a name with no dot, as in "Note 6".
        const char *ext = extensions[i % 7];
        QString name = QStringLiteral("Note %1").arg(i);
        if (*ext)
            name += u'.' + QString::fromLatin1(ext);
        // Numbers 0, 97, 194 and so on become dot files, 104 of the 10,000. QDir::Files without
        // QDir::Hidden leaves them out, so the bare listing returns at most 9,896 names.
        if (i % 97 == 0)
            name.prepend(u'.');
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            std::printf("could not create %s\n", qPrintable(name));
    }
    // The bare listing: names of the regular entries, unsorted, nothing else.
    const double bareMs =
        Bench::medianMs([&] { (void)QDir(temp.path(), QString(), QDir::Unsorted, QDir::Files).entryList(); });
    qsizetype listed = 0;
    const double listMs = Bench::medianMs([&] { listed = FolderListing::list(temp.path()).size(); });
    std::printf("folder: 10000 entries, %lld listed\n", static_cast<long long>(listed));
    Bench::reportAbsolute("listing a folder of 10,000 files", listMs, "ms", 200);
    std::printf("%-52s %10.2f ms  (listing %.2fx of it)\n", "bare unsorted QDir listing of the same folder", bareMs,
                bareMs > 0 ? listMs / bareMs : 0.0);

    // The whole refresh a person waits for: listing, sorting, filtering and the table's reload.
    SidebarView sidebar;
    sidebar.resize(224, 800);
    // Tab and folder are set before the clock starts, so only the repeated reload is timed.
    sidebar.setActiveTab(SidebarTab::files);
    sidebar.setCurrentFolder(temp.path());
    const double reloadMs = Bench::medianMs([&] { sidebar.reloadFolderFiles(); });
    Bench::reportAbsolute("sidebar reloadFolderFiles, 10,000 files", reloadMs, "ms", 200);
    // The text must differ on each pass, since a QLineEdit given the text it already holds emits
    // no textChanged. Odd passes set "note 1", even ones "note".
    int flip = 0;
    const double filterMs = Bench::medianMs([&] { sidebar.filterField()->setText(++flip % 2 ? "note 1" : "note"); });
    Bench::reportAbsolute("one keystroke in the filter, 10,000 files", filterMs, "ms", 16);
}

} // namespace

int main(int argc, char **argv)
{
    Bench::keepStateInTemporaryFolder();
    // A status of zero or more ends this process here; a negative one lets it go on and measure.
    if (const int status = Bench::runOnEachPlatform(argv); status >= 0)
        return status;
    AppEnvironment::prepareBeforeApplication();
    // Must exist before benchFolder builds its sidebar, as Qt allows no widget without a
    // QApplication.
    QApplication app(argc, argv);
    AppEnvironment::configureApplication();
    Bench::printMachine();
    benchOutline();
    benchFolder();
    return 0;
}
