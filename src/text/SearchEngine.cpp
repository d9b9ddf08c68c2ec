#include "text/SearchEngine.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <vector>

#include "text/IcuPattern.h"

namespace {

// A code unit is "plain" when it stands for itself: a whole character that needs no
// decomposition, that nothing before it can compose with, and (for the case-insensitive form)
// whose full case folding is one plain code unit. Runs of plain units compare through the table;
// everything else goes through the normaliser one composing sequence at a time.
constexpr std::uint8_t plainExact = 1;
constexpr std::uint8_t plainFolded = 2;
constexpr std::uint8_t startsSequence = 4; // nothing before it composes with it

struct UnicodeTables {
    const UNormalizer2 *decompose = nullptr; // canonical decomposition
    const UNormalizer2 *compose = nullptr;   // used only for its sequence boundaries
    std::array<std::uint8_t, 0x10000> flags{};
    std::array<char16_t, 0x10000> folded{};

    UnicodeTables()
    {
        UErrorCode status = U_ZERO_ERROR;
        decompose = unorm2_getNFDInstance(&status);
        status = U_ZERO_ERROR;
        compose = unorm2_getNFCInstance(&status);
        for (UChar32 c = 0; c < 0x10000; ++c) {
            folded[c] = char16_t(c);
            if (U16_IS_SURROGATE(c) || !decompose || !compose)
                continue;
            if (!unorm2_hasBoundaryBefore(compose, c))
                continue;
            flags[c] = startsSequence;
            if (!unorm2_isInert(decompose, c))
                continue;
            flags[c] |= plainExact;
            const UChar in[1] = {UChar(c)};
            UChar out[4];
            UErrorCode foldStatus = U_ZERO_ERROR;
            const int32_t length = u_strFoldCase(out, 4, in, 1, U_FOLD_CASE_DEFAULT, &foldStatus);
            if (U_SUCCESS(foldStatus) && length == 1 && !U16_IS_SURROGATE(out[0]) &&
                unorm2_isInert(decompose, out[0]) && unorm2_hasBoundaryBefore(compose, out[0])) {
                flags[c] |= plainFolded;
                folded[c] = char16_t(out[0]);
            }
        }
    }

    static const UnicodeTables &shared()
    {
        static const UnicodeTables tables;
        return tables;
    }

    // Whether a composing sequence starts with the code point at `position`.
    bool isBoundary(QStringView text, qsizetype position) const
    {
        if (position <= 0 || position >= text.size())
            return true;
        const char16_t unit = text[position].unicode();
        if (!U16_IS_SURROGATE(unit))
            return flags[unit] & startsSequence;
        if (U16_IS_TRAIL(unit) && U16_IS_LEAD(text[position - 1].unicode()))
            return false;
        UChar32 c = unit;
        if (U16_IS_LEAD(unit) && position + 1 < text.size() && U16_IS_TRAIL(text[position + 1].unicode()))
            c = U16_GET_SUPPLEMENTARY(unit, text[position + 1].unicode());
        return !compose || unorm2_hasBoundaryBefore(compose, c);
    }
};

// The comparison form of a piece of text: its decomposition, after full case folding when the
// search ignores case. The scratch buffers are reused between calls.
class FormMaker {
public:
    FormMaker(const UnicodeTables &tables, bool fold) : m_tables(tables), m_fold(fold) {}

    // Appends the form of `length` units at `source` to `out`.
    void append(const char16_t *source, qsizetype length, std::vector<char16_t> &out)
    {
        const auto *in = reinterpret_cast<const UChar *>(source);
        if (!m_tables.decompose) {
            out.insert(out.end(), source, source + length);
            return;
        }
        run(Step::decompose, in, int32_t(length), m_first);
        if (m_fold) {
            run(Step::fold, m_first.data(), int32_t(m_first.size()), m_second);
            run(Step::decompose, m_second.data(), int32_t(m_second.size()), m_first);
        }
        out.insert(out.end(), m_first.begin(), m_first.end());
    }

private:
    enum class Step { decompose, fold };

    void run(Step step, const UChar *in, int32_t inLength, std::vector<UChar> &into)
    {
        // A decomposition is rarely more than three times as long; a longer one is retried.
        std::size_t capacity = std::size_t(inLength) * 3 + 8;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (into.size() < capacity)
                into.resize(capacity);
            capacity = into.size();
            UErrorCode status = U_ZERO_ERROR;
            const int32_t produced =
                step == Step::decompose
                    ? unorm2_normalize(m_tables.decompose, in, inLength, into.data(), int32_t(capacity), &status)
                    : u_strFoldCase(into.data(), int32_t(capacity), in, inLength, U_FOLD_CASE_DEFAULT, &status);
            if (U_SUCCESS(status)) {
                into.resize(std::size_t(produced));
                return;
            }
            if (status != U_BUFFER_OVERFLOW_ERROR)
                break;
            capacity = std::size_t(produced) + 8;
        }
        into.assign(in, in + inLength); // compare the text as it is rather than lose it
    }

    const UnicodeTables &m_tables;
    const bool m_fold;
    std::vector<UChar> m_first;
    std::vector<UChar> m_second;
};

// One composing sequence of the text whose comparison form is not a copy of its units.
struct Sequence {
    qsizetype textStart;
    qsizetype formStart;
    qsizetype textLength;
    qsizetype formLength;
};

// Turns a text into its comparison form piece by piece, remembering where the form is not one
// unit per unit, so that positions in the form map back to the text.
class ComparisonText {
public:
    ComparisonText(QStringView text, bool fold)
        : m_tables(UnicodeTables::shared()), m_text(text), m_units(reinterpret_cast<const char16_t *>(text.data())),
          m_plain(fold ? plainFolded : plainExact), m_fold(fold), m_maker(m_tables, fold)
    {
    }

    // The first position at or after `position` where the text can be cut: a plain unit, which
    // nothing before it composes with and which nothing after it takes along; or the end.
    qsizetype cutAtOrAfter(qsizetype position) const
    {
        while (position < m_text.size() && !(m_tables.flags[m_units[position]] & m_plain))
            ++position;
        return std::min(position, m_text.size());
    }

    // Appends the form of text[from, to) to `out`, whose first unit is form position `formBase`.
    // `from` and `to` are cuts.
    void append(qsizetype from, qsizetype to, std::vector<char16_t> &out, qsizetype formBase)
    {
        qsizetype i = from;
        while (i < to) {
            qsizetype runEnd = i;
            while (runEnd < to && (m_tables.flags[m_units[runEnd]] & m_plain))
                ++runEnd;
            const std::size_t at = out.size();
            out.resize(at + std::size_t(runEnd - i));
            char16_t *o = out.data() + at;
            if (m_fold) {
                for (qsizetype k = i; k < runEnd; ++k)
                    *o++ = m_tables.folded[m_units[k]];
            } else {
                std::copy(m_units + i, m_units + runEnd, o);
            }
            i = runEnd;
            if (i >= to)
                break;

            // The sequences that need the normaliser, up to the next plain unit. A mark that
            // combines with the plain unit before it takes that unit along.
            qsizetype sequenceStart = i;
            if (i > from && !m_tables.isBoundary(m_text, i)) {
                sequenceStart = i - 1;
                out.pop_back();
            }
            auto close = [&](qsizetype end) {
                const qsizetype formStart = formBase + qsizetype(out.size());
                appendSequence(sequenceStart, end - sequenceStart, out);
                m_sequences.push_back(
                    {sequenceStart, formStart, end - sequenceStart, formBase + qsizetype(out.size()) - formStart});
                sequenceStart = end;
            };
            qsizetype k = i;
            bool first = true;
            while (k < to && !(m_tables.flags[m_units[k]] & m_plain)) {
                if (!first && m_tables.isBoundary(m_text, k))
                    close(k);
                first = false;
                k += (U16_IS_LEAD(m_units[k]) && k + 1 < to && U16_IS_TRAIL(m_units[k + 1])) ? 2 : 1;
            }
            close(k);
            i = k;
        }
    }

    // The text position of form position `position`, or -1 inside a composing sequence.
    qsizetype textPosition(qsizetype position) const
    {
        auto after = std::upper_bound(m_sequences.begin(), m_sequences.end(), position,
                                      [](qsizetype p, const Sequence &s) { return p < s.formStart; });
        if (after == m_sequences.begin())
            return position;
        const Sequence &s = *(after - 1);
        if (position == s.formStart)
            return s.textStart;
        if (position < s.formStart + s.formLength)
            return -1;
        return s.textStart + s.textLength + (position - s.formStart - s.formLength);
    }

    bool isOneToOne() const { return m_sequences.empty(); }

    // Forgets the sequences that end before form position `position`, which no later lookup
    // reaches, but the last of them, which anchors the positions after it. So a long text of
    // letters that all need the normaliser (Hangul, say) costs memory for one piece only.
    void forgetBefore(qsizetype position)
    {
        auto firstKept = std::partition_point(m_sequences.begin(), m_sequences.end(), [position](const Sequence &s) {
            return s.formStart + s.formLength <= position;
        });
        if (firstKept - m_sequences.begin() > 1)
            m_sequences.erase(m_sequences.begin(), firstKept - 1);
    }

private:
    void appendSequence(qsizetype start, qsizetype length, std::vector<char16_t> &out)
    {
        // Most sequences are one accented letter, met again and again: remember their forms.
        if (length == 1) {
            const char16_t unit = m_units[start];
            if (m_singleForms.empty())
                m_singleForms.assign(0x10000, 0);
            std::uint32_t &entry = m_singleForms[unit];
            if (entry == 0) {
                const std::size_t offset = m_singlePool.size();
                m_maker.append(m_units + start, 1, m_singlePool);
                const std::size_t formLength = m_singlePool.size() - offset;
                if (formLength > 0 && formLength < 256 && offset < (1u << 23))
                    entry = std::uint32_t(offset << 8 | formLength);
                else
                    m_singlePool.resize(offset);
            }
            if (entry != 0) {
                const auto pool = m_singlePool.begin() + std::ptrdiff_t(entry >> 8);
                out.insert(out.end(), pool, pool + std::ptrdiff_t(entry & 0xff));
                return;
            }
        }
        m_maker.append(m_units + start, length, out);
    }

    const UnicodeTables &m_tables;
    QStringView m_text;
    const char16_t *m_units;
    std::uint8_t m_plain;
    bool m_fold;
    FormMaker m_maker;
    std::vector<Sequence> m_sequences;        // ascending
    std::vector<std::uint32_t> m_singleForms; // per code unit: pool offset << 8 | length, or 0
    std::vector<char16_t> m_singlePool;
};

std::vector<char16_t> needleForm(QStringView needle, bool fold)
{
    FormMaker maker(UnicodeTables::shared(), fold);
    std::vector<char16_t> form;
    maker.append(reinterpret_cast<const char16_t *>(needle.data()), needle.size(), form);
    return form;
}

} // namespace

namespace SearchEngine {

QList<TextRange> findAll(QStringView text, QStringView needle, bool caseSensitive)
{
    QList<TextRange> matches;
    if (needle.isEmpty() || text.isEmpty())
        return matches;
    const bool fold = !caseSensitive;
    const std::vector<char16_t> key = needleForm(needle, fold);
    if (key.empty())
        return matches;
    const QStringView keyView(key.data(), qsizetype(key.size()));
    const qsizetype keyLength = keyView.size();

    // The form is made and searched a piece at a time, so it stays in the cache; a piece keeps
    // the tail of the one before, where a match may begin.
    constexpr qsizetype pieceLength = 1 << 16;
    ComparisonText comparison(text, fold);
    std::vector<char16_t> piece;
    piece.reserve(std::size_t(pieceLength + keyLength) * 2);
    qsizetype formBase = 0; // form position of piece[0]
    qsizetype consumed = 0; // text made into form so far
    qsizetype from = 0;     // form position where the scan goes on
    while (true) {
        const qsizetype cut = comparison.cutAtOrAfter(std::min(text.size(), consumed + pieceLength));
        comparison.append(consumed, cut, piece, formBase);
        consumed = cut;
        const QStringView view(piece.data(), qsizetype(piece.size()));
        while (from - formBase <= view.size()) {
            const qsizetype found = view.indexOf(keyView, from - formBase, Qt::CaseSensitive);
            if (found < 0)
                break;
            const qsizetype formStart = formBase + found;
            const qsizetype formEnd = formStart + keyLength;
            if (comparison.isOneToOne()) {
                matches.append({formStart, keyLength});
                from = formEnd;
                continue;
            }
            const qsizetype start = comparison.textPosition(formStart);
            const qsizetype end = start < 0 ? -1 : comparison.textPosition(formEnd);
            if (start >= 0 && end > start) {
                matches.append({start, end - start});
                from = formEnd;
            } else {
                from = formStart + 1;
            }
        }
        if (consumed >= text.size())
            break;
        const qsizetype keepFrom =
            std::min(formBase + view.size(), std::max(from, formBase + view.size() - keyLength + 1));
        piece.erase(piece.begin(), piece.begin() + std::ptrdiff_t(keepFrom - formBase));
        formBase = keepFrom;
        from = std::max(from, keepFrom);
        comparison.forgetBefore(keepFrom);
    }
    return matches;
}

bool isMatchAt(QStringView text, TextRange range, QStringView needle, bool caseSensitive)
{
    if (range.length <= 0 || !liesInside(range, text.size()))
        return false;
    const UnicodeTables &tables = UnicodeTables::shared();
    if (!tables.isBoundary(text, range.location))
        return false;
    // Take along the marks that may follow, so that a match ending before one is refused here
    // exactly as in a search of the whole text.
    qsizetype end = range.end();
    while (end < text.size() && !tables.isBoundary(text, end))
        ++end;
    const QList<TextRange> found = findAll(text.mid(range.location, end - range.location), needle, caseSensitive);
    return !found.isEmpty() && found.first() == TextRange{0, range.length};
}

qsizetype currentMatchIndex(const QList<TextRange> &matches, qsizetype selectionStart)
{
    if (matches.isEmpty())
        return -1;
    auto it = std::lower_bound(matches.begin(), matches.end(), selectionStart,
                               [](const TextRange &match, qsizetype position) { return match.location < position; });
    return it == matches.end() ? 0 : qsizetype(it - matches.begin());
}

qsizetype nextIndex(qsizetype current, qsizetype count)
{
    if (count <= 0)
        return -1;
    return ((current + 1) % count + count) % count;
}

qsizetype previousIndex(qsizetype current, qsizetype count)
{
    if (count <= 0)
        return -1;
    return ((current + count - 1) % count + count) % count;
}

bool liesInside(TextRange range, qsizetype textLength)
{
    return range.location >= 0 && range.length >= 0 && range.location <= textLength &&
           range.length <= textLength - range.location;
}

std::optional<TextEdit> replaceOne(qsizetype textLength, TextRange match, const QString &replacement)
{
    if (!liesInside(match, textLength))
        return std::nullopt;
    return TextEdit{match, replacement, TextRange{match.location + replacement.size(), 0}};
}

namespace {

// The edit of replaceAll, with the replacement of each kept match asked for by its index in
// `matches`.
std::optional<TextEdit> replaceEach(QStringView text, const QList<TextRange> &matches,
                                    const std::function<QString(qsizetype)> &replacementOf, TextRange selection)
{
    QList<TextRange> kept;
    QList<QString> replacements;
    kept.reserve(matches.size());
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const TextRange &match = matches[i];
        if (!liesInside(match, text.size()))
            continue;
        if (!kept.isEmpty() &&
            (match.location < kept.last().end() || (match.length == 0 && match.location == kept.last().location)))
            continue;
        kept.append(match);
        replacements.append(replacementOf(i));
    }
    if (kept.isEmpty())
        return std::nullopt;

    const TextRange span{kept.first().location, kept.last().end() - kept.first().location};
    QString spanText;
    qsizetype grown = 0;
    for (qsizetype i = 0; i < kept.size(); ++i)
        grown += replacements[i].size() - kept[i].length;
    spanText.reserve(std::max<qsizetype>(0, span.length + grown) + 16);
    qsizetype cursor = span.location;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        spanText.append(text.mid(cursor, kept[i].location - cursor));
        spanText.append(replacements[i]);
        cursor = kept[i].end();
    }

    // Where a position of the old text lands in the new one.
    auto mapped = [&](qsizetype position) {
        qsizetype shift = 0;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const TextRange &match = kept[i];
            if (match.location >= position)
                break;
            if (position < match.end())
                return match.location + shift + replacements[i].size();
            shift += replacements[i].size() - match.length;
        }
        return position + shift;
    };
    const qsizetype start = mapped(selection.location);
    const qsizetype end = std::max(start, mapped(selection.end()));
    return TextEdit{span, spanText, TextRange{start, end - start}};
}

// Word boundaries of one text, by ICU's rules with every dictionary it has.
class WordBoundaries {
public:
    explicit WordBoundaries(QStringView text)
    {
        UErrorCode status = U_ZERO_ERROR;
        if (text.size() > std::numeric_limits<int32_t>::max())
            return;
        m_iterator =
            ubrk_open(UBRK_WORD, "", reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
        if (U_FAILURE(status)) {
            if (m_iterator)
                ubrk_close(m_iterator);
            m_iterator = nullptr;
        }
    }
    ~WordBoundaries()
    {
        if (m_iterator)
            ubrk_close(m_iterator);
    }
    WordBoundaries(const WordBoundaries &) = delete;
    WordBoundaries &operator=(const WordBoundaries &) = delete;

    bool isWhole(TextRange range)
    {
        if (!m_iterator || range.length <= 0)
            return false;
        return ubrk_isBoundary(m_iterator, int32_t(range.location)) &&
               ubrk_isBoundary(m_iterator, int32_t(range.end()));
    }

private:
    UBreakIterator *m_iterator = nullptr;
};

unsigned regexFlags(SearchOptions options)
{
    return UREGEX_MULTILINE | (options.caseSensitive ? 0u : unsigned(UREGEX_CASE_INSENSITIVE));
}

SearchResult invalid(const IcuPattern &pattern)
{
    SearchResult result;
    result.problem = SearchProblem::invalidPattern;
    result.patternError = pattern.errorCode();
    result.errorOffset = pattern.errorOffset();
    return result;
}

// Every match of a regular expression, whole words only when asked: a match that is not a whole
// word lets the scan go on one character after its start, so a whole word behind it is found.
SearchResult regexSearch(QStringView text, const IcuPattern &pattern, bool wholeWords)
{
    if (!pattern.isValid())
        return invalid(pattern);
    SearchResult result;
    IcuPattern::Scan scan(pattern, text, regexTimeLimit);
    std::optional<WordBoundaries> words;
    if (wholeWords)
        words.emplace(text);
    qsizetype restartAt = -1;
    while (const std::optional<TextRange> match = scan.next(restartAt)) {
        restartAt = -1;
        if (words && !words->isWhole(*match)) {
            // Not a whole word: look again from the next character, so that a word which starts
            // inside this match is still found. (An accepted match ends before this one starts,
            // so what is found next never overlaps it.)
            qsizetype again = match->location + 1;
            if (again < text.size() && text[again].isLowSurrogate())
                ++again;
            if (again > text.size())
                break;
            restartAt = again;
            continue;
        }
        result.matches.append(*match);
    }
    if (scan.timedOut()) {
        result.matches.clear();
        result.problem = SearchProblem::tooSlow;
    }
    return result;
}

} // namespace

std::optional<TextEdit> replaceAll(QStringView text, const QList<TextRange> &matches, const QString &replacement,
                                   TextRange selection)
{
    return replaceEach(
        text, matches, [&](qsizetype) { return replacement; }, selection);
}

PatternMistake patternMistake(int patternError)
{
    switch (UErrorCode(patternError)) {
    case U_REGEX_MISMATCHED_PAREN:
        return PatternMistake::unmatchedParenthesis;
    case U_REGEX_MISSING_CLOSE_BRACKET:
    case U_REGEX_INVALID_RANGE:
    case U_REGEX_SET_CONTAINS_STRING:
        return PatternMistake::badSet;
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
    case U_REGEX_PROPERTY_SYNTAX:
        return PatternMistake::badEscape;
    case U_REGEX_RULE_SYNTAX:
    case U_REGEX_BAD_INTERVAL:
    case U_REGEX_MAX_LT_MIN:
    case U_REGEX_NUMBER_TOO_BIG:
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return PatternMistake::badRepetition;
    default:
        return PatternMistake::other;
    }
}

SearchResult search(QStringView text, QStringView needle, SearchOptions options)
{
    if (needle.isEmpty())
        return {};
    if (options.regularExpression) {
        const IcuPattern pattern(needle, regexFlags(options));
        return regexSearch(text, pattern, options.wholeWords);
    }
    SearchResult result;
    result.matches = findAll(text, needle, options.caseSensitive);
    if (options.wholeWords && !result.matches.isEmpty()) {
        WordBoundaries words(text);
        result.matches.removeIf([&](const TextRange &match) { return !words.isWhole(match); });
    }
    return result;
}

bool isWholeWord(QStringView text, TextRange range)
{
    if (!liesInside(range, text.size()))
        return false;
    WordBoundaries words(text);
    return words.isWhole(range);
}

bool isMatchAt(QStringView text, TextRange range, QStringView needle, SearchOptions options)
{
    if (!liesInside(range, text.size()))
        return false;
    if (options.wholeWords && !isWholeWord(text, range))
        return false;
    if (!options.regularExpression)
        return isMatchAt(text, range, needle, options.caseSensitive);
    const IcuPattern pattern(needle, regexFlags(options));
    if (!pattern.isValid())
        return false;
    IcuPattern::Scan scan(pattern, text, regexTimeLimit);
    const std::optional<TextRange> found = scan.next(range.location);
    return found && *found == range;
}

std::optional<QString> expandReplacement(QStringView replacement, QStringView text,
                                         const std::vector<TextRange> &groups)
{
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        const bool hasNext = i + 1 < replacement.size();
        if (c == u'$' && hasNext && replacement[i + 1].isDigit() && replacement[i + 1].unicode() < 0x80) {
            const std::size_t group = std::size_t(replacement[i + 1].unicode() - u'0');
            if (group >= groups.size())
                return std::nullopt;
            const TextRange range = groups[group];
            if (range.location >= 0 && liesInside(range, text.size()))
                out.append(text.mid(range.location, range.length));
            ++i;
        } else if (c == u'\\' && hasNext) {
            const QChar escaped = replacement[i + 1];
            if (escaped == u'n')
                out.append(u'\n');
            else if (escaped == u't')
                out.append(u'\t');
            else if (escaped == u'\\' || escaped == u'$')
                out.append(escaped);
            else
                out.append(replacement.mid(i, 2)); // not an escape: both stay as typed
            ++i;
        } else {
            out.append(c);
        }
    }
    return out;
}

ReplaceResult replaceOne(QStringView text, TextRange match, QStringView needle, SearchOptions options,
                         const QString &replacement)
{
    if (!liesInside(match, text.size()))
        return {};
    if (!options.regularExpression) {
        if (!isMatchAt(text, match, needle, options))
            return {};
        return {replaceOne(text.size(), match, replacement), SearchProblem::none};
    }
    const IcuPattern pattern(needle, regexFlags(options));
    if (!pattern.isValid())
        return {std::nullopt, SearchProblem::invalidPattern};
    if (options.wholeWords && !isWholeWord(text, match))
        return {};
    IcuPattern::Scan scan(pattern, text, regexTimeLimit);
    const std::optional<TextRange> found = scan.next(match.location);
    if (scan.timedOut())
        return {std::nullopt, SearchProblem::tooSlow};
    if (!found || *found != match)
        return {};
    const std::optional<QString> expanded = expandReplacement(replacement, text, scan.groups());
    if (!expanded)
        return {std::nullopt, SearchProblem::missingGroup};
    return {replaceOne(text.size(), match, *expanded), SearchProblem::none};
}

ReplaceResult replaceAll(QStringView text, QStringView needle, SearchOptions options, const QString &replacement,
                         TextRange selection)
{
    if (!options.regularExpression) {
        const SearchResult found = search(text, needle, options);
        return {replaceAll(text, found.matches, replacement, selection), SearchProblem::none};
    }
    const IcuPattern pattern(needle, regexFlags(options));
    const SearchResult found = regexSearch(text, pattern, options.wholeWords);
    if (found.problem != SearchProblem::none)
        return {std::nullopt, found.problem};
    if (found.matches.isEmpty())
        return {};
    // Each match's groups, from a scan that starts at it: the same match, since the search found
    // it there.
    QList<QString> replacements;
    replacements.reserve(found.matches.size());
    IcuPattern::Scan scan(pattern, text, 0);
    for (const TextRange &match : found.matches) {
        const std::optional<TextRange> again = scan.next(match.location);
        if (!again || *again != match)
            return {}; // cannot happen for the same text; replace nothing rather than guess
        std::optional<QString> expanded = expandReplacement(replacement, text, scan.groups());
        if (!expanded)
            return {std::nullopt, SearchProblem::missingGroup};
        replacements.append(std::move(*expanded));
    }
    return {replaceEach(
                text, found.matches, [&](qsizetype i) { return replacements[i]; }, selection),
            SearchProblem::none};
}

} // namespace SearchEngine
