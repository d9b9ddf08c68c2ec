// Whole words and regular expressions: the matches, the replacements with groups and escapes, an
// invalid pattern and a pattern that backtracks without end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <unicode/utypes.h>

#include "text/SearchEngine.h"

namespace {

using Ranges = QList<TextRange>;
using SearchEngine::SearchOptions;
using SearchEngine::SearchProblem;

constexpr SearchOptions words{false, true, false};
constexpr SearchOptions regex{false, false, true};
constexpr SearchOptions regexCase{true, false, true};
constexpr SearchOptions regexWords{false, true, true};

struct FindCase {
    const char16_t *text;
    const char16_t *needle;
    SearchOptions options;
    Ranges matches;
};

class SearchOptionsTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(SearchOptionsTest, FindsWhatTheOptionsAskFor)
{
    const FindCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    const SearchEngine::SearchResult result = SearchEngine::search(text, QString::fromUtf16(c.needle), c.options);
    EXPECT_EQ(result.problem, SearchProblem::none);
    EXPECT_EQ(result.matches, c.matches) << text.toStdString() << " / " << QString::fromUtf16(c.needle).toStdString();
    for (const TextRange &match : result.matches)
        EXPECT_TRUE(SearchEngine::isMatchAt(text, match, QString::fromUtf16(c.needle), c.options)) << match.location;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, SearchOptionsTest,
    ::testing::Values(
        // Whole words: "cat's" is one word, so its "cat" is not whole; "concat" holds no whole "cat".
        FindCase{u"cat concat cat's Cat", u"cat", words, {{0, 3}, {17, 3}}},
        // An accented word stays whole, in either spelling of its accent.
        FindCase{u"café cafe\u0301 caf", u"caf", words, {{11, 3}}},
        FindCase{u"Straße Straßenbahn", u"straße", words, {{0, 6}}},
        // Japanese words end where ICU's dictionary ends them (私/は/東京/に/住ん/で/い/ます).
        FindCase{u"私は東京に住んでいます", u"東京", words, {{2, 2}}},
        FindCase{u"私は東京に住んでいます", u"京", words, {}},
        // Regular expressions: ICU's syntax, case folded unless asked, "^" at every line.
        FindCase{u"a1 b22 c333", u"\\d+", regex, {{1, 1}, {4, 2}, {8, 3}}},
        FindCase{u"Foo foo FOO", u"foo", regex, {{0, 3}, {4, 3}, {8, 3}}},
        FindCase{u"Foo foo FOO", u"foo", regexCase, {{4, 3}}},
        FindCase{u"one\ntwo\nthree", u"^t\\w+", regex, {{4, 3}, {8, 5}}},
        FindCase{u"ab\ncd", u"b.c", regex, {}}, // "." stops at a line break
        FindCase{u"ab\ncd", u"b\\nc", regex, {{1, 3}}},
        // Both: a match that is not a whole word lets the scan look again inside it.
        FindCase{u"cat at atom", u"at\\w*", regexWords, {{4, 2}, {7, 4}}},
        FindCase{u"xfoo foo", u"\\w*foo", regexWords, {{0, 4}, {5, 3}}},
        // A plain search keeps its own rules under the new entry point.
        FindCase{u"aaaa", u"aa", SearchOptions{}, {{0, 2}, {2, 2}}}));

struct ReplaceCase {
    const char16_t *text;
    const char16_t *needle;
    SearchOptions options;
    const char16_t *replacement;
    const char16_t *after;
};

class ReplaceOptionsTest : public ::testing::TestWithParam<ReplaceCase> {};

QString applied(const QString &text, const TextEdit &edit)
{
    QString after = text;
    after.replace(edit.range.location, edit.range.length, edit.replacement);
    return after;
}

TEST_P(ReplaceOptionsTest, ReplaceAllExpandsGroupsAndEscapes)
{
    const ReplaceCase &c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    const SearchEngine::ReplaceResult result =
        SearchEngine::replaceAll(text, QString::fromUtf16(c.needle), c.options, QString::fromUtf16(c.replacement), {});
    ASSERT_EQ(result.problem, SearchProblem::none);
    ASSERT_TRUE(result.edit);
    EXPECT_EQ(applied(text, *result.edit), QString::fromUtf16(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Replacements, ReplaceOptionsTest,
    ::testing::Values(ReplaceCase{u"John Smith, Ada Lovelace", u"(\\w+) (\\w+)", regex, u"$2 $1",
                                  u"Smith John, Lovelace Ada"},
                      ReplaceCase{u"a=1;b=2", u"(\\w)=(\\d)", regex, u"[$0]", u"[a=1];[b=2]"},
                      ReplaceCase{u"one, two, three", u",\\s*", regex, u"\\n", u"one\ntwo\nthree"},
                      ReplaceCase{u"k v", u"(\\w) (\\w)", regex, u"$1\\t$2", u"k\tv"},
                      ReplaceCase{u"cost 5", u"(\\d)", regex, u"\\$$1.00 \\\\", u"cost $5.00 \\"},
                      // A group that took no part is empty; "$" before no digit and an unknown escape stay.
                      ReplaceCase{u"ab b", u"(a)?b", regex, u"<$1>", u"<a> <>"},
                      ReplaceCase{u"x", u"x", regex, u"$ \\d", u"$ \\d"},
                      // Every line gets a prefix: empty matches are replaced too.
                      ReplaceCase{u"one\ntwo", u"^", regex, u"> ", u"> one\n> two"},
                      // Whole words only, and a plain search's replacement is taken literally.
                      ReplaceCase{u"cat concat cat", u"cat", words, u"dog", u"dog concat dog"},
                      ReplaceCase{u"a.b", u".", SearchOptions{true, false, false}, u"$0\\n", u"a$0\\nb"}));

TEST(SearchOptionsTest, ReplaceOneExpandsTheGroupsOfThatMatch)
{
    const QString text = "2026-01-04 and 1999-12-31";
    const QString needle = "(\\d+)-(\\d+)-(\\d+)";
    const SearchEngine::ReplaceResult second =
        SearchEngine::replaceOne(text, {15, 10}, needle, regex, QStringLiteral("$3.$2.$1"));
    ASSERT_TRUE(second.edit);
    EXPECT_EQ(applied(text, *second.edit), "2026-01-04 and 31.12.1999");
    EXPECT_EQ(second.edit->selectionAfter, (TextRange{25, 0}));
    // A range that is no match (any more) is not replaced.
    EXPECT_FALSE(SearchEngine::replaceOne(text, {14, 10}, needle, regex, "x").edit);
    EXPECT_FALSE(SearchEngine::replaceOne(text, {1, 3}, u"cat", words, "x").edit);
}

TEST(SearchOptionsTest, AGroupThePatternDoesNotHaveChangesNothing)
{
    const QString text = "ab ab";
    const SearchEngine::ReplaceResult all = SearchEngine::replaceAll(text, u"(a)b", regex, "$2", {});
    EXPECT_EQ(all.problem, SearchProblem::missingGroup);
    EXPECT_FALSE(all.edit);
    EXPECT_EQ(SearchEngine::replaceOne(text, {0, 2}, u"(a)b", regex, "$1$5").problem, SearchProblem::missingGroup);
}

TEST(SearchOptionsTest, AnInvalidPatternSaysWhyAndFindsNothing)
{
    struct Case {
        const char16_t *pattern;
        UErrorCode error;
    };
    for (const Case &c : {Case{u"(abc", U_REGEX_MISMATCHED_PAREN}, Case{u"[abc", U_REGEX_MISSING_CLOSE_BRACKET},
                          Case{u"a{2,1}", U_REGEX_MAX_LT_MIN}, Case{u"*a", U_REGEX_RULE_SYNTAX},
                          Case{u"\\p{Nope}", U_REGEX_PROPERTY_SYNTAX}}) {
        const QString pattern = QString::fromUtf16(c.pattern);
        const SearchEngine::SearchResult result = SearchEngine::search(u"abc (abc) a", pattern, regex);
        EXPECT_EQ(result.problem, SearchProblem::invalidPattern) << pattern.toStdString();
        EXPECT_EQ(result.patternError, int(c.error))
            << pattern.toStdString() << ": " << u_errorName(UErrorCode(result.patternError));
        EXPECT_TRUE(result.matches.isEmpty());
        const SearchEngine::ReplaceResult replaced = SearchEngine::replaceAll(u"abc", pattern, regex, "x", {});
        EXPECT_EQ(replaced.problem, SearchProblem::invalidPattern);
        EXPECT_FALSE(replaced.edit);
    }
    // As a plain needle the same text is searched for literally.
    EXPECT_EQ(SearchEngine::search(u"abc (abc) a", u"(abc", SearchOptions{}).matches, (Ranges{{4, 4}}));
}

TEST(SearchOptionsTest, APatternThatBacktracksWithoutEndIsStoppedAndSaysSo)
{
    // Unbounded, this takes minutes; the time limit stops it within about a second.
    const QString text = QString(40, u'a') + u'!';
    QElapsedTimer timer;
    timer.start();
    const SearchEngine::SearchResult result = SearchEngine::search(text, u"(a+)+b", regex);
    EXPECT_EQ(result.problem, SearchProblem::tooSlow);
    EXPECT_TRUE(result.matches.isEmpty());
    EXPECT_EQ(SearchEngine::replaceAll(text, u"(a+)+b", regex, "x", {}).problem, SearchProblem::tooSlow);
    // No check on the time itself: the test only shows that the search came back.
    std::printf("the runaway pattern stopped after %lld ms\n", static_cast<long long>(timer.elapsed()));
}

} // namespace
