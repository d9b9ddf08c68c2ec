/*
 * Finds the words of a text that a spelling check can judge, leaving out code, addresses, link
 * targets and scripts such as Han or Hangul. The text is walked line by line: lineWords gets the
 * state left by the lines above, then stateAfter works out the state for the next line. Both read
 * the Markdown structure through the same helpers, so a change to the tests in one must be matched
 * in the other. Within a line, the exclusion passes mark code units in one flag vector, and ICU's
 * word segments that touch a mark are dropped. Between calls only a word iterator per thread is
 * kept.
 */
#include "text/SpellingScope.h"

#include <algorithm>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace SpellingScope {
namespace {

using Block = LineState::Block;

// Columns and characters differ once a tab is involved: columns decide the block structure,
// characters say where to cut the line.
struct Indent {
    int columns = 0;
    qsizetype characters = 0;
};

// A tab advances to the next multiple of four, so a space and then a tab give 1 + 3 = 4 columns
// but 2 characters.
Indent indentOf(QStringView line)
{
    Indent indent;
    for (QChar c : line) {
        if (c == u' ')
            ++indent.columns;
        else if (c == u'\t')
            indent.columns += 4 - indent.columns % 4;
        else
            break;
        ++indent.characters;
    }
    return indent;
}

// An empty line is blank too, and so is a lone carriage return, which stays on the line because
// words splits at line feeds only.
bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// A line of three or more backticks or tildes, indented by at most three spaces.
bool opensFence(QStringView line, char16_t *character, std::uint8_t *length)
{
    // The outputs are written only on success; stateAfter relies on this, since it passes the
    // fields of the state it is building.
    const Indent indent = indentOf(line);
    if (indent.columns > 3)
        return false;
    const QStringView rest = line.mid(indent.characters);
    if (rest.isEmpty() || (rest[0] != u'`' && rest[0] != u'~'))
        return false;
    const char16_t c = rest[0].unicode();
    qsizetype run = 0;
    while (run < rest.size() && rest[run] == c)
        ++run;
    if (run < 3)
        return false;
    // A backtick fence's information string holds no backtick (else it is a code span).
    if (c == u'`' && rest.mid(run).contains(u'`'))
        return false;
    *character = c;
    *length = std::uint8_t(std::min<qsizetype>(run, 255));
    // The stored length is capped to fit its byte: a run of 256 would wrap to 0, and a blank line
    // would then close the fence.
    return true;
}

// The closing run may be longer than the opening one but carries no information string: after
// three backticks, four close the fence, while three followed by "cpp" do not.
bool closesFence(QStringView line, char16_t character, std::uint8_t length)
{
    const Indent indent = indentOf(line);
    if (indent.columns > 3)
        return false;
    const QStringView rest = line.mid(indent.characters);
    qsizetype run = 0;
    while (run < rest.size() && rest[run] == character)
        ++run;
    return run >= length && isBlank(rest.mid(run));
}

// Three dots can only close front matter, never open it.
bool isFrontMatterMarker(QStringView line, bool closing)
{
    const QStringView trimmed = line.trimmed();
    return trimmed == u"---" || (closing && trimmed == u"...");
}

// "- ", "* ", "+ ", "1. ", "1) " (or the marker alone).
bool isListItem(QStringView rest)
{
    if (rest.isEmpty())
        return false;
    qsizetype i = 0;
    if (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') {
        i = 1;
    } else {
        // At most nine digits are read, so with a tenth the next character is no "." or ")" and
        // the line is not an item.
        while (i < rest.size() && i < 9 && rest[i] >= u'0' && rest[i] <= u'9')
            ++i;
        if (i == 0 || i >= rest.size() || (rest[i] != u'.' && rest[i] != u')'))
            return false;
        ++i;
    }
    // The marker must be followed by a blank or the line's end, which keeps "1.5" and "---" from
    // counting as items.
    return i == rest.size() || rest[i] == u' ' || rest[i] == u'\t';
}

// "[label]: target": a link reference definition, nothing of it prose.
bool isReferenceDefinition(QStringView line)
{
    const Indent indent = indentOf(line);
    if (indent.columns > 3)
        return false;
    const QStringView rest = line.mid(indent.characters);
    if (!rest.startsWith(u'['))
        return false;
    const qsizetype close = rest.indexOf(u"]:");
    // The label needs at least one character: "[a]:" has its "]:" at 2 and passes, "[]:" has it at
    // 1 and does not.
    return close > 1;
}

// Needs a blank line above and no open list, because an indented line is otherwise the
// continuation of a paragraph or of a list item.
bool isIndentedCodeStart(QStringView line, const LineState &above)
{
    return above.block == Block::prose && above.previousBlank && !above.inList && !isBlank(line) &&
           indentOf(line).columns >= 4;
}

// Marks the half-open span from `from` up to `to`, clamped to the line; marking a unit twice does
// no harm, so the passes may overlap.
void exclude(std::vector<bool> &excluded, qsizetype from, qsizetype to)
{
    from = std::max<qsizetype>(from, 0);
    to = std::min<qsizetype>(to, qsizetype(excluded.size()));
    for (qsizetype i = from; i < to; ++i)
        excluded[size_t(i)] = true;
}

bool endsAddress(QChar c)
{
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'`';
}

// Web addresses ("scheme://…", "www.…") and mail addresses, wherever they stand.
void excludeAddresses(QStringView line, std::vector<bool> &excluded)
{
    auto extendRight = [&](qsizetype from) {
        qsizetype end = from;
        while (end < line.size() && !endsAddress(line[end]))
            ++end;
        return end;
    };
    for (qsizetype at = line.indexOf(u"://"); at > 0; at = line.indexOf(u"://", at + 3)) {
        qsizetype start = at;
        while (start > 0 && (line[start - 1].isLetterOrNumber() || line[start - 1] == u'+' || line[start - 1] == u'.' ||
                             line[start - 1] == u'-'))
            --start;
        if (start < at)
            exclude(excluded, start, extendRight(at));
    }
    for (qsizetype at = line.indexOf(u"www.", 0, Qt::CaseInsensitive); at >= 0;
         at = line.indexOf(u"www.", at + 4, Qt::CaseInsensitive)) {
        if (at == 0 || !line[at - 1].isLetterOrNumber())
            exclude(excluded, at, extendRight(at));
    }
    for (qsizetype at = line.indexOf(u'@'); at >= 0; at = line.indexOf(u'@', at + 1)) {
        if (at == 0 || at + 1 >= line.size() || !line[at - 1].isLetterOrNumber() || !line[at + 1].isLetterOrNumber())
            continue;
        qsizetype start = at;
        while (start > 0 && !endsAddress(line[start - 1]) && line[start - 1] != u'(' && line[start - 1] != u'[')
            --start;
        exclude(excluded, start, extendRight(at));
    }
}

// Code spans, HTML tags and autolinks, and the targets of links and images.
void excludeMarkdownInline(QStringView line, std::vector<bool> &excluded)
{
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = line[i];
        if (c == u'`') {
            qsizetype run = 0;
            while (i + run < size && line[i + run] == u'`')
                ++run;
            // The span closes at the next run of exactly as many backticks.
            qsizetype close = -1;
            // Runs of another length are stepped over whole. With two backticks around "a`b", the
            // single one at 3 is passed and the pair at 5 closes, so 0 to 6 are marked.
            for (qsizetype j = i + run; j < size;) {
                if (line[j] != u'`') {
                    ++j;
                    continue;
                }
                qsizetype other = 0;
                while (j + other < size && line[j + other] == u'`')
                    ++other;
                if (other == run) {
                    close = j;
                    break;
                }
                j += other;
            }
            // Without a closer the backticks are plain text; the whole run is skipped so that its
            // tail is not tried as a shorter opener.
            if (close < 0) {
                i += run;
                continue;
            }
            exclude(excluded, i, close + run);
            i = close + run;
            continue;
        }
        if (c == u'<' && i + 1 < size &&
            (line[i + 1].isLetter() || line[i + 1] == u'/' || line[i + 1] == u'!' || line[i + 1] == u'?')) {
            const qsizetype close = line.indexOf(u'>', i + 1);
            const qsizetype reopen = line.indexOf(u'<', i + 1);
            // A second "<" before the ">" means the first one opens no tag; it is passed as text
            // and the second gets its own turn.
            if (close > i && (reopen < 0 || reopen > close)) {
                exclude(excluded, i, close + 1);
                i = close + 1;
                continue;
            }
        }
        // Only the part in parentheses is marked, so the link's label is still checked. Depth lets
        // a target hold parentheses: in "[a](b(c)d)" the marks run from 3 to 9.
        if (c == u']' && i + 1 < size && line[i + 1] == u'(') {
            int depth = 0;
            qsizetype j = i + 1;
            for (; j < size; ++j) {
                if (line[j] == u'(')
                    ++depth;
                else if (line[j] == u')' && --depth == 0)
                    break;
            }
            // An unclosed target leaves j at the line's end: the rest of the line is marked and
            // the scan stops.
            exclude(excluded, i + 1, std::min(j + 1, size));
            i = j + 1;
            continue;
        }
        ++i;
    }
}

bool isCjk(char32_t c)
{
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(UChar32(c), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
        return true;
    default:
        return false;
    }
}

// Whether a word segment is one a word list can judge.
bool isCheckable(QStringView word)
{
    if (word.size() < 2)
        return false;
    bool letters = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char32_t c = word[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < word.size() && word[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(word[i], word[i + 1]), ++i;
        // One such character rejects the whole segment, so "x86", "snake_case" and "example.com"
        // are not reported; an apostrophe is no obstacle to "don't".
        if (u_isdigit(UChar32(c)) || c == u'_' || c == u'.' || isCjk(c))
            return false;
        letters |= bool(u_isalpha(UChar32(c)));
    }
    return letters;
}

// ICU allocates the iterator, so it has to be released by ubrk_close rather than by delete.
struct BreakIteratorCloser {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

UBreakIterator *wordIterator()
{
    // Opening one loads the rules; each thread keeps its own and only gives it new text.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        // This runs once per thread. A failed open is remembered as null, and lineWords then finds
        // no words on that thread.
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return iterator.get();
}

} // namespace

LineState stateAfter(QStringView line, const LineState &above, bool markdown)
{
    LineState state = above;
    state.firstLine = false;
    if (!markdown)
        return state;
    switch (above.block) {
    case Block::fence:
        if (closesFence(line, above.fenceCharacter, above.fenceLength)) {
            state.block = Block::prose;
            // A closed block counts as a blank line, so an indented line directly below it can
            // start a code block.
            state.previousBlank = true;
        }
        return state;
    case Block::frontMatter:
        if (isFrontMatterMarker(line, true)) {
            state.block = Block::prose;
            state.previousBlank = true;
        }
        return state;
    case Block::indentedCode:
        if (isBlank(line) || indentOf(line).columns >= 4)
            return state;
        // A line indented less than four columns leaves the code and is itself judged as prose by
        // the tests below.
        state.block = Block::prose;
        break;
    case Block::prose:
        break;
    }
    if (above.firstLine && isFrontMatterMarker(line, false)) {
        state.block = Block::frontMatter;
        return state;
    }
    // A blank line leaves inList alone, so an indented paragraph after it still belongs to the
    // list and is not taken for code.
    if (isBlank(line)) {
        state.previousBlank = true;
        return state;
    }
    if (opensFence(line, &state.fenceCharacter, &state.fenceLength)) {
        state.block = Block::fence;
        state.previousBlank = false;
        return state;
    }
    if (isIndentedCodeStart(line, above)) {
        state.block = Block::indentedCode;
        state.previousBlank = false;
        return state;
    }
    const Indent indent = indentOf(line);
    // After "- a" and a blank line, "    b" stays prose; if an unindented paragraph and another
    // blank line come between, inList is cleared and "    b" is code.
    if (isListItem(line.mid(indent.characters)))
        state.inList = true;
    else if (indent.columns < 2 && above.previousBlank)
        state.inList = false; // a paragraph after a blank line ends the list
    state.previousBlank = false;
    return state;
}

std::vector<TextRange> lineWords(QStringView line, const LineState &above, bool markdown)
{
    if (markdown) {
        // The line that closes the block is skipped here too, since `above` still describes the
        // open block.
        if (above.block == Block::fence || above.block == Block::frontMatter)
            return {};
        if (above.block == Block::indentedCode && (isBlank(line) || indentOf(line).columns >= 4))
            return {};
        char16_t fence = 0;
        std::uint8_t fenceLength = 0;
        if (opensFence(line, &fence, &fenceLength) || isIndentedCodeStart(line, above) ||
            (above.firstLine && isFrontMatterMarker(line, false)) || isReferenceDefinition(line))
            return {};
    }
    UBreakIterator *iterator = wordIterator();
    if (!iterator || line.isEmpty())
        return {};
    // One flag per UTF-16 code unit, the unit of ICU's offsets, so segment bounds index it
    // directly.
    std::vector<bool> excluded(size_t(line.size()), false);
    if (markdown)
        excludeMarkdownInline(line, excluded);
    excludeAddresses(line, excluded);

    std::vector<TextRange> found;
    UErrorCode status = U_ZERO_ERROR;
    // ICU does not copy the text: the iterator points into `line` and must be given new text
    // before it is used again.
    ubrk_setText(iterator, reinterpret_cast<const UChar *>(line.utf16()), int32_t(line.size()), &status);
    if (U_FAILURE(status))
        return {};
    int32_t start = ubrk_first(iterator);
    for (int32_t end = ubrk_next(iterator); end != UBRK_DONE; start = end, end = ubrk_next(iterator)) {
        if (ubrk_getRuleStatus(iterator) < UBRK_WORD_LETTER || ubrk_getRuleStatus(iterator) >= UBRK_WORD_KANA)
            continue; // spaces, punctuation, numbers, Japanese and Chinese
        qsizetype from = start;
        qsizetype to = end;
        // Emphasis with underscores ("_word_") is not part of the word.
        while (from < to && line[from] == u'_')
            ++from;
        while (to > from && line[to - 1] == u'_')
            --to;
        // One marked unit drops the whole word, so no fragment of an address or tag is reported.
        if (std::any_of(excluded.begin() + from, excluded.begin() + to, [](bool e) { return e; }))
            continue;
        if (!isCheckable(line.mid(from, to - from)))
            continue;
        found.push_back({from, to - from});
    }
    return found;
}

std::vector<TextRange> words(QStringView text, bool markdown)
{
    std::vector<TextRange> found;
    LineState state;
    qsizetype lineStart = 0;
    // The bound is inclusive so that the empty line after a final line feed is visited; lineStart
    // then passes the size and the loop ends.
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = text.mid(lineStart, lineEnd - lineStart);
        for (const TextRange &word : lineWords(line, state, markdown))
            found.push_back({lineStart + word.location, word.length});
        // Must follow lineWords, which needs the state from above this line: updated first, an
        // opening fence would look like the inside of its own block.
        state = stateAfter(line, state, markdown);
        lineStart = lineEnd + 1;
    }
    return found;
}

} // namespace SpellingScope
