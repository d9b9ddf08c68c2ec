/*
 * Turns the line breaks of a text into line feeds, from CR LF and CR or from U+2029, changing
 * nothing when none occurs.
 */
#include "text/TextLines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString TextLines::withLineFeeds(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    // Pairs go first: with lone CRs replaced before them, "a\r\nb" would become "a\n\nb", two
    // breaks for one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString TextLines::paragraphSeparatorsToLineFeeds(QString text)
{
    constexpr char16_t separator = 0x2029;
    const qsizetype first = text.indexOf(QChar(separator));
    if (first < 0)
        return text;
    char16_t *data = reinterpret_cast<char16_t *>(text.data()); // detaches a shared text
    const qsizetype size = text.size();
    qsizetype i = first;
#if defined(__SSE2__)
    const __m128i from = _mm_set1_epi16(short(separator));
    const __m128i to = _mm_set1_epi16(short(u'\n'));
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i found = _mm_cmpeq_epi16(units, from);
        if (_mm_movemask_epi8(found))
            _mm_storeu_si128(reinterpret_cast<__m128i *>(data + i),
                             _mm_or_si128(_mm_and_si128(found, to), _mm_andnot_si128(found, units)));
    }
#endif
    // Finishes the fewer than eight units left over, or everything from `first` on without SSE2.
    for (; i < size; ++i)
        if (data[i] == separator)
            data[i] = u'\n';
    return text;
}
