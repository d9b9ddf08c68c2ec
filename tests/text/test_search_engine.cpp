/*
 * Pins down the search: which ranges of a text match a needle, how the current match is chosen and
 * stepped through, and what edit a replacement produces. Searching goes by canonical equivalence
 * and case folding, so a match can be shorter or longer than its needle, and ranges are counted in
 * UTF-16 units of the searched text. The ranges from findAll are what the replace functions take
 * as input, together with the text they were found in. Replacing returns a TextEdit with the
 * selection to set afterwards, and no edit when there is nothing valid to replace.
 */
#include <gtest/gtest.h>

#include <QString>

#include "text/SearchEngine.h"

namespace {

using Ranges = QList<TextRange>;

struct FindCase {
    const char *name;
    QString text;
    QString needle;
    bool caseSensitive;
    Ranges expected;
};

// Texts are built from escapes so the file itself holds no composing sequences.
const QString ePrecomposed = QStringLiteral("\u00E9");
// Two units, the letter and a combining acute accent, where the precomposed form is one. This is
// why expected lengths differ between the two spellings of the same letter.
const QString eDecomposed = QStringLiteral("e\u0301");

class FindAllTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindAllTest, FindsExactlyTheExpectedRanges)
{
    const FindCase &c = GetParam();
    EXPECT_EQ(SearchEngine::findAll(c.text, c.needle, c.caseSensitive), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindAllTest,
    testing::Values(
        FindCase{"empty needle", "abc", "", false, {}}, FindCase{"empty text", "", "a", false, {}},
        FindCase{"ignoring case", "aAa", "A", false, {{0, 1}, {1, 1}, {2, 1}}},
        FindCase{"exact case", "aAa", "A", true, {{1, 1}}},
        FindCase{"no overlap, step past each match", "aaaa", "aa", false, {{0, 2}, {2, 2}}},
        FindCase{"odd run leaves the tail", "aaa", "aa", true, {{0, 2}}},
        FindCase{"needle longer than text", "ab", "abc", false, {}},
        FindCase{"precomposed needle finds decomposed text",
                 "caf" + eDecomposed + "!",
                 "caf" + ePrecomposed,
                 true,
                 {{0, 5}}},
        FindCase{"decomposed needle finds precomposed text", "x" + ePrecomposed + "y", eDecomposed, true, {{1, 1}}},
        FindCase{"both spellings in one text", ePrecomposed + " " + eDecomposed, ePrecomposed, false, {{0, 1}, {2, 2}}},
        FindCase{
            "base letter is not found inside a composed one", ePrecomposed + eDecomposed + "e", "e", false, {{3, 1}}},
        FindCase{"match may not end before a combining mark", "abe\u0301", "abe", true, {}},
        FindCase{"non-ASCII letters ignore case",
                 QStringLiteral("\u00C9t\u00E9"),
                 QStringLiteral("\u00C9"),
                 false,
                 {{0, 1}, {2, 1}}},
        FindCase{"upper decomposed finds lower precomposed", ePrecomposed, QStringLiteral("E\u0301"), false, {{0, 1}}},
        FindCase{"case-sensitive keeps accents apart from case",
                 QStringLiteral("\u00C9\u00E9"),
                 QStringLiteral("\u00E9"),
                 true,
                 {{1, 1}}},
        FindCase{"not diacritic-insensitive", "resume", QStringLiteral("r\u00E9sum\u00E9"), false, {}},
        FindCase{"full folding: sharp s finds ss",
                 QStringLiteral("Stra\u00DFe strasse"),
                 "STRASSE",
                 false,
                 {{0, 6}, {7, 7}}},
        FindCase{"marks in either order",
                 QStringLiteral("q\u0323\u0307 q\u0307\u0323"),
                 QStringLiteral("q\u0307\u0323"),
                 true,
                 {{0, 3}, {4, 3}}},
        FindCase{"letters outside the BMP",
                 QStringLiteral("a\U0001D400b\U0001D400"),
                 QStringLiteral("\U0001D400"),
                 true,
                 {{1, 2}, {4, 2}}},
        FindCase{"Kelvin sign is a K", QStringLiteral("\u212A k"), "k", false, {{0, 1}, {2, 1}}},
        FindCase{"line feeds are plain", "a\nb\na", "\na", true, {{3, 2}}}),
    [](const testing::TestParamInfo<FindCase> &info) { return "case" + std::to_string(info.index); });

TEST(SearchEngineTest, LargePlainTextMatchesIndexOfLoop)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("line %1 Needle needle NEEDLE\n").arg(i);
    text += eDecomposed; // one spot that needs the normaliser, far from the matches
    const Ranges matches = SearchEngine::findAll(text, QStringLiteral("needle"), false);
    Ranges expected;
    // Stepping by 6, the needle's length, keeps the plain loop from reporting overlapping matches,
    // the same rule findAll follows.
    for (qsizetype at = text.indexOf(u"needle", 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(u"needle", at + 6, Qt::CaseInsensitive))
        expected.append({at, 6});
    EXPECT_EQ(matches, expected);
    // Three matches on each of 5000 lines. The fixed count matters because two empty lists would
    // also have compared equal above.
    EXPECT_EQ(matches.size(), 15000);
}

TEST(SearchEngineTest, MatchesAcrossTheScanPiecesOfALongText)
{
    // The text is compared in pieces of 65,536 units; matches and composed letters may straddle them.
    struct Case {
        qsizetype at;
        QString inserted;
        QString needle;
        bool caseSensitive;
        qsizetype length;
    };
    // The first case puts three letters on each side of 65,536; the second splits the e from its
    // accent there; the third ends exactly at that border, two units long for a needle of three;
    // the last has "St" before 131,072 and the rest after it.
    for (const Case &c : {Case{65533, "Needle", "needle", false, 6}, Case{65535, eDecomposed, ePrecomposed, true, 2},
                          Case{65534, ePrecomposed + "x", eDecomposed + "X", false, 2},
                          Case{131070, QStringLiteral("Stra\u00DFe"), "STRASSE", false, 6}}) {
        QString text(200000, QLatin1Char('-'));
        // As many hyphens are taken out as units are put in, so the text stays 200,000 units long
        // and the match starts exactly at c.at.
        text.replace(c.at, c.inserted.size(), c.inserted);
        EXPECT_EQ(SearchEngine::findAll(text, c.needle, c.caseSensitive), (Ranges{{c.at, c.length}})) << c.at;
    }
}

TEST(SearchEngineTest, TextWhereEveryLetterNeedsTheNormaliser)
{
    // Hangul syllables decompose into jamo: every letter is a sequence of its own, across many
    // scan pieces; matches far into the text still map back to the right places.
    const QString syllables = QStringLiteral("\uD55C\uAE00 ");
    QString text;
    for (int i = 0; i < 60000; ++i)
        text += syllables;
    text += QStringLiteral("\uAC00");
    const Ranges matches = SearchEngine::findAll(text, QStringLiteral("\uAE00 \uD55C"), true);
    // The needle runs from the second syllable of one group into the first of the next, which
    // gives one match fewer than there are groups. An assertion is used because first() and last()
    // need a list that is not empty.
    ASSERT_EQ(matches.size(), 59999);
    EXPECT_EQ(matches.first(), (TextRange{1, 3}));
    EXPECT_EQ(matches.last(), (TextRange{1 + 3 * 59998, 3}));
    // A decomposed needle finds the syllable at the very end.
    EXPECT_EQ(SearchEngine::findAll(text, QStringLiteral("\u1100\u1161"), true), (Ranges{{180000, 1}}));
}

TEST(SearchEngineTest, CurrentMatchFollowsTheCaret)
{
    // The current match is the first that does not start before the caret: from 6 that is the one
    // at 9, index 2. With no matches at all the answer is -1.
    const Ranges matches{{2, 1}, {5, 1}, {9, 1}};
    EXPECT_EQ(SearchEngine::currentMatchIndex(matches, 0), 0);
    EXPECT_EQ(SearchEngine::currentMatchIndex(matches, 5), 1); // a match at the caret is current
    EXPECT_EQ(SearchEngine::currentMatchIndex(matches, 6), 2);
    EXPECT_EQ(SearchEngine::currentMatchIndex(matches, 10), 0); // past the last: back to the first
    EXPECT_EQ(SearchEngine::currentMatchIndex({}, 0), -1);
}

TEST(SearchEngineTest, SteppingWrapsAroundBothEnds)
{
    EXPECT_EQ(SearchEngine::nextIndex(2, 3), 0);
    EXPECT_EQ(SearchEngine::nextIndex(0, 3), 1);
    EXPECT_EQ(SearchEngine::previousIndex(0, 3), 2);
    EXPECT_EQ(SearchEngine::previousIndex(-1, 3), 1); // -1 + 3 - 1, as the bar computes it
    // With a count of zero there is no index to step to, and both directions answer -1, as
    // currentMatchIndex does for an empty list.
    EXPECT_EQ(SearchEngine::nextIndex(0, 0), -1);
    EXPECT_EQ(SearchEngine::previousIndex(0, 0), -1);
}

TEST(SearchEngineTest, IsMatchAtAgreesWithTheSearch)
{
    // Positions: the decomposed word takes 0 to 3 with its accent at 3, the precomposed one 5 to
    // 7, and "AB" 9 and 10, for 11 units in total.
    const QString text = "ab" + eDecomposed + " ab" + ePrecomposed + " AB";
    EXPECT_TRUE(SearchEngine::isMatchAt(text, {0, 4}, QStringLiteral("ab\u00E9"), true));
    EXPECT_TRUE(SearchEngine::isMatchAt(text, {5, 3}, "ab" + eDecomposed, true));
    EXPECT_FALSE(SearchEngine::isMatchAt(text, {0, 3}, u"abe", true)); // would split the composed letter
    EXPECT_FALSE(SearchEngine::isMatchAt(text, {9, 2}, u"ab", true));
    EXPECT_TRUE(SearchEngine::isMatchAt(text, {9, 2}, u"ab", false));
    EXPECT_FALSE(SearchEngine::isMatchAt(text, {10, 5}, u"B", false));                   // outside the text
    EXPECT_FALSE(SearchEngine::isMatchAt(text, {3, 1}, QStringLiteral("\u0301"), true)); // inside a sequence
}

TEST(SearchEngineTest, ReplaceOnePutsTheCaretAfterTheReplacement)
{
    // Only the length of the text is passed, enough to see whether the range still fits: 4 + 2
    // lies within 10 but not within 5. The caret goes to 4 + 3 = 7.
    const auto edit = SearchEngine::replaceOne(10, {4, 2}, "xyz");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, (TextRange{4, 2}));
    EXPECT_EQ(edit->replacement, "xyz");
    EXPECT_EQ(edit->selectionAfter, (TextRange{7, 0}));
    EXPECT_FALSE(SearchEngine::replaceOne(5, {4, 2}, "x")); // a stored range the text no longer holds
}

TEST(SearchEngineTest, ReplaceAllIsOneEditOverTheSpan)
{
    const QString text = "x a a a y";
    const Ranges matches = SearchEngine::findAll(text, u"a", true);
    // The matches at 2, 4 and 6 become one edit from 2 to 7 that carries the unchanged spaces
    // along. Each replacement adds one character, so the caret at 8 moves to 11.
    const auto edit = SearchEngine::replaceAll(text, matches, "bb", {8, 0});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, (TextRange{2, 5}));
    EXPECT_EQ(edit->replacement, "bb bb bb");
    QString after = text;
    after.replace(edit->range.location, edit->range.length, edit->replacement);
    EXPECT_EQ(after, "x bb bb bb y");
    EXPECT_EQ(edit->selectionAfter, (TextRange{11, 0})); // the caret before "y" stays before "y"
}

TEST(SearchEngineTest, ReplaceAllKeepsTheSelectionInPlace)
{
    const QString text = "aXbXc";
    const Ranges matches{{1, 1}, {3, 1}};
    struct Case {
        TextRange before;
        TextRange after;
    };
    // Each replaced X adds two characters. The selected b has one X before it and moves from 2 to
    // 4, the caret at the end has two and moves from 5 to 9, and a caret directly before an X
    // stays where it is.
    for (const Case &c : {Case{{0, 0}, {0, 0}}, Case{{2, 1}, {4, 1}}, Case{{5, 0}, {9, 0}}, Case{{0, 5}, {0, 9}},
                          Case{{1, 0}, {1, 0}}}) {
        const auto edit = SearchEngine::replaceAll(text, matches, "YYY", c.before);
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->selectionAfter, c.after) << c.before.location << "+" << c.before.length;
    }
}

TEST(SearchEngineTest, ReplaceAllSkipsRangesTheTextNoLongerHolds)
{
    const QString text = "a a";
    EXPECT_FALSE(SearchEngine::replaceAll(text, {}, "b", {}));
    EXPECT_FALSE(SearchEngine::replaceAll(text, {{5, 1}}, "b", {}));
    // {0, 2} overlaps the range accepted before it and {3, 4} runs past the end, so both are
    // dropped. The ranges {0, 1} and {2, 1} remain and give one edit over the whole text.
    const auto edit = SearchEngine::replaceAll(text, {{0, 1}, {0, 2}, {2, 1}, {3, 4}}, "b", {});
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, (TextRange{0, 3}));
    EXPECT_EQ(edit->replacement, "b b");
}

TEST(SearchEngineTest, ReplacementContainingTheNeedleIsFoundAgain)
{
    const QString text = "a a";
    // The matches are fixed before anything is replaced, so the letters put in are not replaced
    // again; a fresh search of the result then finds all four.
    const auto edit = SearchEngine::replaceAll(text, SearchEngine::findAll(text, u"a", true), "aa", {});
    ASSERT_TRUE(edit);
    QString after = text;
    after.replace(edit->range.location, edit->range.length, edit->replacement);
    EXPECT_EQ(after, "aa aa");
    EXPECT_EQ(SearchEngine::findAll(after, u"a", true), (Ranges{{0, 1}, {1, 1}, {3, 1}, {4, 1}}));
}

} // namespace
