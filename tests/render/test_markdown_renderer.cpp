/*
 * Checks the pages that MarkdownRenderer builds as plain strings, without a web engine. Most tests
 * use a renderer with two short markers in place of the library and the style sheet, so a whole
 * page can be compared with text put together from head, the page's middle part and footer(). The
 * helper functions for page kind, escaping and JSON embedding are tested directly with tables of
 * cases. The last two tests take the preview copy apart: one removes what was added and compares
 * the rest with the normal page, the other recomputes the script hashes of its policy.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "platform/BuildSettings.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Small stand-ins for the two resources, so that whole pages can be compared exactly.
MarkdownRenderer fixtureRenderer()
{
    return MarkdownRenderer(QStringLiteral("MARKED"), QStringLiteral("CSS"));
}

// Takes the title already escaped, so the expected text does not depend on the escaping under
// test. The host comes from the build settings, as it does in the page.
QString footer(const QString &escapedTitle)
{
    return QStringLiteral("<div class=\"zestra-print-footer\">") + BuildSettings::websiteHost() +
           QStringLiteral(" \u00B7 ") + escapedTitle + QStringLiteral("</div>\n");
}

// Ends inside the open <title> element, so each expected page goes on with its title.
const QString head = QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                    "<title>");

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" occurs twice in "aaa". The needle must not be empty.
qsizetype occurrences(const QString &haystack, const QString &needle)
{
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(MarkdownRenderer, PageKindFollowsTheLowerCasedExtension)
{
    using Kind = MarkdownRenderer::PageKind;
    // The whole extension is compared without regard to case, and what is not recognised counts as
    // Markdown. So "TXT" is plain text while "txt.bak" and "xhtml" are Markdown. File names that
    // have no extension, such as "Makefile", are looked up as if they were one.
    const struct {
        const char *extension;
        Kind kind;
    } cases[] = {
        {"md", Kind::markdown},   {"MD", Kind::markdown},        {"rst", Kind::markdown},
        {"", Kind::markdown},     {"markdown", Kind::markdown},  {"txt.bak", Kind::markdown},
        {"TXT", Kind::plainText}, {"Makefile", Kind::plainText}, {"dockerfile", Kind::plainText},
        {"py", Kind::plainText},  {"jsonl", Kind::plainText},    {"graphql", Kind::plainText},
        {"HTM", Kind::html},      {"html", Kind::html},          {"xhtml", Kind::markdown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownRenderer::pageKind(QString::fromLatin1(c.extension)), c.kind) << c.extension;
}

TEST(MarkdownRenderer, PlainTextPageIsExactlyTheFixedLayout)
{
    // The upper-case extension also shows that render() chooses the page kind without regard to
    // case.
    const QString page = fixtureRenderer().render(QStringLiteral("a < b & c \"q\" 'single'"), QStringLiteral("TXT"),
                                                  QStringLiteral("report.txt"));
    // The page's own rules come after the shared style sheet in the same element, so they win over
    // rules of equal weight there. This kind of page holds no script at all.
    const QString expected =
        head +
        QStringLiteral("report.txt</title>\n<style>\nCSS\n"
                       "body { max-width: 100%; font-family: \"SF Mono\", ui-monospace, Menlo, Monaco, "
                       "monospace; }\n"
                       "pre { border: none; background: transparent; padding: 0; white-space: pre-wrap; "
                       "font-size: 13px; line-height: 1.65; }\n"
                       "</style>\n</head>\n<body>\n<pre><code>"
                       "a &lt; b &amp; c &quot;q&quot; 'single'</code></pre>\n") +
        footer(QStringLiteral("report.txt")) + QStringLiteral("</body>\n</html>");
    EXPECT_EQ(page, expected);
}

TEST(MarkdownRenderer, MarkdownPageIsExactlyTheFixedLayout)
{
    // The text reaches the script as the first element of a JSON array, so its characters are
    // escaped by JSON rules and not by HTML rules.
    const QString page = fixtureRenderer().render(QStringLiteral("# Hi"), QStringLiteral("md"), QStringLiteral("n.md"));
    const QString expected =
        head +
        QStringLiteral("n.md</title>\n<style>CSS</style>\n<script>MARKED</script>\n</head>\n<body>\n"
                       "<div id=\"content\"></div>\n") +
        footer(QStringLiteral("n.md")) +
        QStringLiteral("<script>\n(function() {\n    var raw = ([\"# Hi\"])[0] || \"\";\n"
                       "    if (typeof marked !== 'undefined') {\n"
                       "        marked.use({ gfm: true, breaks: true });\n"
                       "        document.getElementById('content').innerHTML = marked.parse(raw);\n"
                       "    } else {\n"
                       "        document.getElementById('content').innerText = raw;\n"
                       "    }\n})();\n</script>\n</body>\n</html>");
    EXPECT_EQ(page, expected);
}

TEST(MarkdownRenderer, HtmlFragmentIsPlacedUnescapedBetweenStyleAndFooter)
{
    // The bare ampersand must come out as it went in: a fragment is markup already, and escaping
    // it would show its tags as text.
    const QString page =
        fixtureRenderer().render(QStringLiteral("<p>Hi & bye</p>"), QStringLiteral("htm"), QStringLiteral("frag.htm"));
    const QString expected = head +
                             QStringLiteral("frag.htm</title>\n<style>CSS</style>\n</head>\n<body>\n"
                                            "<p>Hi & bye</p>\n") +
                             footer(QStringLiteral("frag.htm")) + QStringLiteral("</body>\n</html>");
    EXPECT_EQ(page, expected);
}

TEST(MarkdownRenderer, WholeHtmlDocumentPassesThroughUnchanged)
{
    // The three texts have an <html> tag after a doctype, after other content and with an
    // attribute, and in mixed case. Any of these makes the text a whole document, which gets no
    // style, title or footer.
    for (const QString &text : {QStringLiteral("<!DOCTYPE html>\n<HTML><body>x</body></HTML>"),
                                QStringLiteral("<p>before</p><html lang=\"en\">"), QStringLiteral("<HtMl>")}) {
        EXPECT_EQ(fixtureRenderer().render(text, QStringLiteral("HTML"), QStringLiteral("t.html")), text);
    }
    // Only the HTML kind passes documents through; a Markdown file holding a page is still Markdown.
    const QString md = fixtureRenderer().render(QStringLiteral("<html>"), QStringLiteral("md"), QStringLiteral("t"));
    // The content element exists only in the Markdown layout, so finding it proves which branch
    // was taken.
    EXPECT_TRUE(md.contains(QStringLiteral("<div id=\"content\"></div>")));
}

TEST(MarkdownRenderer, EscapingPutsTheAmpersandFirstAndLeavesSingleQuotes)
{
    // The order of replacement matters. If "<" were replaced before "&", the ampersand of the new
    // "&lt;" would be escaped again and "<" would end as "&amp;lt;". The input "&lt;" must give
    // exactly that, because its ampersand belongs to the text.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"a < b & c", "a &lt; b &amp; c"},
        {"&lt;", "&amp;lt;"},
        {"\"quoted\"", "&quot;quoted&quot;"},
        {"it's", "it's"},
        {"<>&\"", "&lt;&gt;&amp;&quot;"},
        {"", ""},
        {"plain", "plain"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownRenderer::escapeHTML(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(MarkdownRenderer, TitleIsEscapedInTitleAndFooterOfEveryKind)
{
    // One extension for each of the three page kinds. The body is a fragment without an <html>
    // tag, so the HTML kind builds a page around it and does not pass it through.
    for (const char *ext : {"md", "txt", "html"}) {
        const QString page = fixtureRenderer().render(QStringLiteral("<p>x</p>"), QString::fromLatin1(ext),
                                                      QStringLiteral("Tom & Jerry <1>.md"));
        // Two hits are the <title> element and the footer. The body text does not hold the title,
        // so it cannot add to the count.
        EXPECT_EQ(occurrences(page, QStringLiteral("Tom &amp; Jerry &lt;1&gt;.md")), 2) << ext;
        EXPECT_FALSE(page.contains(QStringLiteral("Tom & Jerry"))) << ext;
        EXPECT_TRUE(page.contains(QStringLiteral("<title>Tom &amp; Jerry &lt;1&gt;.md</title>"))) << ext;
    }
}

TEST(MarkdownRenderer, JsonEmbeddingMatchesThePlatformSerialiser)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QStringLiteral("[\"\"]")},
        {QStringLiteral("</script>"), QStringLiteral("[\"<\\/script>\"]")},
        {QStringLiteral("a/b//c"), QStringLiteral("[\"a\\/b\\/\\/c\"]")},
        {QStringLiteral("say \"hi\" \\ there"), QStringLiteral("[\"say \\\"hi\\\" \\\\ there\"]")},
        {QStringLiteral("l1\nl2\r\n\t\b\f"), QStringLiteral("[\"l1\\nl2\\r\\n\\t\\b\\f\"]")},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), QStringLiteral("[\"\\u0001\\u001f\x7F\"]")},
        {QStringLiteral("caf\u00E9 \u4E2D\u6587 'single' <b>"),
         QStringLiteral("[\"caf\u00E9 \u4E2D\u6587 'single' <b>\"]")},
        {QStringLiteral("\U0001F600 astral"), QStringLiteral("[\"\U0001F600 astral\"]")},
        {QStringLiteral("line\u2028sep\u2029para"), QStringLiteral("[\"line\u2028sep\u2029para\"]")},
        {QString(QChar(0xD800)) + QStringLiteral("x"), QStringLiteral("[\"\\ud800x\"]")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownRenderer::jsonArrayOfString(c.in), c.out) << c.in.toStdString();
}

TEST(MarkdownRenderer, EmbeddedJsonReadsBackAsTheExactText)
{
    // Mixes end tags, quotes, a backslash and an astral character. The loop then adds all 32
    // control characters, NUL included, which would cut the text short wherever it was handled as
    // a C string.
    QString nasty = QStringLiteral("</script><script>alert(1)</script>\\\"\n\r\t\u2028\U0001F600\u00E9/");
    for (char16_t c = 0; c < 0x20; ++c)
        nasty += QChar(c);
    // The result goes through Qt's own parser, so this test holds for any valid escaping, while
    // the table above pins one form.
    const QString json = MarkdownRenderer::jsonArrayOfString(nasty);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    ASSERT_TRUE(doc.isArray());
    // One element means that no quote in the text ended the string early and started another.
    EXPECT_EQ(doc.array().size(), 1);
    EXPECT_EQ(doc.array().at(0).toString(), nasty);
}

TEST(MarkdownRenderer, ScriptEndTagInTheTextCannotCloseThePageScript)
{
    // HTML matches end tags without regard to case and allows a space before the bracket, so both
    // spellings have to be covered.
    const QString page = fixtureRenderer().render(QStringLiteral("a </script> b </SCRIPT >"), QStringLiteral("md"),
                                                  QStringLiteral("t.md"));
    // Exactly the two closing tags of the page's own scripts.
    EXPECT_EQ(occurrences(page.toLower(), QStringLiteral("</script")), 2);
    // Only the slash is changed. The tag's letters and the space keep their form, and the script
    // reads back the same text.
    EXPECT_TRUE(page.contains(QStringLiteral("[\"a <\\/script> b <\\/SCRIPT >\"]")));
}

TEST(MarkdownRenderer, EmptyMarkdownEmbedsOneEmptyString)
{
    // Both the text and the extension are empty. The empty extension selects Markdown, and the
    // title is used as given.
    const QString page = fixtureRenderer().render(QString(), QString(), QStringLiteral("Untitled.md"));
    // The array still has one element, so index 0 exists and `raw` is an empty string, not
    // undefined.
    EXPECT_TRUE(page.contains(QStringLiteral("var raw = ([\"\"])[0] || \"\";")));
    EXPECT_TRUE(page.contains(footer(QStringLiteral("Untitled.md"))));
}

TEST(MarkdownRenderer, SharedInstanceCarriesTheCompiledInResources)
{
    const MarkdownRenderer &renderer = MarkdownRenderer::shared();
    // The same address on both calls shows that there is one instance, not a copy per call.
    EXPECT_EQ(&renderer, &MarkdownRenderer::shared());
    // The macro is a string literal joined to the path at compile time. The file is read from the
    // source tree at run time and compared with what was built in, so the test also fails when the
    // binary holds an older copy.
    const QByteArray css = TestSupport::readFile(QStringLiteral(BRIMVALE_SOURCE_DIR "/resources/print_style.css"));
    ASSERT_FALSE(css.isEmpty());
    EXPECT_EQ(renderer.printCSS(), QString::fromUtf8(css));
    const QByteArray marked =
        TestSupport::readFile(QStringLiteral(BRIMVALE_SOURCE_DIR "/node_modules/marked/lib/marked.umd.js"));
    // Compared before the skip, so when the library reads as empty the renderer has to hold an
    // empty script as well.
    EXPECT_EQ(renderer.markedJS(), QString::fromUtf8(marked));
    if (marked.isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    const QString page = renderer.render(QStringLiteral("x"), QStringLiteral("md"), QStringLiteral("x.md"));
    EXPECT_TRUE(page.contains(renderer.markedJS()));
    EXPECT_TRUE(page.contains(renderer.printCSS()));
}

// The preview's copy differs from the page only by the policy element, which comes before any script.
TEST(MarkdownRenderer, PreviewCopyIsThePageWithAPolicyFirst)
{
    const MarkdownRenderer renderer = fixtureRenderer();
    // A whole document has no head written by the renderer, so its policy position is counted in
    // the text. In "  <!DOCTYPE html>" two spaces and 15 characters put it at 17, just behind the
    // doctype. Without a doctype it goes to 0, ahead of the script that opens the text.
    const struct {
        QString text;
        const char *extension;
        qsizetype expectedAt; // -1: right after the page's own <head>
    } cases[] = {
        {QStringLiteral("# md <img src=x onerror=alert(1)>"), "md", -1},
        {QStringLiteral("plain"), "txt", -1},
        {QStringLiteral("<p>frag</p><script>alert(1)</script>"), "html", -1},
        {QStringLiteral("  <!DOCTYPE html>\n<html><script>alert(1)</script></html>"), "html", 17},
        {QStringLiteral("<script>alert(1)</script><html></html>"), "html", 0},
    };
    const QString marker = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"");
    for (const auto &c : cases) {
        const QString ext = QString::fromLatin1(c.extension);
        const QString page = renderer.render(c.text, ext, QStringLiteral("t"));
        const QString preview = renderer.renderForPreview(c.text, ext, QStringLiteral("t"));
        const qsizetype at = preview.indexOf(marker);
        ASSERT_GE(at, 0) << c.extension;
        // The policy element ends with a quote, a bracket and a newline. Adding their 3 characters
        // makes `end` the first position after it.
        const qsizetype end = preview.indexOf(QStringLiteral("\">\n"), at) + 3;
        QString withoutPolicy = preview;
        // Cuts out the policy by position. What is left must be the normal page, apart from the
        // preview's own script.
        withoutPolicy.remove(at, end - at);
        // A Markdown page of the preview also carries the preview's own script, right before the
        // page's conversion.
        const QString ownScript = QStringLiteral("<script>\n(function() {\n    var content");
        const qsizetype own = withoutPolicy.indexOf(ownScript);
        // The preview's script must be there for Markdown and absent for the other kinds, so both
        // directions are checked at once.
        EXPECT_EQ(own >= 0, MarkdownRenderer::pageKind(ext) == MarkdownRenderer::PageKind::markdown) << c.extension;
        // The 10 is the length of "</script>" and its newline, so the whole element goes, up to
        // where the next one begins. For the other kinds `own` is -1 and nothing is removed.
        if (own >= 0)
            withoutPolicy.remove(own, withoutPolicy.indexOf(QStringLiteral("</script>\n"), own) + 10 - own);
        EXPECT_EQ(withoutPolicy, page) << c.extension;
        // The 7 is the length of "<head>" and its newline. The offset found in the plain page fits
        // the preview too, because both are the same up to the point of insertion.
        EXPECT_EQ(at, c.expectedAt >= 0 ? c.expectedAt : page.indexOf(QStringLiteral("<head>\n")) + 7) << c.extension;
        // A policy in a meta element governs only what the parser meets after it, so a script
        // placed before it would run unchecked. A page without scripts gives -1 and passes.
        const qsizetype firstScript = preview.indexOf(QStringLiteral("<script"));
        EXPECT_TRUE(firstScript < 0 || firstScript > at) << c.extension;
        // These kinds have no script of their own, so theirs is the policy that refuses all
        // scripts. The search is limited to the policy element, because the document's text could
        // hold the same words.
        if (MarkdownRenderer::pageKind(ext) != MarkdownRenderer::PageKind::markdown) {
            EXPECT_TRUE(preview.mid(at, end - at).contains(QStringLiteral("script-src 'none';"))) << c.extension;
        }
    }
}

TEST(MarkdownRenderer, PreviewPolicyAllowsExactlyThePageScriptsByHash)
{
    const MarkdownRenderer renderer = fixtureRenderer();
    // A short text, and one long enough to be hashed in pieces beside the page's assembly, with
    // astral characters across the pieces' edges.
    const QString astral = QStringLiteral("\U0001F600");
    // The single leading letter puts each astral character at an odd index, taking two UTF-16
    // units. A cut at an even offset inside the run therefore falls between the halves of a pair.
    // Hashing such halves separately would give wrong bytes. The text is 400,015 units long.
    const QString longText = QLatin1Char('a') + astral.repeated(200000) + QStringLiteral(" </script> end");
    for (const QString &text : {QStringLiteral("text </script> \u00E9"), longText}) {
        const QString preview = renderer.renderForPreview(text, QStringLiteral("md"), QStringLiteral("t"));
        // The lazy match ends at the first end tag. It finds whole scripts only because the end
        // tag inside the embedded text is escaped. The dot has to match newlines, since the
        // scripts span several lines.
        static const QRegularExpression rxScript(QStringLiteral("<script>(.*?)</script>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        QStringList expected;
        for (auto it = rxScript.globalMatch(preview); it.hasNext();) {
            // A browser hashes the exact UTF-8 content between the tags, newlines included, so one
            // added space would block the script.
            const QByteArray digest =
                QCryptographicHash::hash(it.next().captured(1).toUtf8(), QCryptographicHash::Sha256);
            expected << QStringLiteral("'sha256-%1'").arg(QString::fromLatin1(digest.toBase64()));
        }
        // A fourth match would mean that the text had managed to open a script element of its own.
        ASSERT_EQ(expected.size(), 3); // marked, the preview's own script, the conversion
        // The hashes must stand in document order with nothing before or after them in the
        // directive. An additional source would break the match.
        EXPECT_TRUE(
            preview.contains(QStringLiteral("script-src ") + expected.join(QLatin1Char(' ')) + QLatin1Char(';')));
        const qsizetype directive = preview.indexOf(QStringLiteral("script-src "));
        // Takes the directive up to its semicolon, so that the check below looks at the script
        // sources alone and not at the other directives or the page text.
        const QString scriptSources = preview.mid(directive, preview.indexOf(QLatin1Char(';'), directive) - directive);
        EXPECT_FALSE(scriptSources.contains(QStringLiteral("unsafe")));
        EXPECT_TRUE(preview.contains(QStringLiteral("connect-src 'none'")));
    }
}
