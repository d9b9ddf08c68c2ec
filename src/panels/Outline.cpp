#include "panels/Outline.h"

#include <unicode/uregex.h>

#include "text/TextLines.h"

namespace {

// White space around a line or a title: spaces, tabs, the other space separators, and the
// vertical tab and form feed (which do not end a line in the editor, so can sit inside one).
bool isBlank(QChar c)
{
    return c.isSpace();
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// "\s+#+$": a closing run of '#' after white space. Compiled once per process; a pattern that
// does not compile leaves titles as they are.
class ClosingRun {
public:
    ClosingRun()
    {
        static const URegularExpression *const rxClosingRun = [] {
            UErrorCode status = U_ZERO_ERROR;
            URegularExpression *rx = uregex_openC("\\s+#+$", 0, nullptr, &status);
            return U_SUCCESS(status) ? rx : nullptr;
        }();
        if (rxClosingRun) {
            UErrorCode status = U_ZERO_ERROR;
            m_rx = uregex_clone(rxClosingRun, &status); // a matcher of our own: safe off the main thread
            if (U_FAILURE(status))
                m_rx = nullptr;
        }
    }
    ~ClosingRun()
    {
        if (m_rx)
            uregex_close(m_rx);
    }
    ClosingRun(const ClosingRun &) = delete;
    ClosingRun &operator=(const ClosingRun &) = delete;

    QStringView strip(QStringView title)
    {
        // Only a title that ends in '#' can hold a closing run; the others skip the matcher.
        if (!m_rx || title.isEmpty() || title.back() != u'#')
            return title;
        UErrorCode status = U_ZERO_ERROR;
        uregex_setText(m_rx, reinterpret_cast<const UChar *>(title.utf16()), int32_t(title.size()), &status);
        if (U_FAILURE(status) || !uregex_find(m_rx, 0, &status) || U_FAILURE(status))
            return title;
        const int32_t start = uregex_start(m_rx, 0, &status);
        return U_SUCCESS(status) && start >= 0 ? title.first(start) : title;
    }

private:
    URegularExpression *m_rx = nullptr;
};

} // namespace

namespace Outline {

QList<OutlineHeading> extract(QStringView text)
{
    QList<OutlineHeading> headings;
    ClosingRun closingRun;
    bool inFence = false;
    qsizetype lineIndex = -1;
    TextLines::forEachLine(text, [&](qsizetype start, qsizetype length) {
        ++lineIndex;
        const QStringView line = text.sliced(start, length);
        qsizetype first = 0;
        while (first < length && isBlank(line[first]))
            ++first;
        if (first == length)
            return true;
        const char16_t c = line[first].unicode();
        if (c != u'`' && c != u'~' && c != u'#')
            return true; // most lines end here, before any trimming
        const QStringView t = trimmed(line.sliced(first));
        if (t.startsWith(u"```") || t.startsWith(u"~~~")) {
            inFence = !inFence; // either marker closes a fence the other opened
            return true;
        }
        if (inFence || c != u'#')
            return true;
        qsizetype level = 0;
        while (level < t.size() && t[level] == u'#')
            ++level;
        if (level > 4)
            return true;
        const QStringView rest = t.sliced(level);
        if (rest.isEmpty() || (rest[0] != u' ' && rest[0] != u'\t'))
            return true;
        const QStringView title = closingRun.strip(trimmed(rest));
        if (!title.isEmpty())
            headings.append(OutlineHeading{int(level), title.toString(), lineIndex});
        return true;
    });
    return headings;
}

} // namespace Outline
