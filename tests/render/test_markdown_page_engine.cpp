// The Markdown page in the real web engine: the inlined marked library converts the embedded text.
#include <gtest/gtest.h>

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>

#include "platform/BuildSettings.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Each test gets a page of its own, so globals that one document sets, such as window.ran, cannot
// reach the next test. The helpers turn the engine's asynchronous callbacks into plain calls: load
// a page first, then question it with eval.
class MarkdownPageInEngine : public ::testing::Test {
protected:
    void SetUp() override { m_page = std::make_unique<QWebEnginePage>(); }
    void TearDown() override { m_page.reset(); }

    // True only when loadFinished arrived within 30 s and reported success; a timeout and a failed
    // load both give false.
    bool load(const QString &html)
    {
        bool finished = false;
        bool ok = false;
        auto connection = QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, [&](bool success) {
            finished = true;
            ok = success;
        });
        m_page->setHtml(html, QUrl(QStringLiteral("about:blank")));
        const bool done = TestSupport::waitUntil([&] { return finished; }, 30000);
        // The slot writes to locals of this call by reference, so it must be cut off before
        // returning: after a timeout, a late loadFinished would write to variables that no longer
        // exist.
        QObject::disconnect(connection);
        return done && ok;
    }

    // Waits up to 30 s for the value of the script's last expression. A timeout is recorded as a
    // non-fatal failure, so the test carries on with an invalid QVariant.
    QVariant eval(const QString &script)
    {
        QVariant result;
        bool done = false;
        m_page->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        TestSupport::waitUntil([&] { return done; }, 30000);
        // A page that never answers fails here: its empty answer would read as 0 or false.
        if (!done)
            ADD_FAILURE() << "the page did not answer: " << script.toStdString();
        return result;
    }

    // innerHTML is serialized markup, where a literal < in text reads as &lt;. Checks on what the
    // reader sees therefore go through contentText.
    QString contentHTML() { return eval(QStringLiteral("document.getElementById('content').innerHTML")).toString(); }
    QString contentText() { return eval(QStringLiteral("document.getElementById('content').textContent")).toString(); }

    std::unique_ptr<QWebEnginePage> m_page;
};

bool haveMarked()
{
    return !MarkdownRenderer::shared().markedJS().isEmpty();
}

} // namespace

TEST_F(MarkdownPageInEngine, MarkedConvertsGitHubFlavouredMarkdown)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // The </script> in inline code would end an inline script early if it were embedded unescaped,
    // and the emoji lies outside the 16-bit range, so it takes a surrogate pair.
    const QString text = QStringLiteral("# Title\n\n"
                                        "first line\nsecond line\n\n"
                                        "| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                                        "- [x] done\n- [ ] open\n\n"
                                        "Inline `</script>` code and \u4E2D\u6587 \U0001F600\n\n"
                                        "Last paragraph");
    ASSERT_TRUE(load(MarkdownRenderer::shared().render(text, QStringLiteral("md"), QStringLiteral("n.md"))));
    const QString html = contentHTML();
    // The tag is matched in two parts so that attributes on the h1 do not matter.
    EXPECT_TRUE(html.contains(QStringLiteral("<h1")) && html.contains(QStringLiteral("Title</h1>")))
        << html.toStdString();
    // A single newline must become a line break; plain Markdown would leave it as white space.
    EXPECT_TRUE(html.contains(QStringLiteral("first line<br>second line"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<table>")) && html.contains(QStringLiteral("<td>2</td>")));
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#content input[type=checkbox]').length")).toInt(), 2);
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#content input[type=checkbox]:checked').length")).toInt(),
              1);
    const QString shown = contentText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Inline </script> code and \u4E2D\u6587 \U0001F600")))
        << shown.toStdString();
    // Text after the </script> proves that the embedded document was not cut short there.
    EXPECT_TRUE(shown.contains(QStringLiteral("Last paragraph")));
    EXPECT_EQ(eval(QStringLiteral("document.querySelector('.zestra-print-footer').textContent")).toString(),
              BuildSettings::websiteHost() + QStringLiteral(" \u00B7 n.md"));
    // The footer belongs to printed pages only.
    EXPECT_EQ(eval(QStringLiteral("getComputedStyle(document.querySelector('.zestra-print-footer')).display")),
              QStringLiteral("none"));
}

TEST_F(MarkdownPageInEngine, WithoutMarkedTheRawTextShows)
{
    // An empty library string selects the fallback even where marked is installed, so this test
    // needs no skip.
    const MarkdownRenderer renderer(QString(), MarkdownRenderer::shared().printCSS());
    const QString text = QStringLiteral("# Not a heading\n</script><b>raw</b>");
    ASSERT_TRUE(load(renderer.render(text, QStringLiteral("md"), QStringLiteral("raw.md"))));
    // innerText follows the layout, so equality also shows that the newline is displayed and not
    // collapsed into a space.
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('content').innerText")).toString(), text);
    EXPECT_EQ(eval(QStringLiteral("document.querySelectorAll('#content b').length")).toInt(), 0);
}

TEST_F(MarkdownPageInEngine, EmptyTextShowsAnEmptyPageWithItsFooter)
{
    ASSERT_TRUE(load(MarkdownRenderer::shared().render(QString(), QString(), QStringLiteral("e.md"))));
    EXPECT_EQ(contentText(), QString());
    EXPECT_EQ(eval(QStringLiteral("document.body.lastElementChild.previousElementSibling.className")).toString(),
              QStringLiteral("zestra-print-footer"));
}

// The preview's copy still converts (its policy admits the page's own scripts by hash), while
// code that the document brings does not run.
TEST_F(MarkdownPageInEngine, PreviewCopyRendersButKeepsTheDocumentsCodeInert)
{
    if (!haveMarked())
        GTEST_SKIP() << "node_modules/marked is not installed";
    // Each route to running code sets a different number, so a failure tells which one ran: 1 the
    // image handler, 2 the link, 3 the script in the SVG, 4 the script after a closing tag.
    const QString text = QStringLiteral("# Safe\n\n<img id=\"bad\" src=\"data:,x\" onerror=\"window.ran = 1\">\n\n"
                                        "<a id=\"js\" href=\"javascript:window.ran = 2\">js</a>\n\n"
                                        "<svg><script>window.ran = 3</script></svg>\n\n"
                                        "</script><script>window.ran = 4</script>");
    ASSERT_TRUE(
        load(MarkdownRenderer::shared().renderForPreview(text, QStringLiteral("md"), QStringLiteral("hostile.md"))));
    // Without this check, a page whose scripts were all blocked would pass the test too.
    EXPECT_TRUE(contentHTML().contains(QStringLiteral("Safe</h1>")));
    // The broken image has to finish loading first; otherwise window.ran could be unset merely
    // because onerror had not had its chance.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return eval(QStringLiteral("document.getElementById('bad').complete")).toBool(); }));
    eval(QStringLiteral("document.getElementById('js').click()"));
    // String() makes an unset variable the text "undefined", which an empty answer cannot be
    // mistaken for.
    EXPECT_EQ(eval(QStringLiteral("String(window.ran)")).toString(), QStringLiteral("undefined"));
}
