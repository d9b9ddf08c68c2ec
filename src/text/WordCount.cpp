#include "text/WordCount.h"

#include <algorithm>
#include <limits>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace {

// Whether a piece of text may end at `position`: a line break, or a space after which nothing
// joins words (a piece that ends there splits no word, nor a Japanese phrase that ICU's
// dictionary reads as a whole: such text has no spaces).
bool isPieceEnd(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const char16_t unit = text[position - 1].unicode();
    return unit == u'\n' || unit == u'\r' || unit == u' ' || unit == u'\t';
}

// The words of one piece of at most int32 units.
qsizetype countPiece(UBreakIterator *words, QStringView piece)
{
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(words, reinterpret_cast<const UChar *>(piece.utf16()), int32_t(piece.size()), &status);
    if (U_FAILURE(status))
        return 0;
    qsizetype count = 0;
    ubrk_first(words);
    while (ubrk_next(words) != UBRK_DONE) {
        // The status of the rule that ended the segment just passed: words of letters, numbers,
        // kana or ideographs are at or above UBRK_WORD_NONE_LIMIT; spaces and marks below it.
        if (ubrk_getRuleStatus(words) >= UBRK_WORD_NONE_LIMIT)
            ++count;
    }
    return count;
}

struct BreakIterator {
    UBreakIterator *words = nullptr;
    BreakIterator()
    {
        UErrorCode status = U_ZERO_ERROR;
        // The root locale's rules with every dictionary ICU has: the language of the text does
        // not change where its words end.
        words = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
        if (U_FAILURE(status))
            words = nullptr;
    }
    ~BreakIterator()
    {
        if (words)
            ubrk_close(words);
    }
    BreakIterator(const BreakIterator &) = delete;
    BreakIterator &operator=(const BreakIterator &) = delete;
};

// Counts `text` a piece at a time; -1 when `cancelled` turns true between two pieces.
qsizetype countInPieces(QStringView text, const std::atomic<bool> *cancelled)
{
    BreakIterator iterator;
    if (!iterator.words)
        return 0;
    // Large enough that the pieces cost nothing, small enough that a cancel is heard within a
    // millisecond or two.
    constexpr qsizetype pieceLength = 1 << 16;
    qsizetype count = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return -1;
        qsizetype end = std::min(text.size(), from + pieceLength);
        // Look ahead for a place where no word goes on; a text without one in a long stretch
        // is cut where it stands (at most one word is then counted twice in a megabyte).
        const qsizetype limit = std::min(text.size(), end + pieceLength);
        qsizetype cut = end;
        while (cut < limit && !isPieceEnd(text, cut))
            ++cut;
        if (cut < limit || limit == text.size())
            end = cut;
        if (end < text.size() && U16_IS_LEAD(text[end - 1].unicode()))
            ++end; // never split a surrogate pair
        count += countPiece(iterator.words, text.mid(from, end - from));
        from = end;
    }
    return count;
}

} // namespace

namespace WordCount {

qsizetype countWords(QStringView text)
{
    return countInPieces(text, nullptr);
}

qsizetype countWords(QStringView text, const std::atomic<bool> &cancelled)
{
    return countInPieces(text, &cancelled);
}

qsizetype countWordsIn(QStringView text, TextRange range)
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, text.size());
    const qsizetype end =
        std::clamp<qsizetype>(range.location + std::max<qsizetype>(range.length, 0), start, text.size());
    if (start == end)
        return 0;
    return countInPieces(text.mid(start, end - start), nullptr);
}

} // namespace WordCount
