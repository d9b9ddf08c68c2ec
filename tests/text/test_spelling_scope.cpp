/*
 * Checks which words of a text are offered to the spelling check and which language a text is
 * guessed to be. For the first, a helper turns the ranges found into one string joined by "|", so
 * that a table row can state its whole expected result as a literal. Most Markdown rules are rows
 * of that table, while plain text mode and reading line by line with a carried state have tests of
 * their own. The language guess has a second table run against every known language, and a last
 * test that narrows the candidates.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "text/LanguageGuess.h"
#include "text/SpellingScope.h"

namespace {

// The words a text offers to the check, joined by "|".
QString checked(const QString &text, bool markdown = true)
{
    QStringList found;
    // Each range counts UTF-16 units from the start of `text`, so it must be cut from that same
    // string.
    for (const TextRange &word : SpellingScope::words(text, markdown))
        found.append(text.mid(word.location, word.length));
    // The order of the words counts too, since the joined strings are compared whole. A text with
    // no words gives an empty string, which is what rows with u"" expect.
    return found.join(u'|');
}

struct ScopeCase {
    const char *name;
    // Null-terminated UTF-16, turned into a QString only in the test body, so a row holds nothing
    // but pointers to literals.
    const char16_t *text;
    const char16_t *words;
};

class SpellingScopeTable : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(SpellingScopeTable, ChecksProseOnly)
{
    const ScopeCase &c = GetParam();
    // Rows run with the default `markdown = true`. The name is printed on failure, because the
    // generated test name only carries the row's index.
    EXPECT_EQ(checked(QString::fromUtf16(c.text)), QString::fromUtf16(c.words)) << c.name;
}

// Some rows rest on two rules at once. In "double backtick span" the lone backtick does not close
// the span, so "teh" stays code, and "a" and "b" drop out as single letters, which leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Markdown, SpellingScopeTable,
    ::testing::Values(ScopeCase{"prose", u"A quick brwn fox.", u"quick|brwn|fox"},
                      ScopeCase{"apostrophes keep a word whole", u"don't stop", u"don't|stop"},
                      ScopeCase{"code span", u"see `recieve()` here", u"see|here"},
                      ScopeCase{"double backtick span", u"a ``x ` teh`` b", u""},
                      ScopeCase{"unclosed backtick is prose", u"a `teh word", u"teh|word"},
                      ScopeCase{"fenced code", u"before\n```cpp\nint recieve;\n```\nafter", u"before|after"},
                      ScopeCase{"tilde fence closes only with tildes", u"~~~\nteh\n```\nwrod\n~~~\nfine", u"fine"},
                      ScopeCase{"unclosed fence runs to the end", u"ok\n```\nteh\nwrod", u"ok"},
                      ScopeCase{"indented code after a blank line", u"para\n\n    int teh;\n    wrod\n\nback",
                                u"para|back"},
                      ScopeCase{"indented line continuing a paragraph", u"para\n    more text", u"para|more|text"},
                      ScopeCase{"indented text inside a list", u"- item\n\n    still item", u"item|still|item"},
                      ScopeCase{"front matter", u"---\ntitle: Teh\ntags: [wrod]\n---\nBody", u"Body"},
                      ScopeCase{"a rule later is not front matter", u"Top\n---\nBelow", u"Top|Below"},
                      ScopeCase{"web address", u"go to https://exmaple.com/pathh?q=teh now", u"go|to|now"},
                      ScopeCase{"www address", u"see www.exmaple.org today", u"see|today"},
                      ScopeCase{"mail address", u"write to jhon@exmaple.com soon", u"write|to|soon"},
                      ScopeCase{"autolink", u"at <https://exmaple.com> ok", u"at|ok"},
                      ScopeCase{"html tag", u"<span class=\"wrod\">text</span>", u"text"},
                      ScopeCase{"link target", u"[the sitte](http://exmaple.com/pagge) end", u"the|sitte|end"},
                      ScopeCase{"relative link target", u"[docs](docs/instalation.md)", u"docs"},
                      ScopeCase{"image target", u"![a logo](img/logoo.png)", u"logo"},
                      ScopeCase{"reference definition", u"[ref]: https://exmaple.com \"Titel\"", u""},
                      ScopeCase{"words with digits", u"abc123 version2 3rd plain", u"plain"},
                      ScopeCase{"identifiers with underscores", u"call my_funtion now", u"call|now"},
                      ScopeCase{"underscore emphasis", u"_emphasis_ here", u"emphasis|here"},
                      ScopeCase{"single letters", u"a b c word", u"word"},
                      ScopeCase{"heading and emphasis marks", u"## Titel with **bold**", u"Titel|with|bold"},
                      ScopeCase{"Japanese skipped", u"日本語のテキスト and words", u"and|words"},
                      ScopeCase{"Chinese inside Latin prose", u"word 中文 word", u"word|word"},
                      ScopeCase{"Korean skipped", u"한국어 텍스트 ok", u"ok"},
                      ScopeCase{"accented letters", u"café naïve Straße", u"café|naïve|Straße"}));

TEST(SpellingScope, PlainTextChecksCodeLikeMarkdownButNotAddresses)
{
    // With Markdown off, the fence, the backticks and the four-space indent lose their meaning, so
    // all three words are offered.
    EXPECT_EQ(checked(u"```\nteh `wrod`\n    indented"_qs, false), u"teh|wrod|indented"_qs);
    EXPECT_EQ(checked(u"see https://exmaple.com now"_qs, false), u"see|now"_qs);
}

TEST(SpellingScope, LineByLineMatchesTheWholeText)
{
    // What a window finds line by line, carrying the state down, is what the whole text gives.
    const QString text = u"---\na: b\n---\nOne\n```\ncode\n```\n\n    indented\n\nTwo `x` three"_qs;
    // A fresh state stands for the top of the text, the only place where "---" opens front matter.
    SpellingScope::LineState state;
    QStringList found;
    for (const QString &line : text.split(u'\n')) {
        // The words are read with the state in which the line is entered. Advancing it first would
        // judge the line by the state meant for the one below.
        for (const TextRange &word : SpellingScope::lineWords(line, state, true))
            found.append(line.mid(word.location, word.length));
        state = SpellingScope::stateAfter(line, state, true);
    }
    EXPECT_EQ(found.join(u'|'), checked(text));
    // The literal catches a mistake that both ways of reading would share.
    EXPECT_EQ(found.join(u'|'), u"One|Two|three"_qs);
}

struct GuessCase {
    const char *name;
    const char16_t *text;
    // A language code, or empty where no language should be chosen.
    const char *expected;
};

class LanguageGuessTable : public ::testing::TestWithParam<GuessCase> {};

TEST_P(LanguageGuessTable, TellsTheLanguage)
{
    const GuessCase &c = GetParam();
    // All known languages compete here, so a row also shows that none of the others wins.
    EXPECT_EQ(LanguageGuess::guess(QString::fromUtf16(c.text), LanguageGuess::knownLanguages()),
              QString::fromLatin1(c.expected))
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LanguageGuessTable,
    ::testing::Values(
        GuessCase{"English", u"The report is ready and the team will send it to you with the notes.", "en"},
        GuessCase{"German", u"Der Bericht ist fertig und das Team schickt ihn mit den Notizen, die auch wichtig sind.",
                  "de"},
        GuessCase{"French", u"Le rapport est prêt et les notes sont dans le dossier pour vous et pour nous.", "fr"},
        GuessCase{"Spanish", u"El informe está listo y los datos son para el equipo con las notas del mes.", "es"},
        GuessCase{"too little to tell", u"Hello world", ""},
        GuessCase{"Japanese is none of them", u"これは日本語の文章です。", ""}));

TEST(LanguageGuess, ChoosesOnlyAmongTheCandidates)
{
    const QString german = u"Der Bericht ist fertig und das Team schickt ihn mit den Notizen."_qs;
    EXPECT_EQ(LanguageGuess::guess(german, {u"de"_qs, u"en"_qs}), u"de"_qs);
    // Without "de" on offer the answer is empty rather than the nearest of the remaining
    // candidates.
    EXPECT_EQ(LanguageGuess::guess(german, {u"en"_qs, u"fr"_qs}), QString());
}

} // namespace
