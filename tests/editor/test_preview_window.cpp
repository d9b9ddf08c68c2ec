// The live preview of a document window in the real web engine: created on first need, refreshed
// once per typing burst, rendered with the document's extension, title and folder, and kept at
// the editor's scroll position in split mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/PreviewTestSupport.h"
#include "l10n/L10n.h"
#include "platform/DelayedTask.h"
#include "preview/PreviewPage.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::splitViewOf;
using TestSupport::textViewOf;
using TestSupport::workAreaOf;

using PreviewTest::eval;

// Declared in the global namespace, not the anonymous one below, because GoogleTest finds PrintTo
// by argument-dependent lookup in QString's own namespace; a failed comparison then shows readable
// text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The picture tests expect a naturalWidth of exactly 1 from these bytes. A picture that was not
// found or not decoded reports 0, so the width tells the two apart.
const QByteArray onePixelPNG = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// Tests that look for rendered headings skip themselves when the renderer has no marked script to
// offer. Those that check only plain text, HTML or scrolling run without asking.
bool haveMarked()
{
    return !MarkdownRenderer::shared().markedJS().isEmpty();
}

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::shared().setLanguage(AppLanguage::en); }

    // Writes the bytes under the fixture's folder, then builds the window on that path, so the
    // name decides the extension, title and picture folder the preview sees. The page is shown
    // because a child of a hidden page never counts as visible. The caller owns the window.
    std::unique_ptr<EditorWindowController> open(const QString &name, const QByteArray &bytes)
    {
        const QString file = m_dir.filePath(name);
        TestSupport::writeFile(file, bytes);
        auto c = std::make_unique<EditorWindowController>(file);
        c->page()->show();
        return c;
    }
    static std::unique_ptr<EditorWindowController> untitled()
    {
        auto c = std::make_unique<EditorWindowController>();
        c->page()->show();
        return c;
    }

    // Gives null while the window has no preview view, since qobject_cast passes null through.
    // Tests therefore switch to a preview mode before they use the result.
    static PreviewPage *page(EditorWindowController &c)
    {
        auto *web = qobject_cast<QWebEngineView *>(c.previewView());
        return web ? qobject_cast<PreviewPage *>(web->page()) : nullptr;
    }
    // Reads the HTML as the engine serialises it, so special characters in the text come back
    // escaped. A page without a 'content' element answers with its whole body.
    static QString content(EditorWindowController &c)
    {
        return eval(page(c), QStringLiteral("document.getElementById('content') ? "
                                            "document.getElementById('content').innerHTML : document.body.innerHTML"))
            .toString();
    }
    // One undoable edit at the end of the text, as typing makes it.
    static void typeAtEnd(EditorWindowController &c, const QString &text)
    {
        // An empty range at the end makes the replacement a pure insertion. The edit must be
        // announced before the text changes and closed afterwards. A refused edit fails the test
        // but returns only from this helper, so the caller carries on.
        const TextRange end{c.document().text().size(), 0};
        ASSERT_TRUE(textViewOf(c)->shouldChangeText(end, text));
        textViewOf(c)->replaceCharacters(end, text);
        textViewOf(c)->didChangeText();
    }

    // Outlives the windows the tests open, as locals of a test body are destroyed before the
    // fixture, and takes the written files with it.
    QTemporaryDir m_dir;
};

// Waits for the refresh the controller just started to finish: a page load, or a new text
// handed to the page already shown.
bool waitForLoad(PreviewPage *page)
{
    // Only a refresh that finishes after this point counts. Call this right after the step that
    // starts one, before anything else turns the event loop, or the signal is missed and the wait
    // runs its full 30 seconds.
    bool finished = false;
    auto connection = QObject::connect(page, &PreviewPage::refreshFinished, [&] { finished = true; });
    const bool ok = TestSupport::waitUntil([&] { return finished; }, 30000);
    // The lambda refers to a local variable, so a connection left in place would write to a dead
    // stack slot at the next refresh.
    QObject::disconnect(connection);
    return ok;
}

} // namespace

TEST_F(PreviewWindowTest, EditModeNeverStartsTheWebEngineAndSplitRendersTheCurrentText)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    ManualTaskClock clock;
    auto c = open(QStringLiteral("notes.md"), "# Notes\n");
    typeAtEnd(*c, QStringLiteral("\n## Typed before the preview\n"));
    // Far longer than the quiet period, so a refresh scheduled by the typing would have run by
    // now. The view must still be missing.
    clock.advance(1000);
    EXPECT_EQ(c->previewView(), nullptr);

    c->setViewMode(EditorViewMode::split);
    ASSERT_NE(c->previewView(), nullptr);
    EXPECT_EQ(splitViewOf(*c)->widget(1), c->previewView());
    EXPECT_TRUE(c->previewView()->isVisible());
    ASSERT_TRUE(waitForLoad(page(*c)));
    const QString html = content(*c);
    // Only the end of each heading is matched, so attributes on the opening tag make no
    // difference.
    EXPECT_TRUE(html.contains(QStringLiteral("Notes</h1>")) &&
                html.contains(QStringLiteral("Typed before the preview</h2>")))
        << html.toStdString();
    EXPECT_EQ(eval(page(*c), QStringLiteral("document.title")).toString(), QStringLiteral("notes.md"));

    // Back in edit mode the same view is only hidden, and typing renders nothing.
    QWidget *view = c->previewView();
    c->setViewMode(EditorViewMode::edit);
    EXPECT_FALSE(view->isVisible());
    const int shown = page(*c)->pagesShown();
    typeAtEnd(*c, QStringLiteral("more"));
    clock.advance(1000);
    EXPECT_EQ(page(*c)->pagesShown(), shown);
    c->setViewMode(EditorViewMode::preview);
    EXPECT_EQ(c->previewView(), view);
    // Checked without advancing the clock: entering a preview mode renders at once, not after the
    // typing delay.
    EXPECT_EQ(page(*c)->pagesShown(), shown + 1);
}

TEST_F(PreviewWindowTest, ABurstOfTypingRefreshesOnceAfterTheQuietPeriod)
{
    ManualTaskClock clock;
    auto c = open(QStringLiteral("burst.md"), "start\n");
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    const int before = page(*c)->pagesShown();
    // Keys come 100 ms apart, less than the 180 ms delay, so each one starts the wait again. The
    // loop ends 100 ms after the tenth key, with 80 ms left: 79 more must do nothing, and the last
    // one must refresh.
    for (int i = 0; i < 10; ++i) {
        typeAtEnd(*c, QStringLiteral("k"));
        clock.advance(100);
    }
    EXPECT_EQ(page(*c)->pagesShown(), before);
    EXPECT_EQ(c->refreshDelayMs(PostponedRefresh::preview), 180);
    clock.advance(79); // 179 ms after the tenth keystroke
    EXPECT_EQ(page(*c)->pagesShown(), before);
    clock.advance(1);
    EXPECT_EQ(page(*c)->pagesShown(), before + 1);
    ASSERT_TRUE(waitForLoad(page(*c)));
    EXPECT_TRUE(content(*c).contains(QStringLiteral("kkkkkkkkkk")));
    // Ten quiet seconds show that the burst left no second refresh behind.
    clock.advance(10000);
    EXPECT_EQ(page(*c)->pagesShown(), before + 1);

    // A pending refresh goes away with its window.
    typeAtEnd(*c, QStringLiteral("x"));
    EXPECT_EQ(clock.pendingCount() > 0, true);
    // If the pending task outlived the window, the advance below would run it against a destroyed
    // controller.
    c.reset();
    clock.advance(1000);
}

TEST_F(PreviewWindowTest, UntitledDocumentIsMarkdownUnderTheUntitledTitleWithPicturesFromHome)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    TestSupport::writeFile(home.filePath(QStringLiteral("pic.png")), onePixelPNG);
    {
        // The inner block ends the window while HOME still names the temporary folder, before the
        // old value returns.
        auto c = untitled();
        typeAtEnd(*c, QStringLiteral("# Draft\n\n![p](pic.png)\n"));
        c->setViewMode(EditorViewMode::preview);
        ASSERT_TRUE(waitForLoad(page(*c)));
        EXPECT_EQ(eval(page(*c), QStringLiteral("document.title")).toString(), tr_(QStringLiteral("untitled_doc")));
        EXPECT_TRUE(content(*c).contains(QStringLiteral("Draft</h1>")));
        // An img is 'complete' after a failed load too, so this only waits for the outcome; the
        // width check below decides whether the picture was found.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return eval(page(*c), QStringLiteral("document.querySelector('img').complete")).toBool(); }));
        EXPECT_EQ(eval(page(*c), QStringLiteral("document.querySelector('img').naturalWidth")).toInt(), 1);
    }
    qputenv("HOME", savedHome);
}

TEST_F(PreviewWindowTest, FileDocumentUsesItsExtensionTitleAndFolder)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("img"));
    TestSupport::writeFile(m_dir.filePath(QStringLiteral("img/shot.png")), onePixelPNG);
    // The text is taken as markup: the id survives and &amp; reads back as a plain &. The .txt
    // window further down shows the opposite case, where '<' has to stay text inside a code block.
    auto c = open(QStringLiteral("page.htm"), "<p id=\"p\">Tom &amp; Jerry</p><img src=\"img/shot.png\">");
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    EXPECT_EQ(eval(page(*c), QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(eval(page(*c), QStringLiteral("document.title")).toString(), QStringLiteral("page.htm"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return eval(page(*c), QStringLiteral("document.querySelector('img').complete")).toBool(); }));
    EXPECT_EQ(eval(page(*c), QStringLiteral("document.querySelector('img').naturalWidth")).toInt(), 1);

    auto txt = open(QStringLiteral("notes.txt"), "a < b");
    txt->setViewMode(EditorViewMode::preview);
    ASSERT_TRUE(waitForLoad(page(*txt)));
    EXPECT_EQ(eval(page(*txt), QStringLiteral("document.querySelector('pre code').textContent")).toString(),
              QStringLiteral("a < b"));
    EXPECT_EQ(eval(page(*txt), QStringLiteral("document.title")).toString(), QStringLiteral("notes.txt"));
}

TEST_F(PreviewWindowTest, SplitModeFollowsTheEditorsScrollPosition)
{
    QString text;
    // The blank line after each line makes 400 separate paragraphs, which gives both panes plenty
    // to scroll.
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("Line %1 of a long document\n\n").arg(i);
    auto c = open(QStringLiteral("long.md"), text.toUtf8());
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    QScrollBar *bar = textViewOf(*c)->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    // With an odd maximum such as 771, integer halving gives 385, and 385 / 771 is not the 0.5
    // expected below. One more line makes it 772.
    if (bar->maximum() % 2 != 0) { // so that the middle is exactly half way (the bar counts lines)
        typeAtEnd(*c, QStringLiteral("\nlast"));
        TestSupport::waitUntil([&] { return bar->maximum() % 2 == 0; }, 2000);
    }
    ASSERT_EQ(bar->maximum() % 2, 0);
    const struct {
        int value;
        const char *ratio;
    } positions[] = {{0, "0.0"}, {bar->maximum() / 2, "0.5"}, {bar->maximum(), "1.0"}};
    for (const auto &p : positions) {
        // A scroll bar emits nothing when set to the value it already has, so without this step
        // the case for 0 could leave an older script in place.
        bar->setValue(p.value == 0 ? 1 : 0); // move first, so that the next value is a change
        bar->setValue(p.value);
        EXPECT_TRUE(page(*c)->lastScrollScript().endsWith(QStringLiteral(" * ") + QLatin1String(p.ratio) + ");"))
            << page(*c)->lastScrollScript().toStdString();
    }

    // The preview itself moves with the editor.
    auto previewGap = [&] {
        // The distance left to the bottom of the preview. Scroll positions can be fractional, so
        // the checks allow a gap under 2 instead of asking for 0.
        return eval(page(*c),
                    QStringLiteral("document.documentElement.scrollHeight - window.innerHeight - window.scrollY"))
            .toDouble();
    };
    // The loop left the editor at its maximum. The script runs in the page asynchronously, so its
    // effect has to be waited for.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return previewGap() < 2; })) << previewGap();
    bar->setValue(0);
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return eval(page(*c), QStringLiteral("window.scrollY")).toDouble() < 1; }));

    // The caret taking the editor along moves the preview too.
    bar->setValue(0);
    textViewOf(*c)->setSelectedRange({textViewOf(*c)->length(), 0});
    textViewOf(*c)->ensureCursorVisible();
    ASSERT_GT(bar->value(), bar->maximum() / 2);
    // The caret need not bring the bar to its very end, so the expected ratio comes from where it
    // stopped. Without the cast, integer division would give 0 for any value below the maximum.
    EXPECT_EQ(page(*c)->lastScrollScript(), PreviewPage::scrollScript(double(bar->value()) / bar->maximum()));

    // At the bottom of the editor, a refreshed preview lands at its own bottom once loaded.
    bar->setValue(bar->maximum());
    c->refreshPreviewNow();
    ASSERT_TRUE(waitForLoad(page(*c)));
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const double gap = eval(page(*c), QStringLiteral("document.documentElement.scrollHeight - window.innerHeight "
                                                         "- window.scrollY"))
                               .toDouble();
        // The gap alone is not enough: a page not yet laid out to its full height can have no gap
        // while still at the top. Requiring more than 100 pixels of scroll rules that out.
        return eval(page(*c), QStringLiteral("window.scrollY")).toDouble() > 100 && gap < 2;
    }));

    // In preview mode the preview keeps its own position.
    c->setViewMode(EditorViewMode::preview);
    // The script is noted only after this load, so that a scroll belonging to the refresh is not
    // mistaken for one caused by the editor.
    ASSERT_TRUE(waitForLoad(page(*c)));
    const QString before = page(*c)->lastScrollScript();
    bar->setValue(0);
    EXPECT_EQ(page(*c)->lastScrollScript(), before);
}

TEST_F(PreviewWindowTest, AShortTextScrollsToTheTop)
{
    auto c = open(QStringLiteral("short.md"), "one line");
    c->setViewMode(EditorViewMode::split);
    ASSERT_TRUE(waitForLoad(page(*c)));
    EXPECT_EQ(textViewOf(*c)->verticalScrollBar()->maximum(), 0);
    // Called directly because a bar with a maximum of 0 cannot move and so sends no change. The
    // ratio would be 0 / 0 here; the script must carry 0.0 instead.
    c->syncPreviewScroll();
    EXPECT_TRUE(page(*c)->lastScrollScript().endsWith(QStringLiteral(" * 0.0);")));
}

// The divider goes to half the width but never below 240: a work area 900 wide gives 450, one 400
// wide gives 240 rather than 200.
TEST_F(PreviewWindowTest, SplitPlacesTheDividerAtHalfTheWorkArea)
{
    auto c = open(QStringLiteral("half.md"), "text");
    c->setViewMode(EditorViewMode::split);
    // The placement happens on the next turn of the event loop, once the panes have sizes.
    const int expected = std::max(240, workAreaOf(*c)->width() / 2);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return splitViewOf(*c)->sizes().value(0) == expected; }))
        << splitViewOf(*c)->sizes().value(0) << " vs " << expected;
}

#include "moc_PreviewTestSupport.cpp"

// The tester's page: a refresh <meta> naming the preview itself. It is shown once, and no more,
// also once the window is back in Edit with its preview hidden.
TEST_F(PreviewWindowTest, AnHtmlDocumentThatRefreshesItselfLoadsOnce)
{
    auto c = open(QStringLiteral("refresh.html"), "<meta http-equiv=\"refresh\" content=\"0;url=preview.html\">\n"
                                                  "<p id=\"p\">shown once</p>\n");
    c->setViewMode(EditorViewMode::preview);
    ASSERT_NE(page(*c), nullptr);
    int loads = 0;
    // Adds 1 for a successful load and 0 for a failed one, so a refused navigation reported as a
    // failure does not count.
    QObject::connect(page(*c), &QWebEnginePage::loadFinished, [&loads](bool ok) { loads += ok; });
    ASSERT_TRUE(waitForLoad(page(*c)));
    // Waiting for a refusal proves that the page did try to refresh itself. Otherwise a single
    // load might only mean that the attempt had not come yet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return page(*c)->navigationsRefused() > 0; }));
    // Waits the full 1.5 seconds for a second load that must not come, so a timeout is the passing
    // result.
    EXPECT_FALSE(TestSupport::waitUntil([&] { return loads > 1; }, 1500));
    EXPECT_EQ(eval(page(*c), QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("shown once"));

    const int shown = page(*c)->pagesShown();
    c->setViewMode(EditorViewMode::edit);
    EXPECT_FALSE(TestSupport::waitUntil([&] { return loads > 1; }, 1500));
    // Rules out zero as well, which the waits for more than one load would let through.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(page(*c)->pagesShown(), shown);
}
