#include "editor/SearchEngine.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <vector>

namespace {

// A code unit is "plain" when it stands for itself: a whole character that needs no
// decomposition, that nothing before it can compose with, and (for the case-insensitive form)
// whose full case folding is one plain code unit. Runs of plain units compare through the table;
// everything else goes through the normaliser one composing sequence at a time.
constexpr std::uint8_t plainExact = 1;
constexpr std::uint8_t plainFolded = 2;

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
            if (U16_IS_SURROGATE(c))
                continue;
            if (!decompose || !compose || !unorm2_isInert(decompose, c) || !unorm2_hasBoundaryBefore(compose, c))
                continue;
            flags[c] = plainExact;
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
        if (flags[unit] & plainExact)
            return true;
        if (U16_IS_TRAIL(unit) && U16_IS_LEAD(text[position - 1].unicode()))
            return false;
        UChar32 c = unit;
        if (U16_IS_LEAD(unit) && position + 1 < text.size() && U16_IS_TRAIL(text[position + 1].unicode()))
            c = U16_GET_SUPPLEMENTARY(unit, text[position + 1].unicode());
        return !compose || unorm2_hasBoundaryBefore(compose, c);
    }
};

// The comparison form of a piece of text: its decomposition, after full case folding when the
// search ignores case. Appends to `out`; `scratch` is reused between calls.
void appendComparisonForm(const UnicodeTables &tables, const char16_t *source, qsizetype length, bool fold,
                          std::vector<char16_t> &out, std::vector<UChar> &scratch)
{
    auto run = [&](auto &&step, const UChar *in, int32_t inLength, std::vector<UChar> &into) {
        // The decomposition of n units is at most 18n + a little (the worst case in Unicode);
        // the first try almost always fits.
        std::size_t capacity = std::size_t(inLength) * 3 + 8;
        for (int attempt = 0; attempt < 3; ++attempt) {
            into.resize(capacity);
            UErrorCode status = U_ZERO_ERROR;
            const int32_t produced = step(into.data(), int32_t(capacity), in, inLength, &status);
            if (U_SUCCESS(status)) {
                into.resize(std::size_t(produced));
                return true;
            }
            if (status != U_BUFFER_OVERFLOW_ERROR)
                break;
            capacity = std::size_t(produced) + 8;
        }
        into.assign(in, in + inLength); // keep the text as it is rather than lose it
        return false;
    };
    auto decompose = [&](UChar *dest, int32_t capacity, const UChar *in, int32_t inLength, UErrorCode *status) {
        return unorm2_normalize(tables.decompose, in, inLength, dest, capacity, status);
    };
    auto caseFold = [&](UChar *dest, int32_t capacity, const UChar *in, int32_t inLength, UErrorCode *status) {
        return u_strFoldCase(dest, capacity, in, inLength, U_FOLD_CASE_DEFAULT, status);
    };

    const auto *in = reinterpret_cast<const UChar *>(source);
    if (!tables.decompose) {
        out.insert(out.end(), source, source + length);
        return;
    }
    std::vector<UChar> first;
    run(decompose, in, int32_t(length), first);
    if (fold) {
        std::vector<UChar> second;
        run(caseFold, first.data(), int32_t(first.size()), second);
        run(decompose, second.data(), int32_t(second.size()), scratch);
    } else {
        scratch.swap(first);
    }
    out.insert(out.end(), scratch.begin(), scratch.end());
}

// One composing sequence of the text whose comparison form is not a copy of its units.
struct Sequence {
    qsizetype textStart;
    qsizetype formStart;
    qsizetype textLength;
    qsizetype formLength;
};

// The comparison form of a whole text, with the places where it is not one unit per unit.
struct ComparisonText {
    std::vector<char16_t> form;
    std::vector<Sequence> sequences; // ascending
    QStringView view;                // the form, or the text itself when that is its own form

    // The text position of form position `position`, or -1 inside a composing sequence.
    qsizetype textPosition(qsizetype position) const
    {
        auto after = std::upper_bound(sequences.begin(), sequences.end(), position,
                                      [](qsizetype p, const Sequence &s) { return p < s.formStart; });
        if (after == sequences.begin())
            return position;
        const Sequence &s = *(after - 1);
        if (position == s.formStart)
            return s.textStart;
        if (position < s.formStart + s.formLength)
            return -1;
        return s.textStart + s.textLength + (position - s.formStart - s.formLength);
    }
};

ComparisonText makeComparisonText(QStringView text, bool fold)
{
    const UnicodeTables &tables = UnicodeTables::shared();
    const std::uint8_t plain = fold ? plainFolded : plainExact;
    const auto *units = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype size = text.size();
    ComparisonText result;

    if (!fold) {
        // Exact searches in text that needs no normalisation run on the text itself.
        qsizetype i = 0;
        while (i < size && (tables.flags[units[i]] & plainExact))
            ++i;
        if (i == size) {
            result.view = text;
            return result;
        }
    }

    std::vector<char16_t> &form = result.form;
    form.reserve(std::size_t(size) + 16);
    std::vector<UChar> scratch;
    qsizetype i = 0;
    while (i < size) {
        // The plain run.
        qsizetype runEnd = i;
        while (runEnd < size && (tables.flags[units[runEnd]] & plain))
            ++runEnd;
        if (fold) {
            for (qsizetype k = i; k < runEnd; ++k)
                form.push_back(tables.folded[units[k]]);
        } else {
            form.insert(form.end(), units + i, units + runEnd);
        }
        i = runEnd;
        if (i >= size)
            break;

        // The sequences that need the normaliser, up to the next plain unit. A mark that
        // combines with the plain unit before it takes that unit along.
        qsizetype sequenceStart = i;
        if (i > 0 && !tables.isBoundary(text, i) && (tables.flags[units[i - 1]] & plain)) {
            sequenceStart = i - 1;
            form.pop_back();
        }
        auto close = [&](qsizetype end) {
            const qsizetype formStart = qsizetype(form.size());
            appendComparisonForm(tables, units + sequenceStart, end - sequenceStart, fold, form, scratch);
            result.sequences.push_back(
                {sequenceStart, formStart, end - sequenceStart, qsizetype(form.size()) - formStart});
            sequenceStart = end;
        };
        qsizetype k = i;
        bool first = true;
        while (k < size && !(tables.flags[units[k]] & plain)) {
            if (!first && tables.isBoundary(text, k))
                close(k);
            first = false;
            k += (U16_IS_LEAD(units[k]) && k + 1 < size && U16_IS_TRAIL(units[k + 1])) ? 2 : 1;
        }
        close(k);
        i = k;
    }
    result.view = QStringView(form.data(), qsizetype(form.size()));
    return result;
}

std::vector<char16_t> needleForm(QStringView needle, bool fold)
{
    const UnicodeTables &tables = UnicodeTables::shared();
    std::vector<char16_t> form;
    std::vector<UChar> scratch;
    appendComparisonForm(tables, reinterpret_cast<const char16_t *>(needle.data()), needle.size(), fold, form, scratch);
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
    const ComparisonText haystack = makeComparisonText(text, fold);
    const bool oneToOne = haystack.sequences.empty();

    qsizetype from = 0;
    while (from <= haystack.view.size()) {
        const qsizetype found = haystack.view.indexOf(keyView, from, Qt::CaseSensitive);
        if (found < 0)
            break;
        const qsizetype formEnd = found + keyView.size();
        if (oneToOne) {
            matches.append({found, keyView.size()});
            from = formEnd;
            continue;
        }
        const qsizetype start = haystack.textPosition(found);
        const qsizetype end = start < 0 ? -1 : haystack.textPosition(formEnd);
        if (start >= 0 && end > start) {
            matches.append({start, end - start});
            from = formEnd;
        } else {
            from = found + 1;
        }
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

std::optional<TextEdit> replaceAll(QStringView text, const QList<TextRange> &matches, const QString &replacement,
                                   TextRange selection)
{
    QList<TextRange> kept;
    kept.reserve(matches.size());
    for (const TextRange &match : matches) {
        if (!liesInside(match, text.size()))
            continue;
        if (!kept.isEmpty() && match.location < kept.last().end())
            continue;
        kept.append(match);
    }
    if (kept.isEmpty())
        return std::nullopt;

    const TextRange span{kept.first().location, kept.last().end() - kept.first().location};
    QString spanText;
    spanText.reserve(span.length + (replacement.size() - 1) * kept.size() + 16);
    qsizetype cursor = span.location;
    for (const TextRange &match : kept) {
        spanText.append(text.mid(cursor, match.location - cursor));
        spanText.append(replacement);
        cursor = match.end();
    }

    // Where a position of the old text lands in the new one.
    auto mapped = [&](qsizetype position) {
        qsizetype shift = 0;
        for (const TextRange &match : kept) {
            if (match.location >= position)
                break;
            if (position < match.end())
                return match.location + shift + replacement.size();
            shift += replacement.size() - match.length;
        }
        return position + shift;
    };
    const qsizetype start = mapped(selection.location);
    const qsizetype end = std::max(start, mapped(selection.end()));
    return TextEdit{span, spanText, TextRange{start, end - start}};
}

} // namespace SearchEngine
