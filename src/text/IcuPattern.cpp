/*
 * Runs regular expressions through ICU's C interface, where one handle carries both the pattern
 * and the state of the current search. The constructor compiles the pattern, and the searches work
 * on clones: Matcher makes one per call for firstMatch and forEachMatch, Finder keeps one for text
 * after text, and Scan keeps one for a single resumable pass. ICU reads the caller's characters in
 * place, so the text must stay alive and unchanged for as long as a Matcher or Scan uses it.
 */
#include "text/IcuPattern.h"

#include <limits>
#include <unicode/uregex.h>

IcuPattern::IcuPattern(QStringView pattern, unsigned flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    URegularExpression *compiled = uregex_open(reinterpret_cast<const UChar *>(pattern.utf16()),
                                               int32_t(pattern.size()), flags, &parseError, &status);
    // One of two outcomes is recorded: a handle in compiled_, or a nonzero errorCode_ with
    // compiled_ left null, which every search checks for before cloning.
    if (U_SUCCESS(status)) {
        compiled_ = compiled;
        return;
    }
    if (compiled)
        uregex_close(compiled);
    errorCode_ = int(status);
    // ICU counts the offset in the pattern's characters on its line; the patterns of the find
    // bar are one line, and a character beyond the BMP is rare enough to be left as it counts.
    if (parseError.offset >= 0)
        errorOffset_ = parseError.offset;
}

int IcuPattern::groupCount() const
{
    if (!compiled_)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = uregex_groupCount(compiled_, &status);
    return U_SUCCESS(status) ? int(count) : 0;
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
        // ICU takes the length as int32_t, so a longer text would wrap in the cast; regex stays
        // null instead and next() finds nothing.
        if (!compiled || text.size() > std::numeric_limits<int32_t>::max())
            return;
        UErrorCode status = U_ZERO_ERROR;
        regex = uregex_clone(compiled, &status);
        if (U_SUCCESS(status))
            uregex_setText(regex, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
        // ICU calls do nothing when status already holds an error, so this one check covers both
        // the clone and the text.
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
    Matcher(const Matcher &) = delete;
    Matcher &operator=(const Matcher &) = delete;

    std::optional<IcuPattern::Match> next()
    {
        if (!regex)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // Goes on from the end of the previous match; ICU steps past an empty match itself, so
        // forEachMatch does not stay on one spot.
        if (!uregex_findNext(regex, &status) || U_FAILURE(status))
            return std::nullopt;
        IcuPattern::Match match;
        match.start = uregex_start(regex, 0, &status);
        match.end = uregex_end(regex, 0, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Group 1 is an extra: when reading it fails, the match is still returned, with -1 in both
        // fields. ICU also gives -1 for a group that took no part.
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

IcuPattern::Finder::Finder(const IcuPattern &pattern)
{
    if (!pattern.compiled_)
        return;
    UErrorCode status = U_ZERO_ERROR;
    regex_ = uregex_clone(pattern.compiled_, &status);
    if (U_FAILURE(status)) {
        if (regex_)
            uregex_close(regex_);
        regex_ = nullptr;
    }
}

IcuPattern::Finder::~Finder()
{
    if (regex_)
        uregex_close(regex_);
}

std::optional<IcuPattern::Match> IcuPattern::Finder::firstMatch(QStringView text)
{
    if (!regex_ || text.size() > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(regex_, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    std::optional<Match> found;
    if (U_SUCCESS(status) && uregex_find(regex_, 0, &status) && U_SUCCESS(status)) {
        Match match;
        match.start = uregex_start(regex_, 0, &status);
        match.end = uregex_end(regex_, 0, &status);
        if (U_SUCCESS(status))
            found = match;
    }
    uregex_setText(regex_, u"", 0, &status); // holds no pointer into the text past this call
    return found;
}

void IcuPattern::forEachMatch(QStringView text, const std::function<void(const Match &)> &visit) const
{
    Matcher matcher(compiled_, text);
    while (const auto match = matcher.next())
        visit(*match);
}

IcuPattern::Scan::Scan(const IcuPattern &pattern, QStringView text, int timeLimit)
{
    if (!pattern.compiled_ || text.size() > std::numeric_limits<int32_t>::max()) {
        failed_ = true;
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    regex_ = uregex_clone(pattern.compiled_, &status);
    if (U_SUCCESS(status))
        uregex_setText(regex_, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    if (U_SUCCESS(status) && timeLimit > 0)
        uregex_setTimeLimit(regex_, timeLimit, &status);
    if (U_FAILURE(status)) {
        if (regex_)
            uregex_close(regex_);
        regex_ = nullptr;
        failed_ = true;
        return;
    }
    // One slot for each group plus the whole match at index 0, so "(a)|(b)" gets three. next()
    // fills the slots and does not change their number.
    groups_.resize(std::size_t(pattern.groupCount()) + 1, TextRange{-1, 0});
}

IcuPattern::Scan::~Scan()
{
    if (regex_)
        uregex_close(regex_);
}

std::optional<TextRange> IcuPattern::Scan::next(qsizetype from)
{
    // A time-out or failure is final: later calls return nothing, even with a new start. Reaching
    // the end is not, and next(0) can begin again.
    if (!regex_ || timedOut_ || failed_)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const bool found = from >= 0 ? uregex_find(regex_, int32_t(from), &status) : uregex_findNext(regex_, &status);
    // The time limit arrives as an error code too, so it is tested before the general failure
    // check; in the other order timedOut_ would never be set.
    if (status == U_REGEX_TIME_OUT) {
        timedOut_ = true;
        return std::nullopt;
    }
    if (U_FAILURE(status)) {
        failed_ = true;
        return std::nullopt;
    }
    if (!found)
        return std::nullopt;
    for (std::size_t group = 0; group < groups_.size(); ++group) {
        const int32_t start = uregex_start(regex_, int32_t(group), &status);
        const int32_t end = uregex_end(regex_, int32_t(group), &status);
        if (U_FAILURE(status)) {
            failed_ = true;
            return std::nullopt;
        }
        // ICU gives start and end, while the range holds start and length: for "(a)|(b)" on "b"
        // the slots become {0, 1}, {-1, 0} and {0, 1}.
        groups_[group] = start < 0 ? TextRange{-1, 0} : TextRange{start, end - start};
    }
    return groups_[0];
}
