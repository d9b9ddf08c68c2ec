#pragma once

#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "text/TextRange.h"

struct URegularExpression;

// A regular expression in ICU syntax over UTF-16 text (`\s` includes line breaks, `\d` any
// Unicode decimal digit). It is compiled once; a pattern that does not compile stays invalid
// and matches nothing, so only the step that uses it is lost. Each search works on its own
// clone of the compiled pattern, so one constant serves every caller.
class IcuPattern {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype group1Start = -1; // -1 when the first group took no part
        qsizetype group1End = -1;
    };

    // `flags` are ICU's URegexpFlag bits (for example UREGEX_MULTILINE).
    IcuPattern(QStringView pattern, unsigned flags);
    ~IcuPattern();
    IcuPattern(const IcuPattern &) = delete;
    IcuPattern &operator=(const IcuPattern &) = delete;

    bool isValid() const { return compiled_ != nullptr; }
    // Why the pattern did not compile (an ICU error code, 0 when it did) and where, in code
    // units of the pattern (-1 when ICU does not say).
    int errorCode() const { return errorCode_; }
    qsizetype errorOffset() const { return errorOffset_; }
    // The number of capturing groups; 0 for an invalid pattern.
    int groupCount() const;

    // The first match in `text`, if any.
    std::optional<Match> firstMatch(QStringView text) const;
    // Every match in `text`, in order.
    void forEachMatch(QStringView text, const std::function<void(const Match &)> &visit) const;

    // A matcher of its own (one clone of the compiled pattern) for many short texts in turn, as
    // the outline's titles: each search sets the text again instead of cloning the pattern.
    class Finder {
    public:
        explicit Finder(const IcuPattern &pattern);
        ~Finder();
        Finder(const Finder &) = delete;
        Finder &operator=(const Finder &) = delete;

        // The first match in `text`, if any (the text must outlive only this call).
        std::optional<Match> firstMatch(QStringView text);

    private:
        URegularExpression *regex_ = nullptr;
    };

    // One pass over a text, match by match, with every group's range, bounded by ICU's match time
    // limit over the whole pass (a pattern that backtracks without end stops instead of hanging).
    class Scan {
    public:
        // `timeLimit` is in ICU's steps of its match engine (0: no limit).
        Scan(const IcuPattern &pattern, QStringView text, int timeLimit);
        ~Scan();
        Scan(const Scan &) = delete;
        Scan &operator=(const Scan &) = delete;

        // The next match, from `from` when given (a new start forgets the pass so far); its groups
        // are in groups(). Nothing at the end, on the time limit, or on a failure.
        std::optional<TextRange> next(qsizetype from = -1);
        // The ranges of group 0 (the whole match) to groupCount() of the last match; {-1, 0} for
        // a group that took no part.
        const std::vector<TextRange> &groups() const { return groups_; }
        bool timedOut() const { return timedOut_; }
        bool failed() const { return failed_; }

    private:
        URegularExpression *regex_ = nullptr;
        std::vector<TextRange> groups_;
        bool timedOut_ = false;
        bool failed_ = false;
    };

private:
    URegularExpression *compiled_ = nullptr;
    int errorCode_ = 0;
    qsizetype errorOffset_ = -1;
};
