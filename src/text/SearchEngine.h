#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

#include "text/TextRange.h"

// The find bar's plain-text search, as pure functions of the text.
//
// Two texts compare equal when their canonical decompositions (with full case folding, when the
// search ignores case) are equal, so a precomposed "é" finds a decomposed "e" + U+0301 and the
// other way round, and a match may be longer or shorter than the needle. A match never starts
// or ends inside a character sequence that composes: "e" does not find the base of "é", in
// either spelling. Matches are found left to right, never overlap, and the scan resumes right
// after each match.
//
// Most texts are made of characters that need no normalisation; those are compared through a
// table, and only the rare spots that need it go through the normaliser.
namespace SearchEngine {

// Every match of `needle` in `text`, in ascending order. An empty needle finds nothing.
QList<TextRange> findAll(QStringView text, QStringView needle, bool caseSensitive);

// Whether `range` of `text` is exactly a match that findAll could report at that place.
bool isMatchAt(QStringView text, TextRange range, QStringView needle, bool caseSensitive);

// The current match after a search: the first match at or after `selectionStart`, else the first
// one; -1 when there are none.
qsizetype currentMatchIndex(const QList<TextRange> &matches, qsizetype selectionStart);

// Stepping with wrap-around; -1 when `count` is 0.
qsizetype nextIndex(qsizetype current, qsizetype count);
qsizetype previousIndex(qsizetype current, qsizetype count);

// A stored match that still lies inside a text of `textLength` code units.
bool liesInside(TextRange range, qsizetype textLength);

// Replacing one match, literally; the caret lands after the inserted text, so the search that
// follows makes the next match current. Nothing when the range lies outside the text.
std::optional<TextEdit> replaceOne(qsizetype textLength, TextRange match, const QString &replacement);

// Replacing every match as one edit over the span from the first match's start to the last one's
// end. Ranges outside the text, out of order or overlapping an earlier one are skipped. The
// selection keeps its place in the surrounding text (a selection end inside a match moves to the
// end of that match's replacement). Nothing when no match remains.
std::optional<TextEdit> replaceAll(QStringView text, const QList<TextRange> &matches, const QString &replacement,
                                   TextRange selection);

// ---- The find bar's options beyond the case: whole words and regular expressions.
//
// Whole words: a match counts only where it starts and ends on a word boundary as ICU's word
// break rules place them, so accented words stay whole and Japanese or Chinese words end where
// ICU's dictionaries end them. Regular expressions: ICU's syntax over the UTF-16 text, "^" and
// "$" at every line, "." not across a line break; a search that runs longer than ICU's match time
// limit allows (a pattern that backtracks without end) stops and says so.
struct SearchOptions {
    bool caseSensitive = false;
    bool wholeWords = false;
    bool regularExpression = false;
    bool operator==(const SearchOptions &) const = default;
};

// Why a search or a replacement could not be made, beyond finding no match.
enum class SearchProblem {
    none,
    invalidPattern, // the regular expression does not compile (patternError says why)
    tooSlow,        // the search ran into the time limit
    missingGroup,   // the replacement names a group ($n) that the pattern does not have
};

// ICU's match time limit for one search, in its units of ten thousand match steps (on a desktop
// machine about a second of matching in all): common patterns over 20 MB of text need a few
// hundred of them; a pattern that backtracks without end reaches the limit and stops.
constexpr int regexTimeLimit = 10000;

struct SearchResult {
    QList<TextRange> matches; // empty when there is a problem
    SearchProblem problem = SearchProblem::none;
    int patternError = 0;       // ICU's error code, for an invalid pattern
    qsizetype errorOffset = -1; // where in the pattern, when ICU says
};

// What kind of mistake an ICU error code of an invalid pattern stands for.
enum class PatternMistake { unmatchedParenthesis, badSet, badEscape, badRepetition, other };
PatternMistake patternMistake(int patternError);

// Every match of `needle` with the options. Without a regular expression or whole words this is
// findAll.
SearchResult search(QStringView text, QStringView needle, SearchOptions options);

// Whether `range` of `text` is a match that search() could report at that place.
bool isMatchAt(QStringView text, TextRange range, QStringView needle, SearchOptions options);

// Whether `range` starts and ends on word boundaries of `text`.
bool isWholeWord(QStringView text, TextRange range);

// The text a regular expression's replacement makes for one match: "$0" to "$9" are the match
// and its groups (a group that took no part is empty), "\n" a line feed, "\t" a tab, "\\" and
// "\$" a backslash and a dollar sign; everything else stands for itself. Nothing when it names a
// group beyond `groups` (group 0 is the whole match).
std::optional<QString> expandReplacement(QStringView replacement, QStringView text,
                                         const std::vector<TextRange> &groups);

// A replacement decided with the options: the edit, or why there is none (no edit and no problem:
// the match is no longer there, or nothing matches).
struct ReplaceResult {
    std::optional<TextEdit> edit;
    SearchProblem problem = SearchProblem::none;
};

// Replacing `match`, which must still be a match of the text; a regular expression's replacement
// is expanded from the match's groups, any other replacement is taken literally.
ReplaceResult replaceOne(QStringView text, TextRange match, QStringView needle, SearchOptions options,
                         const QString &replacement);

// Replacing every match of the text as it is, as one edit (see replaceAll above).
ReplaceResult replaceAll(QStringView text, QStringView needle, SearchOptions options, const QString &replacement,
                         TextRange selection);

} // namespace SearchEngine
