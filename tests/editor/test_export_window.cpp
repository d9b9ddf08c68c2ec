// Export HTML, Copy Formatted Text, Print and Page Setup of a document window, on real files, the
// real clipboard, the real web engine and PDF printers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPageLayout>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <sys/stat.h>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PrintSettings.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "platform/Alert.h"
#include "platform/BuildSettings.h"
#include "platform/FilePanels.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::readFile;
using TestSupport::statusBarOf;
using TestSupport::textViewOf;
using TestSupport::writeFile;

// GoogleTest finds this printer by argument-dependent lookup. QString lives in the global
// namespace, so the function has to stand there too, outside the unnamed namespace below. The
// quotes make an empty text or a trailing space visible in a failure message.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Expected messages go through the same lookup as the interface, so a check names a key and
// doesn't repeat its wording.
QString t(const char *key)
{
    return tr_(QString::fromLatin1(key));
}

// The fixture is built anew for each test, but the clipboard and PrintSettings::shared() live as
// long as the process. A test that sends the shared printer to a file therefore clears the file
// name afterwards.
class ExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }

    // The bytes go to disk before the window is made, so the controller reads a real file with
    // exactly these line ends and this encoding. The caller owns the window and can close it early
    // by resetting the pointer.
    std::unique_ptr<EditorWindowController> open(const QString &name, const QByteArray &bytes)
    {
        const QString file = path(name);
        writeFile(file, bytes);
        auto c = std::make_unique<EditorWindowController>(file);
        c->page()->show();
        // A known message set after opening: a test that still reads "before" knows the command
        // under test left the status bar alone.
        statusBarOf(*c)->setStatusMessage(QStringLiteral("before"));
        return c;
    }
    // A window with no file behind it. The text is put into the view directly, so nothing is
    // written to the test's folder.
    static std::unique_ptr<EditorWindowController> untitled(const QString &text)
    {
        auto c = std::make_unique<EditorWindowController>();
        c->page()->show();
        textViewOf(*c)->setString(text);
        statusBarOf(*c)->setStatusMessage(QStringLiteral("before"));
        return c;
    }
    // Only joins the name to the folder. Subfolders in the name are not created, which the failed
    // export test relies on.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Shows the rendered page, prints it to `pdf` through the print dialog and waits until the
    // engine has written it.
    static bool printPreview(EditorWindowController &c, const QString &pdf)
    {
        bool loaded = false;
        c.setViewMode(EditorViewMode::preview);
        auto *view = qobject_cast<QWebEngineView *>(c.previewView());
        // The cast gives null when the preview is not a web engine view; the caller then sees a
        // failed print, not a crash.
        if (!view)
            return false;
        QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        if (!TestSupport::waitUntil([&] { return loaded; }))
            return false;
        ScriptedPrintDialogs dialogs;
        // Plays the user's part in the print dialog: the choice of PDF and of the file is made on
        // the printer the dialog was given.
        dialogs.onPrint = [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
        };
        c.printDocument();
        // The count is tested first, so a print that didn't show exactly one dialog fails at once
        // without waiting. The engine writes the file after printDocument() has returned, hence
        // the wait on isPrintingPreview().
        const bool done =
            dialogs.printDialogsShown == 1 && TestSupport::waitUntil([&] { return !c.isPrintingPreview(); }, 60000);
        // The shared printer outlives this window. Left in place, the file name would send a later
        // test's print to this PDF.
        PrintSettings::shared().setOutputFileName(QString());
        // QFileInfo gives size 0 for a missing file, so this one test covers both a file that was
        // not written and an empty one.
        return done && QFileInfo(pdf).size() > 0;
    }

    QTemporaryDir m_dir;
    // Answers save requests from saveAnswers, where a path is a choice and nullopt a cancelled
    // panel, and keeps what was asked in saveRequests.
    ScriptedFilePanels m_panels;
    ScriptedAlerts m_alerts;
};

// The page an export should hold, made by the same renderer. Comparing with it shows that the
// export adds, drops and re-encodes nothing; what the page itself must contain is checked
// separately with literal fragments.
QByteArray page(const QString &text, const QString &extension, const QString &title)
{
    return MarkdownRenderer::shared().render(text, extension, title).toUtf8();
}

// The trailing "-" makes pdftotext write to standard output. If the tool can't start or takes
// longer than 30 seconds the result is empty, so a check for expected text fails.
QString pdfText(const QString &pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Searches the PATH, so tests that read a PDF back can skip themselves on a machine without the
// tool.
bool havePdfToText()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// Asks for points whatever unit the layout was set in, so the results compare directly with the
// numbers in the tests.
QMarginsF marginsInPoints(const QPrinter &printer)
{
    return printer.pageLayout().margins(QPageLayout::Point);
}

// One printed line as pdftotext places it: its words joined, and where it lies on its page.
struct PrintedLine {
    QString text;
    // Measured in points downwards from the top edge of the page, as pdftotext reports it, so a
    // larger value lies lower.
    double top = 0;
    double bottom = 0;
};
struct PrintedPage {
    // The paper's full height in points, on the same scale as the lines' top and bottom.
    double height = 0;
    QList<PrintedLine> lines;
};

// The words of every page, gathered into lines by their common top (the engine sets the words of
// a line on one baseline).
QList<PrintedPage> pdfLayout(const QString &pdf)
{
    QProcess process;
    // With -bbox the tool writes a page element for each page and, inside it, a word element with
    // the box of each word.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000))
        return {};
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    // Either a page tag, which fills group 1 with the height, or a word, which fills groups 2 to 4
    // with top, bottom and text. Escaped characters in a word stay as the tool wrote them.
    static const QRegularExpression tag(
        QStringLiteral("<page width=\"[0-9.]+\" height=\"([0-9.]+)\">|<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" "
                       "xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<PrintedPage> pages;
    for (const QRegularExpressionMatch &m : tag.globalMatch(html)) {
        // Group 1 is empty for a word, so its length tells the two kinds of tag apart. Matches
        // come in document order, which makes the last page appended the owner of the words that
        // follow.
        if (m.capturedLength(1)) {
            pages.append(PrintedPage{m.captured(1).toDouble(), {}});
            continue;
        }
        // A word before any page tag has nowhere to go, and last() on an empty list is not
        // allowed.
        if (pages.isEmpty())
            continue;
        const double top = m.captured(2).toDouble();
        const double bottom = m.captured(3).toDouble();
        QList<PrintedLine> &lines = pages.last().lines;
        // Tops less than one point apart count as one line: 36.0 and 36.4 join, 36.0 and 50.0 do
        // not. Only the latest line is compared, so words must arrive in reading order.
        if (!lines.isEmpty() && std::abs(lines.last().top - top) < 1.0) {
            lines.last().text += QLatin1Char(' ') + m.captured(4);
            // Words of one line can reach down to different depths; the deepest one counts, so
            // that the distance to the footer is not overstated.
            lines.last().bottom = std::max(lines.last().bottom, bottom);
        } else {
            lines.append(PrintedLine{m.captured(4), top, bottom});
        }
    }
    return pages;
}

// Returns the permission bits, or 0 if the file can't be examined. 0 differs from the modes
// expected below, so a missing file fails the comparison.
mode_t modeOf(const QString &file)
{
    struct stat info {};
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(0);
}

} // namespace

TEST_F(ExportWindowTest, ExportSuggestsTheDocumentsNameAndWritesExactlyThePage)
{
    auto c = open(QStringLiteral("notes.md"), "# Notes\r\n\r\nSee </script> & caf\xC3\xA9\r\n");
    m_panels.saveAnswers = {path(QStringLiteral("out/exported.html"))};
    // The target folder has to exist before the export, since exporting doesn't create it.
    QDir().mkpath(path(QStringLiteral("out")));
    c->exportHTML();
    ASSERT_EQ(m_panels.saveRequests.size(), 1);
    EXPECT_EQ(m_panels.saveRequests[0].nameFieldValue, QStringLiteral("notes.html"));
    EXPECT_EQ(m_panels.saveRequests[0].allowedExtensions, QStringList{QStringLiteral("html")});
    EXPECT_TRUE(m_panels.saveRequests[0].canCreateDirectories);
    EXPECT_EQ(m_panels.saveRequests[0].title, QStringLiteral("Export HTML"));
    const QByteArray written = readFile(path(QStringLiteral("out/exported.html")));
    // The suggested name swaps the extension for html, but the page's title keeps the document's
    // full name, notes.md.
    EXPECT_EQ(written, page(c->document().text(), QStringLiteral("md"), QStringLiteral("notes.md")));
    // The Markdown source sits in the page as a script string. A plain </script> would end that
    // script early, so its slash is escaped, and the file's CRLF shows up as the two characters
    // \n.
    EXPECT_TRUE(written.contains("See <\\/script> & caf\xC3\xA9\\n"));
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), t("export_html_done"));
    EXPECT_TRUE(m_alerts.shown.isEmpty());
}

TEST_F(ExportWindowTest, ExportOfAnUntitledDocumentIsMarkdownUnderTheUntitledName)
{
    auto c = untitled(QStringLiteral("# Draft"));
    m_panels.saveAnswers = {path(QStringLiteral("draft.html"))};
    c->exportHTML();
    ASSERT_EQ(m_panels.saveRequests.size(), 1);
    EXPECT_EQ(m_panels.saveRequests[0].nameFieldValue, t("untitled_doc_name") + QStringLiteral(".html"));
    // The check above follows the translation key; this one pins the English wording as well.
    EXPECT_EQ(m_panels.saveRequests[0].nameFieldValue, QStringLiteral("Untitled Document.html"));
    EXPECT_EQ(readFile(path(QStringLiteral("draft.html"))),
              page(QStringLiteral("# Draft"), QStringLiteral("md"), t("untitled_doc_name")));
}

TEST_F(ExportWindowTest, ExportOfATextFileIsTheEscapedPlainTextPage)
{
    auto c = open(QStringLiteral("report.txt"), "a < b & \"c\"");
    m_panels.saveAnswers = {path(QStringLiteral("report.html"))};
    c->exportHTML();
    const QByteArray written = readFile(path(QStringLiteral("report.html")));
    EXPECT_EQ(written, page(QStringLiteral("a < b & \"c\""), QStringLiteral("txt"), QStringLiteral("report.txt")));
    // A text file is escaped straight into the page, so this fragment can be checked without
    // running any script.
    EXPECT_TRUE(written.contains("<pre><code>a &lt; b &amp; &quot;c&quot;</code></pre>"));
    EXPECT_TRUE(written.contains("<title>report.txt</title>"));
}

TEST_F(ExportWindowTest, CancelledOrFailedExportWritesNothingAndSaysWhy)
{
    auto c = open(QStringLiteral("a.md"), "# A");
    // No value means the user cancelled the panel: the old status message stays and there is no
    // alert.
    m_panels.saveAnswers = {std::nullopt};
    c->exportHTML();
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), QStringLiteral("before"));
    EXPECT_TRUE(m_alerts.shown.isEmpty());

    m_panels.saveAnswers = {path(QStringLiteral("no/such/folder/a.html"))};
    c->exportHTML();
    // The export must not create the missing folders on its way to failing.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("no"))));
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), QStringLiteral("before"));
    // Exactly one alert in total, since the cancelled export before it added none.
    ASSERT_EQ(m_alerts.shown.size(), 1);
    EXPECT_EQ(m_alerts.shown[0].messageText, t("export_html_failed"));
    EXPECT_FALSE(m_alerts.shown[0].informativeText.isEmpty());
}

TEST_F(ExportWindowTest, ExportNeverReplacesTheDocumentItCameFrom)
{
    const QByteArray original = "<p>fragment</p>";
    auto c = open(QStringLiteral("frag.html"), original);
    // The answer is the document's own path, as a user could pick it in the panel. The export has
    // to refuse, leave the bytes alone and name the file in its alert.
    m_panels.saveAnswers = {path(QStringLiteral("frag.html"))};
    c->exportHTML();
    EXPECT_EQ(readFile(path(QStringLiteral("frag.html"))), original);
    ASSERT_EQ(m_alerts.shown.size(), 1);
    EXPECT_TRUE(m_alerts.shown[0].informativeText.contains(QStringLiteral("frag.html")));
    EXPECT_EQ(statusBarOf(*c)->statusMessage(), QStringLiteral("before"));
}

TEST_F(ExportWindowTest, RichCopyIsPlainForMarkdownAndFormattedForOtherDocuments)
{
    const struct {
        const char *name; // null: an untitled document
        const char *text;
        const char *status;
        const char *htmlHolds; // null: no formatted text offered
    } cases[] = {
        {nullptr, "# Draft **bold**", "copy_plain_done", nullptr},
        {"notes.md", "# Notes", "copy_plain_done", nullptr},
        {"README", "plain *md*", "copy_plain_done", nullptr},
        {"script.py", "def f():\n    return 1 < 2", "copy_rich_done",
         "<pre><code>def f():\n    return 1 &lt; 2</code></pre>"},
        {"frag.html", "<h2>Part</h2><p>text</p>", "copy_rich_done", "<h2>Part</h2><p>text</p>"},
        {"guide.rst", "Title\n=====", "copy_plain_done", nullptr},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name ? k.name : "untitled");
        // Known contents from before the copy: if the command did nothing, the text check would
        // find "previous" and fail.
        QApplication::clipboard()->setText(QStringLiteral("previous"));
        const QString text = QString::fromUtf8(k.text);
        auto c = k.name ? open(QString::fromUtf8(k.name), QByteArray(k.text)) : untitled(text);
        textViewOf(*c)->setSelectedRange({0, 1}); // the whole text is copied, never the selection
        c->copyRichText();
        // The clipboard owns this object and may drop it at the next change, so it is read within
        // the same pass of the loop.
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        EXPECT_EQ(mime->text(), text);
        EXPECT_EQ(statusBarOf(*c)->statusMessage(), t(k.status));
        if (k.htmlHolds) {
            ASSERT_TRUE(mime->hasHtml());
            // Every case that expects formatted text has a file name, so using k.name here is
            // sound. For script.py the renderer gets the extension "py" and the full name as
            // title.
            EXPECT_EQ(mime->html(),
                      MarkdownRenderer::shared().render(text, QFileInfo(QString::fromUtf8(k.name)).suffix(),
                                                        QString::fromUtf8(k.name)));
            EXPECT_TRUE(mime->html().contains(QString::fromUtf8(k.htmlHolds)));
        } else {
            EXPECT_FALSE(mime->hasHtml());
        }
    }
}

TEST_F(ExportWindowTest, PageSetupEditsTheSharedSettingsWithoutADocument)
{
    ScriptedPrintDialogs dialogs;
    dialogs.onPageSetup = [](QPrinter &printer) {
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPageMargins(QMarginsF(72, 72, 72, 72), QPageLayout::Point);
    };
    // Runs without a window, so the changes can only land in the shared settings.
    PrintSettings::runPageSetup(nullptr);
    EXPECT_EQ(dialogs.pageSetupsShown, 1);
    EXPECT_EQ(PrintSettings::shared().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(marginsInPoints(PrintSettings::shared()), QMarginsF(72, 72, 72, 72));
    // The orientation would otherwise carry over to later prints. The margins can stay: printing
    // sets its own, as the tests below check.
    PrintSettings::shared().setPageOrientation(QPageLayout::Portrait);
}

TEST_F(ExportWindowTest, PrintInSplitModePrintsTheSourceWithThirtySixPointMargins)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    auto c = open(QStringLiteral("print.md"), "# Source Heading\n\nbody **text**\n");
    c->setViewMode(EditorViewMode::split);
    ScriptedPrintDialogs dialogs;
    // Four different values for left, top, right and bottom, so a mix-up of two sides would show.
    dialogs.onPageSetup = [](QPrinter &printer) {
        printer.setPageMargins(QMarginsF(90, 10, 50, 20), QPageLayout::Point);
    };
    c->pageSetup();
    EXPECT_EQ(marginsInPoints(PrintSettings::shared()), QMarginsF(90, 10, 50, 20));
    const QString pdf = path(QStringLiteral("split.pdf"));
    QMarginsF marginsAtPrint;
    dialogs.onPrint = [&](QPrinter &printer) {
        // Read before anything else is changed, which shows that the 36 point margins were already
        // applied when the dialog came up, replacing the 90, 10, 50 and 20 chosen in Page Setup.
        marginsAtPrint = marginsInPoints(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    c->printDocument();
    EXPECT_EQ(dialogs.printDialogsShown, 1);
    EXPECT_EQ(marginsAtPrint, QMarginsF(36, 36, 36, 36));
    EXPECT_EQ(marginsInPoints(PrintSettings::shared()), QMarginsF(36, 36, 36, 36));
    const QString text = pdfText(pdf);
    // The "#" and the "**" survive only in the source; a rendered page would have turned them into
    // formatting.
    EXPECT_TRUE(text.contains(QStringLiteral("# Source Heading"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("body **text**"))) << text.toStdString();
    PrintSettings::shared().setOutputFileName(QString());
}

TEST_F(ExportWindowTest, PrintInPreviewModePrintsTheRenderedPageWithItsFooter)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    // Without the marked library Markdown can't be rendered, so there would be no page to check.
    if (MarkdownRenderer::shared().markedJS().isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    auto c = open(QStringLiteral("shown.md"), "# Rendered Heading\n\n- [x] task\n");
    const QString pdf = path(QStringLiteral("preview.pdf"));
    ASSERT_TRUE(printPreview(*c, pdf));
    EXPECT_EQ(marginsInPoints(PrintSettings::shared()), QMarginsF(36, 36, 36, 36));
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Rendered Heading"))) << text.toStdString();
    // The heading has been rendered, so its "#" must be gone from the print.
    EXPECT_FALSE(text.contains(QStringLiteral("# Rendered Heading"))) << text.toStdString();
    EXPECT_TRUE(text.contains(BuildSettings::websiteHost() + QStringLiteral(" \u00B7 shown.md"))) << text.toStdString();
}

TEST_F(ExportWindowTest, PrintedPreviewPagesKeepEveryLineWholeAboveTheirFooter)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    if (MarkdownRenderer::shared().markedJS().isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // A Markdown page (paragraphs) and a plain-text page (one preformatted block).
    for (const char *name : {"long.md", "long.txt"}) {
        SCOPED_TRACE(name);
        QByteArray text;
        // Markdown needs a blank line to start a new paragraph, while in the text file one line
        // break is enough. Both yield 200 numbered lines that can be followed through the PDF.
        for (int n = 1; n <= 200; ++n)
            text += "Paragraph " + QByteArray::number(n) + (QByteArray(name).endsWith(".md") ? "\n\n" : "\n");
        auto c = open(QString::fromLatin1(name), text);
        const QString pdf = path(QString::fromLatin1(name) + QStringLiteral(".pdf"));
        ASSERT_TRUE(printPreview(*c, pdf));
        const QList<PrintedPage> pages = pdfLayout(pdf);
        // At least three pages, so the text crosses two or more page breaks.
        ASSERT_GT(pages.size(), 2);
        const QString footer = BuildSettings::websiteHost() + QStringLiteral(" \u00B7 ") + QString::fromLatin1(name);
        // Runs on across the pages. A line that is lost, repeated or split at a page break puts
        // the number out of step and fails the comparison.
        int next = 1;
        for (int p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(p + 1);
            const PrintedPage &page = pages[p];
            ASSERT_FALSE(page.lines.isEmpty());
            // The last line of each page is its footer, alone in the room below the text: clear
            // of the text above it by more than its rule's gap, and inside the paper.
            const PrintedLine &foot = page.lines.last();
            EXPECT_EQ(foot.text, footer);
            EXPECT_LE(foot.bottom, page.height);
            // Stops one short of the end, because the last line is the footer.
            for (int i = 0; i + 1 < page.lines.size(); ++i) {
                const PrintedLine &line = page.lines[i];
                EXPECT_EQ(line.text, QStringLiteral("Paragraph %1").arg(next)) << line.text.toStdString();
                // The text must end more than 4 points above the footer: a line ending at 740
                // needs a footer that starts below 744.
                EXPECT_LT(line.bottom + 4, foot.top) << line.text.toStdString();
                ++next;
            }
        }
        EXPECT_EQ(next, 201);
    }
}

TEST_F(ExportWindowTest, APdfPrintedFromThePreviewGetsTheModeOfANewFile)
{
    if (MarkdownRenderer::shared().markedJS().isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // Two masks, so that a fixed mode can't pass by chance: 022 gives 0644 and 027 gives 0640.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(QString::number(mask, 8).toStdString());
        auto c = open(QStringLiteral("mode.md"), "# Mode\n");
        // The mask belongs to the whole process. It is put back before the first assertion that
        // can leave the test, so a failure doesn't pass it on to other tests.
        const mode_t saved = ::umask(mask);
        // The mask appears in decimal, 18 and then 23, which gives each round its own files.
        // Writing over an existing file would keep the old mode and prove nothing.
        const QString source = path(QStringLiteral("source-%1.pdf").arg(mask));
        const QString rendered = path(QStringLiteral("rendered-%1.pdf").arg(mask));
        {
            // The scope ends these scripted dialogs before printPreview() sets up its own.
            ScriptedPrintDialogs dialogs;
            dialogs.onPrint = [&](QPrinter &printer) {
                printer.setOutputFormat(QPrinter::PdfFormat);
                printer.setOutputFileName(source);
            };
            // The window has not been switched to the preview yet, so this prints the source. The
            // two ways of printing must agree on the mode.
            c->printDocument();
            PrintSettings::shared().setOutputFileName(QString());
        }
        const bool printed = printPreview(*c, rendered);
        ::umask(saved);
        ASSERT_TRUE(printed);
        EXPECT_EQ(modeOf(source), 0666 & ~mask);
        EXPECT_EQ(modeOf(rendered), 0666 & ~mask);
    }
}

TEST_F(ExportWindowTest, AWindowClosedWhileItsPreviewPrintsGoesQuietly)
{
    if (MarkdownRenderer::shared().markedJS().isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // The number of event loop turns between starting the print and closing the window, so that
    // the closing meets the engine at different stages of its work.
    for (const int turns : {0, 1, 5}) {
        SCOPED_TRACE(turns);
        auto c = open(QStringLiteral("closed.md"), "# Closed\n\ntext\n");
        bool loaded = false;
        c->setViewMode(EditorViewMode::preview);
        auto *view = qobject_cast<QWebEngineView *>(c->previewView());
        ASSERT_NE(view, nullptr);
        QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return loaded; }));
        ScriptedPrintDialogs dialogs;
        dialogs.onPrint = [&](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path(QStringLiteral("closed.pdf")));
        };
        c->printDocument();
        for (int i = 0; i < turns; ++i)
            QCoreApplication::processEvents();
        // Becomes null by itself when the view is destroyed, so the wait below can watch for the
        // view's end without keeping it alive.
        const QPointer<QWebEngineView> printed(view);
        c.reset(); // the window goes while the engine is at work
        // The view outlives its window until the engine is done with it, then goes too; by then
        // everything the print had to say has been said.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return printed.isNull(); }));
        PrintSettings::shared().setOutputFileName(QString());
    }
}

// The source prints as the editor holds it, a line at a time: the other line breaks a text may
// hold (here a protected one) end a printed row as well, and a long line wraps at the page's width
// without losing a word.
TEST_F(ExportWindowTest, PrintedSourceBreaksAtEveryLineBreakAndWrapsLongLines)
{
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext is not installed";
    // Sixty words and "end" make 303 characters, too long for one printed row.
    const QByteArray words = QByteArray("word ").repeated(60) + "end";
    // The bytes are U+2029 and U+2028 in UTF-8. The text view can't hold the first one exactly,
    // which is why the document opens protected.
    auto c = open(QStringLiteral("breaks.txt"), "first\xE2\x80\xA9second\xE2\x80\xA8third\n" + words + "\nlast");
    ASSERT_TRUE(textViewOf(*c)->isProtected());
    const QString pdf = path(QStringLiteral("breaks.pdf"));
    ScriptedPrintDialogs dialogs;
    dialogs.onPrint = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    };
    c->printDocument();
    PrintSettings::shared().setOutputFileName(QString());
    const QString printed = pdfText(pdf);
    EXPECT_TRUE(printed.contains(QStringLiteral("first\nsecond\nthird\n"))) << printed.toStdString();
    // A word dropped at a wrap, or cut in two by it, would bring the count below 60.
    EXPECT_EQ(printed.count(QStringLiteral("word")), 60) << printed.toStdString();
    qsizetype rowsOfWords = 0;
    for (const QString &row : printed.split(u'\n'))
        rowsOfWords += row.contains(QStringLiteral("word")) ? 1 : 0;
    // More than one row holding these words proves that the long line wrapped.
    EXPECT_GT(rowsOfWords, 1) << printed.toStdString();
    // The row after the long line's last word is the next source line, with no blank row between
    // them.
    EXPECT_TRUE(printed.contains(QStringLiteral("end\nlast"))) << printed.toStdString();
}

TEST_F(ExportWindowTest, CancelledPrintPrintsNothing)
{
    auto c = open(QStringLiteral("x.md"), "x");
    ScriptedPrintDialogs dialogs; // no print step: the dialog is cancelled
    c->printDocument();
    EXPECT_EQ(dialogs.printDialogsShown, 1);
    // The margins are set before the dialog is shown, so they stay at 36 points even when the
    // print is cancelled.
    EXPECT_EQ(marginsInPoints(PrintSettings::shared()), QMarginsF(36, 36, 36, 36));
}
