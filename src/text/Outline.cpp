#include "text/Outline.h"

#include <optional>

#include "text/IcuPattern.h"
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

// A closing run of '#' after white space ("\s+#+$"), compiled once per process; a pattern that
// does not compile leaves titles as they are.
const IcuPattern &closingRun()
{
    static const IcuPattern pattern(u"\\s+#+$", 0);
    return pattern;
}

// A title without its closing run.
QStringView withoutClosingRun(QStringView title, IcuPattern::Finder &finder)
{
    // Only a title that ends in '#' can hold a closing run; the others skip the matcher.
    if (title.isEmpty() || title.back() != u'#')
        return title;
    const std::optional<IcuPattern::Match> found = finder.firstMatch(title);
    return found && found->start >= 0 ? title.first(found->start) : title;
}

} // namespace

namespace Outline {

QList<OutlineHeading> extract(QStringView text)
{
    QList<OutlineHeading> headings;
    IcuPattern::Finder finder(closingRun()); // a matcher of this call's own: safe off the main thread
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
        const QStringView title = withoutClosingRun(trimmed(rest), finder);
        if (!title.isEmpty())
            headings.append(OutlineHeading{int(level), title.toString(), lineIndex});
        return true;
    });
    return headings;
}

} // namespace Outline
