// The preview's page on its own: the navigation policy, the scroll script, the files it serves
// from the document's folder, and hostile documents in the real web engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cmath>
#include <memory>
#include <vector>

#include "editor/PreviewTestSupport.h"
#include "preview/PreviewPage.h"
#include "preview/PreviewSchemeHandler.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"

using PreviewTest::eval;

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed one below. Without it a failed comparison
// would list the string as a container of single characters.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// A 1 × 1 PNG picture.
const QByteArray onePixelPNG = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");

// Runs each test against a real web view with its own page and temporary folder. The engine
// answers asynchronously, so the helpers start something, wait for its signal and return whether
// the signal came in time; whether the page is right is then asked of the page itself through
// js().
class PreviewPageInEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view = std::make_unique<QWebEngineView>();
        // The view is the page's parent and deletes it, so m_page is a plain pointer that must not
        // be used after TearDown() has reset the view.
        m_page = new PreviewPage(m_view.get());
        m_view->setPage(m_page);
        m_view->resize(800, 600);
        m_view->show();
    }
    void TearDown() override { m_view.reset(); }

    // Loads a whole new page each time, unlike showMarkdown(). True means that the load ended
    // within the time limit, not that it ended well, since the signal's flag is ignored. An empty
    // folder stands for the fixture's own.
    bool show(const QString &text, const QString &extension = QStringLiteral("md"), QString folder = {})
    {
        if (folder.isEmpty())
            folder = m_dir.path();
        bool finished = false;
        // Connected before the page is asked for, so the end of the load cannot be missed.
        auto connection = QObject::connect(m_page, &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        m_page->showPage(MarkdownRenderer::shared().renderForPreview(text, extension, QStringLiteral("doc")), folder);
        const bool ok = TestSupport::waitUntil([&] { return finished; }, 120000);
        // The lambda holds a reference to a local variable, so it must be disconnected before this
        // function returns, also when the wait timed out.
        QObject::disconnect(connection);
        return ok;
    }
    // Shows `text` as the preview of a Markdown document: the first time (or after another
    // page) as a whole page, afterwards by handing the text to the page shown.
    bool showMarkdown(const QString &text)
    {
        bool finished = false;
        // Waits for the page's own refresh signal and not for loadFinished, because a text handed
        // to the page shown loads nothing.
        auto connection = QObject::connect(m_page, &PreviewPage::refreshFinished, [&] { finished = true; });
        auto whole = [text] {
            return MarkdownRenderer::shared().renderForPreview(text, QStringLiteral("md"), QStringLiteral("doc"));
        };
        // showText() refuses when the page shown is not this document's, and the text is then
        // loaded whole. It also receives the function that builds the whole page, so the rendering
        // is done only if it is needed.
        if (!m_page->showText(text, m_dir.path(), QStringLiteral("doc"), whole))
            m_page->showPage(whole(), m_dir.path(), QStringLiteral("doc"));
        const bool ok = TestSupport::waitUntil([&] { return finished; }, 60000);
        QObject::disconnect(connection);
        return ok;
    }
    // What marked makes of `text` as a whole, read back through the page's own parser.
    QString wholeConversion(const QString &text)
    {
        // The text travels as a JSON array of one string, which spares escaping quotes, line
        // breaks and backslashes by hand; [0] takes it out again. Reading the result back from an
        // element puts it in the same serialized form as content(), so the two strings can be
        // compared.
        return js(QStringLiteral("(function(){var d=document.createElement('div'); d.innerHTML=marked.parse(") +
                  MarkdownRenderer::jsonArrayOfString(text) + QStringLiteral("[0]); return d.innerHTML;})()"))
            .toString();
    }
    QVariant js(const QString &script) { return eval(m_page, script); }
    QString content() { return js(QStringLiteral("document.getElementById('content').innerHTML")).toString(); }
    // The content as the conversion made it: without the ids the page gives its headings.
    QString contentAsConverted()
    {
        // Works on a copy, so the page shown keeps its ids. A raw HTML heading with an id of its
        // own would lose it here but keep it in wholeConversion(), so texts compared this way must
        // not contain one.
        return js(QStringLiteral(
                      "(function(){var d=document.getElementById('content').cloneNode(true);"
                      "d.querySelectorAll('h1,h2,h3,h4,h5,h6').forEach(function(h){h.removeAttribute('id');});"
                      "return d.innerHTML;})()"))
            .toString();
    }
    bool pictureLoaded(const QString &selector)
    {
        // The result of the wait is not needed: "complete" also becomes true for a picture that
        // failed, and the width read next tells the two apart. A picture that failed has a natural
        // width of 0, the test picture one of 1.
        TestSupport::waitUntil(
            [&] { return js(QStringLiteral("document.querySelector('%1').complete").arg(selector)).toBool(); });
        return js(QStringLiteral("document.querySelector('%1').naturalWidth").arg(selector)).toInt() > 0;
    }

    // Declared before the view, so the folder is removed only after the view that reads from it is
    // gone.
    QTemporaryDir m_dir;
    std::unique_ptr<QWebEngineView> m_view;
    PreviewPage *m_page = nullptr;
};

// The Markdown tests depend on the marked script and skip themselves without it; pages from HTML
// or plain text are tested either way.
bool haveMarked()
{
    return !MarkdownRenderer::shared().markedJS().isEmpty();
}

} // namespace

// The decision depends on nothing but its five arguments, so the table runs without a web engine.
// The rows follow the rules: frames first, then empty and about: addresses, then the page's own
// address, then clicked web links, with the rest cancelled.
TEST(PreviewPagePolicy, DecidesInTheOrderOfTheRules)
{
    using D = PreviewPage::Decision;
    // The address of the page being shown. Rows with k2 in place of k1 name another page of the
    // same scheme and must be cancelled, even when typed.
    const QUrl page(QStringLiteral("brimvale-preview:/k1/preview.html"));
    const auto click = QWebEnginePage::NavigationTypeLinkClicked;
    const auto other = QWebEnginePage::NavigationTypeOther;
    const struct {
        const char *url;
        QWebEnginePage::NavigationType type;
        bool mainFrame;
        // The address the view stands on when the request comes; empty means that nothing is shown
        // yet. That is what lets the page's own address through the first time and stops it as a
        // reload later.
        const char *current;
        D expected;
    } cases[] = {
        {"https://example.com/", other, false, "", D::allow}, // a frame's own navigation
        {"file:///etc/passwd", click, false, "", D::allow},   // (the page's policy stops this one)
        {"", click, true, "", D::cancel},
        {"about:blank", other, true, "", D::cancel},
        {"ABOUT:srcdoc", other, true, "", D::cancel},
        {"brimvale-preview:/k1/preview.html", QWebEnginePage::NavigationTypeTyped, true, "", D::allow},
        {"brimvale-preview:/k2/preview.html", QWebEnginePage::NavigationTypeTyped, true, "", D::cancel},
        {"brimvale-preview:/k1/preview.html#part-two", click, true, "brimvale-preview:/k1/preview.html", D::allow},
        {"brimvale-preview:/k1/preview.html#part-two", other, true, "brimvale-preview:/k1/preview.html", D::cancel},
        // The page asking for itself again: a reload, a refresh <meta>, a link without an anchor.
        {"brimvale-preview:/k1/preview.html", QWebEnginePage::NavigationTypeReload, true,
         "brimvale-preview:/k1/preview.html#x", D::cancel},
        {"brimvale-preview:/k1/preview.html", QWebEnginePage::NavigationTypeRedirect, true,
         "brimvale-preview:/k1/preview.html", D::cancel},
        {"brimvale-preview:/k1/preview.html", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"brimvale-preview:/k1/preview.html", other, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"brimvale-preview:/k1/preview.html", QWebEnginePage::NavigationTypeBackForward, true,
         "brimvale-preview:/k1/preview.html", D::cancel},
        {"brimvale-preview:/k1/other.md", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"brimvale-preview:/k2/preview.html", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"https://example.com/a#b", click, true, "brimvale-preview:/k1/preview.html", D::openExternally},
        {"HTTP://example.com/", click, true, "brimvale-preview:/k1/preview.html", D::openExternally},
        {"https://example.com/", other, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"https://example.com/", QWebEnginePage::NavigationTypeRedirect, true, "", D::cancel},
        {"https://example.com/", QWebEnginePage::NavigationTypeFormSubmitted, true, "", D::cancel},
        {"mailto:someone@example.com", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"file:///home/user/other.md", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"javascript:alert(1)", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
        {"data:text/html,<b>x</b>", click, true, "brimvale-preview:/k1/preview.html", D::cancel},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PreviewPage::decide(QUrl(QString::fromLatin1(c.url)), c.type, c.mainFrame,
                                      QUrl(QString::fromLatin1(c.current)), page),
                  c.expected)
            << c.url << " from " << c.current;
    }
}

// The ratio is pasted into a script as text, so it has to read back as the same double. The table
// also fixes the form: whole values keep ".0", and 1e-5 is written out as 0.00001 with no
// exponent.
TEST(PreviewPagePolicy, ScrollScriptCarriesTheShortestRoundTripRatio)
{
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {0.0, "0.0"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {0.25, "0.25"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PreviewPage::shortestDecimal(c.value), QString::fromLatin1(c.text)) << c.text;
        // Exact equality is meant here: 0.3333333333333333 with its sixteen digits must give back
        // the very double that 1.0 / 3.0 is, not one close to it.
        EXPECT_EQ(PreviewPage::shortestDecimal(c.value).toDouble(), c.value);
    }
    // The ratio applies to the distance that can be scrolled, not to the page's height: with a
    // page of 3000 pixels in a window of 600, 0.5 scrolls to 1200.
    EXPECT_EQ(
        PreviewPage::scrollScript(0.5),
        QStringLiteral("window.scrollTo(0, (document.documentElement.scrollHeight - window.innerHeight) * 0.5);"));
}

// Builds a small tree with files inside the folder, beside it and behind links, then asks for each
// by the path a page would use. A request succeeds only if its target, with links followed, lies
// in the folder and is a picture or other media.
TEST(PreviewSchemeHandlerFiles, ServesMediaFromTheFolderAndBelowOnly)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("docs"));
    QDir().mkpath(folder + QStringLiteral("/img"));
    QDir().mkpath(folder + QStringLiteral("/sub dir"));
    TestSupport::writeFile(folder + QStringLiteral("/img/a.png"), onePixelPNG);
    TestSupport::writeFile(folder + QStringLiteral("/sub dir/b c.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    // Lies inside the folder and can be read, so its type is the one reason left to refuse it.
    TestSupport::writeFile(folder + QStringLiteral("/notes.txt"), "secret");
    TestSupport::writeFile(folder + QStringLiteral("/.hidden.png"), onePixelPNG);
    TestSupport::writeFile(root.filePath(QStringLiteral("outside.png")), onePixelPNG);
    QFile::link(root.filePath(QStringLiteral("outside.png")), folder + QStringLiteral("/link.png"));
    // This link leads to the folder's parent, so "up/outside.png" holds no ".." and still ends
    // outside. Checking the text of the path alone would let it through.
    QFile::link(root.path(), folder + QStringLiteral("/up"));
    // The counterpart to the links that lead out: a link is followed as long as its target stays
    // inside.
    QFile::link(folder + QStringLiteral("/img/a.png"), folder + QStringLiteral("/inner-link.png"));

    const struct {
        const char *request;
        const char *servedFrom; // relative to the folder; null: refused
    } cases[] = {
        {"img/a.png", "img/a.png"},
        {"./img/../img/a.png", "img/a.png"},
        {"sub dir/b c.svg", "sub dir/b c.svg"},
        {".hidden.png", ".hidden.png"},
        {"inner-link.png", "img/a.png"},
        {"notes.txt", nullptr}, // not a picture or media
        {"img", nullptr},       // a folder
        {"missing.png", nullptr},
        {"../outside.png", nullptr}, // above the folder
        {"img/../../outside.png", nullptr},
        {"link.png", nullptr}, // a link that leads out
        {"up/outside.png", nullptr},
        {"", nullptr},
    };
    // Results come back with links resolved, and the temporary folder may itself be reached
    // through a link, so the expected paths have to start from the canonical folder.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    for (const auto &c : cases) {
        const std::optional<QString> served =
            PreviewSchemeHandler::resolveResource(folder, QString::fromUtf8(c.request));
        if (c.servedFrom) {
            // Asserted, because the next line reads the value of the optional.
            ASSERT_TRUE(served.has_value()) << c.request;
            EXPECT_EQ(*served, canonicalFolder + QLatin1Char('/') + QString::fromUtf8(c.servedFrom)) << c.request;
        } else {
            EXPECT_FALSE(served.has_value()) << c.request;
        }
    }
    // A folder that does not exist has no canonical path to compare with, and the answer must be a
    // refusal.
    EXPECT_FALSE(PreviewSchemeHandler::resolveResource(root.filePath(QStringLiteral("gone")), QStringLiteral("a.png")));
}

TEST_F(PreviewPageInEngine, RelativePicturesDisplayOnlyFromTheDocumentsFolder)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("docs/img")));
    TestSupport::writeFile(m_dir.filePath(QStringLiteral("docs/img/pic one.png")), onePixelPNG);
    TestSupport::writeFile(m_dir.filePath(QStringLiteral("above.png")), onePixelPNG);
    // arg() fills the lowest-numbered marker, here %1, and so leaves the %20 in the first address
    // alone; a second arg() would replace it. The %20 has to be decoded on the way to the file
    // "pic one.png".
    const QString text = QStringLiteral("<img id=\"inside\" src=\"img/pic%20one.png\">\n"
                                        "<img id=\"above\" src=\"../above.png\">\n"
                                        "<img id=\"absolute\" src=\"file://%1\">\n")
                             .arg(m_dir.filePath(QStringLiteral("above.png")));
    // Shown as HTML, so the test needs no Markdown script, with the subfolder as the document's
    // folder, so that above.png exists but lies one level too high.
    ASSERT_TRUE(show(text, QStringLiteral("html"), m_dir.filePath(QStringLiteral("docs"))));
    EXPECT_TRUE(pictureLoaded(QStringLiteral("#inside")));
    EXPECT_FALSE(pictureLoaded(QStringLiteral("#above")));
    EXPECT_FALSE(pictureLoaded(QStringLiteral("#absolute")));
}

// Each piece of the text tries another way to run a script or to leave the page. Success would
// show in one of four places: the title "ran", a request at the local server, an address handed to
// the browser, or a changed page address.
TEST_F(PreviewPageInEngine, HostileMarkdownRendersButNothingOfItRuns)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    PreviewTest::BrowserRecorder browser;
    PreviewTest::HttpServer server;
    const QString report = server.url(QStringLiteral("/ran")).toString();
    // A single arg() fills in each %1. The heading and the last line frame the hostile pieces, so
    // finding both shows that the text was converted to its end. The closing script tag near the
    // end would break out of a script element that carried the text unescaped.
    const QString text =
        QStringLiteral("# Still here\n\n"
                       "<img id=\"bad\" src=\"x\" onerror=\"document.title='ran'; new Image().src='%1?onerror'\">\n\n"
                       "<a id=\"js\" href=\"javascript:document.title='ran'\">a link</a>\n\n"
                       "<script>document.title='ran'</script>\n\n"
                       "<iframe id=\"inline\" srcdoc=\"<script>parent.document.title='ran'; new "
                       "Image().src='%1?srcdoc'</script>\"></iframe>\n\n"
                       "<svg><script>document.title='ran'</script></svg>\n\n"
                       "<object data=\"%1?object\"></object>\n\n"
                       "<form action=\"%1\"><button id=\"send\">send</button></form>\n\n"
                       "</script><script>fetch('file:///etc/hostname').then(function(){document.title='ran'});"
                       "window.location='%1?location'</script>\n\n"
                       "<meta http-equiv=\"refresh\" content=\"0; url=%1?refresh\">\n\n"
                       "Last line")
            .arg(report);
    ASSERT_TRUE(show(text));
    const QUrl shownUrl = m_page->url();
    EXPECT_TRUE(content().contains(QStringLiteral("Still here</h1>")));
    EXPECT_TRUE(content().contains(QStringLiteral("Last line")));
    // The picture counts as complete once its loading has failed, which is when onerror would run.
    // Checking the title earlier could succeed just because nothing had happened yet.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return js(QStringLiteral("document.getElementById('bad').complete")).toBool(); }));
    // A javascript: link and a form act only when used, so both are clicked like a user would.
    PreviewTest::click(m_view.get(), PreviewTest::elementCentre(m_page, QStringLiteral("#js")));
    PreviewTest::click(m_view.get(), PreviewTest::elementCentre(m_page, QStringLiteral("#send")));
    // Give anything that could still run a chance to show itself: a further page load round trip.
    ASSERT_TRUE(show(QStringLiteral("# Second")));
    ASSERT_TRUE(show(text));
    EXPECT_NE(js(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    // Three pages have been shown by now, and the address must still be the one noted after the
    // first.
    EXPECT_EQ(m_page->url(), shownUrl);
    EXPECT_TRUE(server.requests.isEmpty()) << server.requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(PreviewPageInEngine, LinksOpenTheBrowserOnlyForTheWeb)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    PreviewTest::BrowserRecorder browser;
    // Two hundred paragraphs push the target far below the window of 600 pixels, so following the
    // anchor has to scroll.
    QString filler;
    for (int i = 0; i < 200; ++i)
        filler += QStringLiteral("Line %1\n\n").arg(i);
    const QString text = QStringLiteral("[web](https://example.com/page) [relative](other.md) "
                                        "[mail](mailto:someone@example.com) [down](#target)\n\n") +
                         filler + QStringLiteral("<a id=\"target\"></a>\n\n## Target\n\nend");
    ASSERT_TRUE(show(text));
    const QUrl shownUrl = m_page->url();
    // The selector matches the href as written in the page, not the address the engine resolves it
    // to, so "other.md" and "#target" can be given as they stand in the text.
    auto clickLink = [&](const char *href) {
        PreviewTest::click(m_view.get(), PreviewTest::elementCentre(
                                             m_page, QStringLiteral("a[href=\"%1\"]").arg(QLatin1String(href))));
    };

    clickLink("https://example.com/page");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/page"))});
    EXPECT_EQ(m_page->url(), shownUrl);

    // The first two clicks must have no effect, which cannot be waited for. Waiting for the scroll
    // that the third one causes gives them time to show one before the browser's list is counted.
    clickLink("other.md");
    clickLink("mailto:someone@example.com");
    clickLink("#target");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return js(QStringLiteral("window.scrollY")).toDouble() > 100; }));
    EXPECT_EQ(browser.opened.size(), 1);
    // Following an anchor may add a fragment to the address, so only the rest has to be unchanged.
    EXPECT_EQ(m_page->url().adjusted(QUrl::RemoveFragment), shownUrl);
    EXPECT_TRUE(content().contains(QStringLiteral("Target</h2>")));
}

// Pages that ask to be loaded again, whatever address they name: each is shown once. A refresh
// <meta> is asked for (and refused); a script that would reload never runs.
TEST_F(PreviewPageInEngine, APageNeverLoadsItselfAgain)
{
    PreviewTest::BrowserRecorder browser;
    PreviewTest::HttpServer server;
    const struct {
        QString html;
        bool asksForRefresh;
    } cases[] = {
        {QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=preview.html\"><p>once</p>"), true},
        {QStringLiteral("<meta http-equiv=\"refresh\" content=\"0\"><p>once</p>"), true},
        {QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=%1\"><p>once</p>")
             .arg(server.url(QStringLiteral("/refresh")).toString()),
         true},
        {QStringLiteral("<p>once</p><script>location.reload()</script>"
                        "<body onload=\"location.href='preview.html'\">"),
         false},
    };
    for (const auto &c : cases) {
        // A refused navigation still reports a start and a failed end; a load is one that ends well.
        int loads = 0;
        // Adds 1 for a load that ended well and 0 for one that failed.
        auto counting = QObject::connect(m_page, &QWebEnginePage::loadFinished, [&](bool ok) { loads += ok; });
        // The count runs on for the life of the page, and a refresh after 0 seconds can be refused
        // before show() returns, so the old value is taken first.
        const int refusedBefore = m_page->navigationsRefused();
        ASSERT_TRUE(show(c.html, QStringLiteral("html"))) << c.html.toStdString();
        const QUrl shownUrl = m_page->url();
        // Where the reload would come from a script no request is ever made, so waiting for a
        // refusal there would run into the limit.
        if (c.asksForRefresh) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return m_page->navigationsRefused() > refusedBefore; }, 10000))
                << c.html.toStdString();
        }
        // Any further load would start well within this.
        EXPECT_FALSE(TestSupport::waitUntil([&] { return loads > 1; }, 1500)) << c.html.toStdString();
        // The wait above would also be content with no load at all; this asks for exactly one.
        EXPECT_EQ(loads, 1) << c.html.toStdString();
        EXPECT_EQ(m_page->url(), shownUrl);
        EXPECT_EQ(js(QStringLiteral("document.querySelector('p').textContent")).toString(), QStringLiteral("once"));
        // The lambda refers to this round's counter, which is gone when the round ends.
        QObject::disconnect(counting);
    }
    EXPECT_TRUE(server.requests.isEmpty()) << server.requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(browser.opened.isEmpty());
}

TEST_F(PreviewPageInEngine, FramesNavigateButARemoteFrameReachesNothing)
{
    // The test cannot read results inside the remote frame, so the frame reports them as requests
    // to this server, where they can be looked up.
    PreviewTest::HttpServer server;
    // Reading the parent's content throws across origins, which is reported as "blocked"; "read"
    // would mean that the frame reached the document. The attempt on a local file reports in the
    // same way.
    server.setPage(QStringLiteral("/a.html"),
                   "<!doctype html><body style='margin:0'>"
                   "<a id='next' href='/b.html' style='display:block;width:300px;height:150px'>next</a>"
                   "<script>"
                   "var r; try { r = parent.document.body.innerHTML.length ? 'read' : 'empty'; } catch (e) { r = "
                   "'blocked'; }"
                   "new Image().src = '/report?parent=' + r;"
                   "fetch('file:///etc/hostname').then(function () { new Image().src = '/report?file=read'; },"
                   "function () { new Image().src = '/report?file=refused'; });"
                   "</script></body>");
    server.setPage(QStringLiteral("/b.html"), "<!doctype html><body>second page</body>");
    const QString text = QStringLiteral("<p>secret content</p><iframe id=\"frame\" src=\"%1\" "
                                        "style=\"width:320px;height:160px;border:0\"></iframe>")
                             .arg(server.url(QStringLiteral("/a.html")).toString());
    ASSERT_TRUE(show(text, QStringLiteral("html")));
    const QUrl shownUrl = m_page->url();
    // Waits for both refusals to be reported, so that the absence of a "read" report below means
    // something.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return server.requests.contains(QStringLiteral("/report?parent=blocked")) &&
               server.requests.contains(QStringLiteral("/report?file=refused"));
    })) << server.requests.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(server.requests.contains(QStringLiteral("/report?parent=read")));
    EXPECT_FALSE(server.requests.contains(QStringLiteral("/report?file=read")));

    // The frame is 320 by 160 without a border and its link covers 300 by 150 from the corner, so
    // the centre at 160, 80 falls on the link.
    QPoint frame = PreviewTest::elementCentre(m_page, QStringLiteral("#frame"));
    PreviewTest::click(m_view.get(), frame);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.requests.contains(QStringLiteral("/b.html")); }))
        << server.requests.join(QLatin1Char(' ')).toStdString();
    // The click took the frame to its second page; the preview's own address must not follow.
    EXPECT_EQ(m_page->url(), shownUrl);
}

// Each row: texts shown one after the other, the first as a whole page, the others handed over.
// Whatever the page keeps or replaces, it must show exactly what converting the whole text shows.
TEST_F(PreviewPageInEngine, HandedOverTextsShowWhatTheWholeTextConvertsTo)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // The rows aim at places where converting by sections could differ from converting the whole
    // text. In the row of small edits the smiley goes from U+1F600 to U+1F601, in UTF-16 from D83D
    // DE00 to D83D DE01, so a change found unit by unit begins in the middle of a character.
    const struct {
        const char *name;
        std::vector<QString> texts;
    } cases[] = {
        {"sections edited, added and removed",
         {QStringLiteral("# A\n\npara\n\n## B\n\n- x\n- y\n\n## C\n\ntext\n"),
          QStringLiteral("# A\n\npara\n\n## B\n\n- x\n- y changed\n\n## C\n\ntext\n"),
          QStringLiteral("# New\n\n# A\n\npara\n\n## C\n\ntext\n"), QStringLiteral(""),
          QStringLiteral("# A\n\npara\n")}},
        {"a heading inside fenced code",
         {QStringLiteral("# A\n\n```\ncode\n\n# inside\n```\n\n# Real\n\nx\n"),
          QStringLiteral("# A\n\n```\ncode\n\n# inside, edited\n```\n\n# Real\n\nx\n"),
          QStringLiteral("# A\n\n~~~\n```\n\n# inside\n~~~\n\n# Real\n\ny\n"),
          QStringLiteral("# A\n\n```\nunclosed\n\n# Real\n\ny\n")}},
        {"raw HTML open across headings",
         {QStringLiteral("# A\n\n<details>\n\n# Hidden\n\ntext\n\n</details>\n\n# After\n\nz\n"),
          QStringLiteral("# A\n\n<details>\n\n# Hidden\n\ntext edited\n\n</details>\n\n# After\n\nz\n"),
          QStringLiteral("# A\n\ntext <b>bold\n\n# B\n\nmore\n\n# C\n\nend\n"),
          QStringLiteral("# A\n\ntext <b>bold\n\n# B\n\nmore, edited\n\n# C\n\nend\n"),
          QStringLiteral("# A\n\n<div title=\"open\n\n# B\n\n\"></div>\n\n# C\n")}},
        {"comments and raw blocks across blank lines",
         {QStringLiteral("a\n\n<!--\n\n# in comment\n\n# still\n"),
          QStringLiteral("a\n\n<!--\n\n# in comment\n\n-->\n\n# out\n"),
          QStringLiteral("a\n\n<!-- one line -->\n\n# out\n\n<pre>\n\n# pre\n\n</pre>\n\n# after\n"),
          QStringLiteral("- <!--\n\n# H\n\n- b\n")}},
        {"link definitions anywhere",
         {QStringLiteral("# A\n\n[x][r]\n\n# B\n\n[r]: https://example.com/one\n"),
          QStringLiteral("# A\n\n[x][r]\n\n# B\n\n[r]: https://example.com/two\n"),
          QStringLiteral("# A\n\n[x][r]\n\n# B\n\nno definition\n")}},
        {"small edits handed over as changes",
         {QStringLiteral("# A\n\nsmile \U0001F600 here\n\n# B\n\ntext\n"),
          QStringLiteral("# A\n\nsmile \U0001F601 here\n\n# B\n\ntext\n"),
          QStringLiteral("x# A\n\nsmile \U0001F601 here\n\n# B\n\ntext\n"),
          QStringLiteral("x# A\n\nsmile \U0001F601 here\n\n# B\n\ntext, more\n"),
          QStringLiteral("# A\n\nsmile \U0001F601 here\n\n# B\n\ntext, more\n"), QString(),
          QStringLiteral("# back\n")}},
        {"line endings, lists, tables and tasks",
         {QStringLiteral("# A\r\n\r\npara\r\n\r\n# B\r\n\r\n- a\r\n"),
          QStringLiteral("- a\n\n# H\n\n- b\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n# T\n\n- [x] done\n"),
          QStringLiteral("- a\n\n# H\n\n- b\n\n| a | b |\n|---|---|\n| 1 | 3 |\n\n# T\n\n- [ ] open\n")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The page's counter runs on over the rows, so each row is judged by the difference.
        const int handedBefore = m_page->textsHandedOver();
        // Puts a different page in place, so the row's first text must be loaded whole. The first
        // row's five texts then count as four handed over.
        ASSERT_TRUE(show(QStringLiteral("another page first")));
        for (const QString &text : c.texts) {
            ASSERT_TRUE(showMarkdown(text));
            // Compared after each text and not just at the row's end, as a later text could
            // replace the part that went wrong.
            EXPECT_EQ(contentAsConverted(), wholeConversion(text)) << text.toStdString();
        }
        EXPECT_EQ(m_page->textsHandedOver() - handedBefore, int(c.texts.size()) - 1);
    }
    // After the first text handed to a page, small changes went over as changes alone.
    EXPECT_GE(m_page->editsHandedOver(), 4);
}

// Two marks show what survives a new text: a property on the window lasts as long as the document
// does, and an id set by hand lasts as long as that very element does.
TEST_F(PreviewPageInEngine, AHandedOverTextKeepsThePageAndRunsNothing)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    ASSERT_TRUE(showMarkdown(QStringLiteral("# One\n\nfirst\n")));
    const QUrl shownUrl = m_page->url();
    // The content's first child is the heading "One". The page would give a heading it made anew
    // an id from its text, so "kept" can only be found on the old element.
    js(QStringLiteral("window.sameDocument = 1; document.getElementById('content').firstChild.id = 'kept'"));
    // The first section is unchanged and the hostile pieces come in the new one, so they enter by
    // way of the handed-over text and not with a page load.
    ASSERT_TRUE(showMarkdown(QStringLiteral("# One\n\nfirst\n\n# Two\n\n<img id=\"bad\" src=\"x\" "
                                            "onerror=\"document.title='ran'\">\n\n<script>document.title='ran'"
                                            "</script>\n")));
    EXPECT_EQ(js(QStringLiteral("window.sameDocument")).toInt(), 1);
    EXPECT_EQ(js(QStringLiteral("document.getElementById('kept') ? 1 : 0")).toInt(), 1)
        << "the unchanged heading was replaced";
    EXPECT_TRUE(content().contains(QStringLiteral("Two</h1>")));
    // Again the failed picture is awaited first, so that onerror has had its chance before the
    // title is read.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return js(QStringLiteral("document.getElementById('bad').complete")).toBool(); }));
    EXPECT_NE(js(QStringLiteral("document.title")).toString(), QStringLiteral("ran"));
    EXPECT_EQ(m_page->url(), shownUrl);

    // Another title or folder is another page: it is loaded whole.
    auto whole = [] { return QString(); };
    // The page shown has the title "doc" and the fixture's folder. Each call changes one of the
    // two, and either difference alone must be enough for a refusal.
    EXPECT_FALSE(m_page->showText(QStringLiteral("x"), m_dir.path(), QStringLiteral("other"), whole));
    EXPECT_FALSE(m_page->showText(QStringLiteral("x"), QDir::homePath(), QStringLiteral("doc"), whole));
    // A page that cannot take texts (here: it lost its script) is loaded whole with the new text.
    js(QStringLiteral("delete window.brimvaleShowText"));
    // showMarkdown() waits for the refresh, so it returns true only if the text got through by
    // another way than the deleted function.
    ASSERT_TRUE(showMarkdown(QStringLiteral("# After reload\n")));
    EXPECT_TRUE(content().contains(QStringLiteral("After reload</h1>")));
    // A new document starts with a new window object, so the property set earlier is gone and
    // reads as 0.
    EXPECT_NE(js(QStringLiteral("window.sameDocument")).toInt(), 1);
}

TEST_F(PreviewPageInEngine, ATwentyMegabyteDocumentPreviews)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    QString text;
    text.reserve(20 * 1024 * 1024 + 64);
    // The sentence has 65 characters; six of them and the blank line make 392, so the text comes
    // to some 53,000 paragraphs.
    const QString paragraph =
        QStringLiteral("A paragraph of ordinary prose, long enough to look like writing. ").repeated(6) +
        QStringLiteral("\n\n");
    for (int section = 0; text.size() < 20 * 1024 * 1024 - 64; ++section) {
        if (section % 50 == 0)
            text += QStringLiteral("## Section %1\n\n").arg(section);
        text += paragraph;
    }
    // The sections are second-level headings and this is the one first-level heading, so finding
    // it as the last h1 shows that the text was converted to its very end.
    text += QStringLiteral("# The last heading\n");
    ASSERT_TRUE(show(text));
    // Calls eval() directly to give it a limit of its own, since js() uses the default one and a
    // document of this size can keep the page busy for longer.
    const QString last = eval(m_page,
                              QStringLiteral("(function(){var h=document.querySelectorAll('#content h1');"
                                             "return h.length ? h[h.length-1].textContent : '';})()"),
                              120000)
                             .toString();
    EXPECT_EQ(last, QStringLiteral("The last heading"));
}

#include "moc_PreviewTestSupport.cpp"

TEST_F(PreviewPageInEngine, SettingAPageForPaperKeepsItsLookOnScreenAndUndoesExactly)
{
    // Covers a page converted from Markdown, one from plain text, an HTML fragment and a complete
    // HTML page. Only the last brings its own body, and it must get no added table.
    const struct {
        const char *text;
        const char *extension;
        bool ours; // the page carries a footer line of its own
    } cases[] = {
        {"# Title\n\nSome *text*.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n", "md", true},
        {"plain < text\nsecond line\n", "txt", true},
        {"<p>fragment</p><p>two</p>", "html", true},
        {"<html><body><p>own page</p></body></html>", "html", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.text);
        // Passes over this row alone; the others do not need the Markdown script.
        if (QByteArray(k.extension) == "md" && !haveMarked())
            continue;
        ASSERT_TRUE(show(QString::fromUtf8(k.text), QString::fromLatin1(k.extension)));
        // Where every element of the page lies on screen, leaving out the table that holds it on
        // paper (its table, body, row and cell).
        const QString where =
            QStringLiteral("(function(){var t=document.getElementById('brimvale-paper');"
                           "return JSON.stringify(Array.from(document.body.querySelectorAll('*')).filter(function(e){"
                           "var n=e,d=0; for(; n && n!==t; n=n.parentElement) ++d; return !(n && d<=3);})"
                           ".map(function(e){var r=e.getBoundingClientRect();"
                           "return [e.tagName,r.left,r.top,r.width,r.height];}));})()");
        const QString whole = QStringLiteral("document.documentElement.outerHTML");
        // The markup and the places are both recorded before the change: the places must hold
        // while the page is set for paper, the markup must be the same again afterwards.
        const QString htmlBefore = js(whole).toString();
        // The script counts the steps d from an element up to the paper table: 0 for the table
        // itself, then 1 for its body, 2 for the row and 3 for the cell, which are left out.
        // Elements deeper inside, or not in the table at all, are kept, so the list has the same
        // entries with and without it.
        const QString placesBefore = js(where).toString();
        bool done = false;
        m_page->setOnPaper(true, [&] { done = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
        // The double negation turns the element or null into a true or false that can be carried
        // back.
        EXPECT_EQ(js(QStringLiteral("!!document.getElementById('brimvale-paper')")).toBool(), k.ours);
        // On screen every element of the page stays where it was.
        EXPECT_EQ(js(where).toString(), placesBefore);
        // Cleared before the second call, or the next wait would end at once on the first call's
        // result.
        done = false;
        m_page->setOnPaper(false, [&] { done = true; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }));
        // Compares the whole document's markup, so even a leftover attribute or empty element from
        // the change would be noticed.
        EXPECT_EQ(js(whole).toString(), htmlBefore);
    }
}

TEST_F(PreviewPageInEngine, HeadingsGetIdsFromTheirTextAndLinksToThemScroll)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    PreviewTest::BrowserRecorder browser;
    // Used on both sides of the headings: before them so that the jump has a distance to cover,
    // after them so that the page is long enough for the heading to reach the top of the window.
    QString filler;
    for (int i = 0; i < 150; ++i)
        filler += QStringLiteral("Line %1\n\n").arg(i);
    const QString headings =
        QStringLiteral("# The End\n\n## The End\n\n### \u00DCn\u00EFcode Stra\u00DFe & Co.!\n\n"
                       "# \u65E5\u672C\u8A9E \u898B\u51FA\u3057\n\n#### a_b-c  d\n\n# `code` and **bold**\n\n"
                       "<h2 id=\"own\">Own</h2>\n\n# Own\n\n# ???\n\n");
    const QString text = QStringLiteral("[Jump](#the-end)\n\n") + filler + headings + filler;
    const QString ids = QStringLiteral(
        "JSON.stringify(Array.from(document.querySelectorAll('#content h1, #content h2, #content h3, #content h4'))"
        ".map(function(h){return h.id;}))");
    ASSERT_TRUE(showMarkdown(text));
    // Letters are lowered, punctuation is dropped and each blank becomes a hyphen, so " & " leaves
    // two in a row. A repeated text gets a number: the second "The End" ends in -1, and "Own"
    // becomes own-1 because the raw HTML heading already holds "own". A heading of punctuation
    // alone stays without an id.
    EXPECT_EQ(
        js(ids).toString(),
        QStringLiteral("[\"the-end\",\"the-end-1\",\"\u00FCn\u00EFcode-stra\u00DFe--co\","
                       "\"\u65E5\u672C\u8A9E-\u898B\u51FA\u3057\",\"a_b-c--d\",\"code-and-bold\",\"own\",\"own-1\","
                       "\"\"]"));

    const QUrl shownUrl = m_page->url();
    PreviewTest::click(m_view.get(), PreviewTest::elementCentre(m_page, QStringLiteral("a[href=\"#the-end\"]")));
    const QString headingTop = QStringLiteral("document.getElementById('the-end').getBoundingClientRect().top");
    // The top is measured from the window's edge and is 0 when the heading sits there; the margin
    // of 2 allows for fractions of a pixel.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return std::abs(js(headingTop).toDouble()) < 2; }))
        << js(headingTop).toDouble();
    // Rules out that the heading was near the top from the start, without any scrolling.
    EXPECT_GT(js(QStringLiteral("window.scrollY")).toDouble(), 1000);
    EXPECT_EQ(m_page->url().adjusted(QUrl::RemoveFragment), shownUrl);
    EXPECT_TRUE(browser.opened.isEmpty());

    // A text handed over later numbers the headings afresh.
    ASSERT_TRUE(showMarkdown(QStringLiteral("# The End\n\n") + text));
    // Makes sure that the text went to the page already shown; a fresh load would start its
    // numbering anew in any case.
    ASSERT_EQ(m_page->textsHandedOver(), 1);
    // Three headings now read "The End" and get the-end, -1 and -2. Numbers carried over from the
    // previous text would have made the first of them start higher.
    EXPECT_TRUE(js(ids).toString().startsWith(QStringLiteral("[\"the-end\",\"the-end-1\",\"the-end-2\",\"\u00FCn")))
        << js(ids).toString().toStdString();
}
