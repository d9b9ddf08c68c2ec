/*
 * Wraps ICU's C regex calls, which report failure through a status value, so that callers see only
 * matches or none. The constructor compiles the pattern once, and each search builds a Matcher
 * that clones it, binds the text and steps through the matches with next. A failure at any of
 * these steps ends in a null handle or an empty result.
 */
#include "text/IcuPattern.h"

#include <limits>
#include <unicode/uregex.h>

IcuPattern::IcuPattern(QStringView pattern, unsigned flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    // The length is passed explicitly, so the view needs no terminating zero.
    URegularExpression *compiled = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()),
                                               int32_t(pattern.size()), flags, &parseError, &status);
    if (U_SUCCESS(status))
        compiled_ = compiled;
    else if (compiled)
        uregex_close(compiled);
}

IcuPattern::~IcuPattern()
{
    if (compiled_)
        uregex_close(compiled_);
}

namespace {

// A matcher of its own over `text`, closed when it goes out of scope.
struct Matcher {
    URegularExpression *regex = nullptr;
    Matcher(URegularExpression *compiled, QStringView text)
    {
        // ICU counts in 32 bits here; a longer text is treated as having no match instead of being
        // cut.
        if (!compiled || text.size() > std::numeric_limits<int32_t>::max())
            return;
        UErrorCode status = U_ZERO_ERROR;
        regex = uregex_clone(compiled, &status);
        // ICU keeps a pointer to the text without copying it, so the text must outlive the
        // matcher.
        if (U_SUCCESS(status))
            uregex_setText(regex, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
        // Catches a failed clone as well as a failed setText, and leaves the null handle that next
        // checks.
        if (U_FAILURE(status)) {
            if (regex)
                uregex_close(regex);
            regex = nullptr;
        }
    }
    ~Matcher()
    {
        if (regex)
            uregex_close(regex);
    }
    // A copy would close the same handle twice.
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    std::optional<IcuPattern::Match> next()
    {
        if (!regex)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // Continues after the previous match; ICU itself steps on after an empty one, so the loop
        // in forEachMatch ends.
        if (!uregex_findNext(regex, &status) || U_FAILURE(status))
            return std::nullopt;
        IcuPattern::Match match;
        match.start = uregex_start(regex, 0, &status);
        match.end = uregex_end(regex, 0, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Asking for group 1 of a pattern without groups would be an error, so the defaults of -1
        // stay. An unreadable group doesn't discard the match.
        if (uregex_groupCount(regex, &status) >= 1 && U_SUCCESS(status)) {
            match.group1Start = uregex_start(regex, 1, &status);
            match.group1End = uregex_end(regex, 1, &status);
            if (U_FAILURE(status))
                match.group1Start = match.group1End = -1;
        }
        return match;
    }
};

} // namespace

std::optional<IcuPattern::Match> IcuPattern::firstMatch(QStringView text) const
{
    Matcher matcher(compiled_, text);
    return matcher.next();
}

void IcuPattern::forEachMatch(QStringView text, const std::function<void(const Match &)> &visit) const
{
    Matcher matcher(compiled_, text);
    // The callback may search with this same pattern, since this loop's position lives in its own
    // clone.
    while (const auto match = matcher.next())
        visit(*match);
}
