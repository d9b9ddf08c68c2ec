/*
 * Checks which colour and weight the highlighter gives to each part of a Markdown text, which
 * texts it declines to tint, and which paths count as Markdown. The table rows pass through tint,
 * which calls highlight, and looks, which spreads the resulting runs into one letter per UTF-16
 * unit, so an expected string lines up with its input. Further tests look at the runs themselves:
 * their order, their merging, the length limit and a pattern that fails to compile. The last ones
 * cover file extensions and line breaks.
 */
#include <gtest/gtest.h>

#include <QString>

#include <unicode/uregex.h>

#include "text/MarkdownHighlighting.h"

namespace MH = MarkdownHighlighting;
using MH::Colour;

namespace {

// The look of every code unit, as a string with one letter per unit, so a row shows the tint at
// a glance: colour t(ext) l(abel) s(econdary) k (link) a(ccent), upper case where semibold.
QString looks(const std::vector<MH::Run> &runs)
{
    // Only run lengths are used here, not their starts, so a gap or an overlap would show merely
    // as a string of the wrong length; RunsCoverTheTextInOrderWithoutRepeats checks the starts.
    QString out;
    for (const MH::Run &run : runs) {
        char c = 't';
        switch (run.colour) {
        case Colour::Text:
            c = 't';
            break;
        case Colour::Label:
            c = 'l';
            break;
        case Colour::Secondary:
            c = 's';
            break;
        case Colour::Link:
            c = 'k';
            break;
        case Colour::Accent:
            c = 'a';
            break;
        }
        // Weight is kept apart from colour by case alone: a semibold accent run of length 2
        // becomes "AA", a regular one "aa".
        if (run.semibold)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        out.append(QString(run.length, QChar::fromLatin1(c)));
    }
    return out;
}

QString tint(const char16_t *text)
{
    const auto runs = MH::highlight(QString::fromUtf16(text), true);
    return runs ? looks(*runs) : u"<none>"_qs;
}

struct TintCase {
    const char *name;
    const char16_t *text;
    const char *looks;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// struct's raw bytes, so it must stay in the namespace of TintCase.
void PrintTo(const TintCase &c, std::ostream *os)
{
    *os << c.name;
}

class TintTest : public ::testing::TestWithParam<TintCase> {};

TEST_P(TintTest, ColoursTheMarkup)
{
    const TintCase &c = GetParam();
    EXPECT_EQ(tint(c.text).toStdString(), c.looks) << c.name;
}

// Each expected string needs exactly one letter per code unit of its text. In "## Title" the two
// hashes give AA and the space with the five letters gives LLLLLL, eight in all. For the lone
// hash, both line breaks and "text" take the heading look (A and six L), and the plain look
// resumes at the next break. Nested rows show weight and colour combining: bold inside a quote
// turns s into S, and code inside a heading turns L into A.
INSTANTIATE_TEST_SUITE_P(
    Examples, TintTest,
    ::testing::Values(
        TintCase{"heading", u"## Title", "AALLLLLL"},
        TintCase{"seven hashes are no heading", u"####### x", "ttttttttt"},
        TintCase{"no space, no heading", u"#Title", "tttttt"},
        TintCase{"lone hash runs over the blank line", u"#\n\ntext\nnext", "ALLLLLLttttt"},
        TintCase{"heading on a later line", u"a\n# b", "ttALL"},
        TintCase{"quote with a space", u"> quoted", "ssssssss"},
        TintCase{"quote without a space", u">quoted\nx", "ssssssstt"},
        TintCase{"'>' inside a line is no quote", u"a > b", "ttttt"},
        TintCase{"code span with its backticks", u"x `code` y", "ttaaaaaatt"},
        TintCase{"code span never crosses a line", u"`a\nb`", "ttttt"},
        TintCase{"empty code span is not one", u"``", "tt"}, TintCase{"bold", u"**bold**!", "TTTTTTTTt"},
        TintCase{"four stars are no bold", u"****", "tttt"}, TintCase{"no star inside bold", u"**a*b**", "ttttttt"},
        TintCase{"link", u"[site](page.html)", "kkkkkkkkkkkkkkkkk"},
        TintCase{"brackets alone are no link", u"[site]", "tttttt"},
        TintCase{"link broken by a line", u"[si\nte](x)", "tttttttttt"},
        TintCase{"task marker", u"- [x] done", "aaaaaatttt"}, TintCase{"numbered marker", u"12. step", "aaaatttt"},
        TintCase{"indented star marker", u"  * a", "aaaat"}, TintCase{"dash needs a space", u"-item", "ttttt"},
        TintCase{"code in a heading keeps the accent", u"# a `b`", "ALLLAAA"},
        TintCase{"link in a quote keeps the link colour", u"> [a](b)", "sskkkkkk"},
        TintCase{"bold in a quote keeps the dim colour", u"> **b**", "ssSSSSS"},
        TintCase{"list marker wins over a quote", u">- x", "ssss"}),
    [](const ::testing::TestParamInfo<TintCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, and the
        // names must be unique, so "no space, no heading" becomes no_space__no_heading. Two rows
        // whose names differ only in punctuation would collide.
        std::string name;
        for (const char *p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(HighlightingTest, PlainTextDocumentGetsOnlyTheBaseLook)
{
    const QString text = u"# Heading\n**bold** `code`"_qs;
    const auto runs = MH::highlight(text, false);
    ASSERT_TRUE(runs);
    // The markup in the text would give several runs if it were read as Markdown; with the flag
    // false, a single regular run spans the whole length.
    EXPECT_EQ(*runs, (std::vector<MH::Run>{{0, text.size(), false, Colour::Text}}));
}

TEST(HighlightingTest, CeilingIsFiftyNineThousandNineHundredNinetyNineUnits)
{
    QString text = u"# a\n"_qs;
    // The heading takes 4 units, so 59995 x's fill the text up to the limit exactly.
    text.append(QString(MH::maximumLength - text.size(), u'x'));
    ASSERT_EQ(text.size(), 59999);
    const auto runs = MH::highlight(text, true);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->front(), (MH::Run{0, 1, true, Colour::Accent}));
    EXPECT_EQ(runs->back().start + runs->back().length, 59999);

    // One more unit makes 60000, and highlight then returns no runs at all, whichever way the
    // Markdown flag is set. An empty text gets the same answer.
    text.append(u'x');
    EXPECT_FALSE(MH::highlight(text, true)); // not tinted, not even reset
    EXPECT_FALSE(MH::highlight(text, false));
    EXPECT_FALSE(MH::highlight(QString(), true));
}

TEST(HighlightingTest, RunsCoverTheTextInOrderWithoutRepeats)
{
    // The emoji is a surrogate pair and counts as two units, so the sum of the run lengths is
    // compared with QString's size, not with a number of characters.
    const QString text = u"# h `c`\n> q [l](u)\n- [ ] **b** x\n\U0001F600 end"_qs;
    const auto runs = MH::highlight(text, true);
    ASSERT_TRUE(runs);
    qsizetype at = 0;
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const MH::Run &run = (*runs)[i];
        EXPECT_EQ(run.start, at);
        EXPECT_GT(run.length, 0);
        if (i > 0) {
            const MH::Run &prev = (*runs)[i - 1];
            // Neighbouring runs must differ in weight or colour; two alike should have been merged
            // into one.
            EXPECT_FALSE(prev.semibold == run.semibold && prev.colour == run.colour) << "run " << i;
        }
        at += run.length;
    }
    EXPECT_EQ(at, text.size());
}

TEST(HighlightingTest, PatternThatDoesNotCompileSkipsOnlyItsStep)
{
    // The bracket set is never closed, so ICU rejects the pattern. The object has to outlive the
    // highlight call, as patterns holds only its address.
    const IcuPattern broken(uR"(\*\*[unclosed)", 0);
    ASSERT_FALSE(broken.isValid());
    // This is a copy, so replacing the bold pattern leaves the shared set intact for the other
    // tests.
    MH::Patterns patterns = MH::Patterns::shared();
    patterns.bold = &broken;
    const auto runs = MH::highlight(u"**b** `c`"_qs, true, patterns);
    ASSERT_TRUE(runs);
    // The five units of the bold markup and the space stay plain, while the code span after them
    // still gets its three accent letters.
    EXPECT_EQ(looks(*runs).toStdString(), "tttttt"
                                          "aaa");
}

struct ExtensionCase {
    const char *path;
    bool markdown;
};

class MarkdownDocumentTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(MarkdownDocumentTest, DecidesByExtension)
{
    EXPECT_EQ(MH::isMarkdownDocument(QString::fromUtf8(GetParam().path)), GetParam().markdown) << GetParam().path;
}

// An empty path and a name without an extension count as Markdown. Otherwise the last extension of
// the file name decides, whatever its case: x.md.bak is refused, and the .md of a folder does not
// carry over to notes.txt.
INSTANTIATE_TEST_SUITE_P(Paths, MarkdownDocumentTest,
                         ::testing::Values(ExtensionCase{"", true}, ExtensionCase{"/home/a/README", true},
                                           ExtensionCase{"/home/a/notes.md", true},
                                           ExtensionCase{"/home/a/NOTES.MD", true},
                                           ExtensionCase{"/home/a/x.Markdown", true}, ExtensionCase{"/x.mdown", true},
                                           ExtensionCase{"/x.mkdn", true}, ExtensionCase{"/x.mdx", true},
                                           ExtensionCase{"/x.txt", false}, ExtensionCase{"/x.json", false},
                                           ExtensionCase{"/x.md.bak", false},
                                           ExtensionCase{"/dir.md/notes.txt", false}));

TEST(LineBreakPatternTest, CountsEachKindOfBreakOnce)
{
    // The text holds one \r\n, one \r and one \n. Counting the pair as two breaks would give 4
    // instead of 3.
    int breaks = 0;
    MH::lineBreakPattern().forEachMatch(u"a\r\nb\rc\nd", [&](const IcuPattern::Match &) { ++breaks; });
    EXPECT_EQ(breaks, 3);
}

} // namespace
