#pragma once

#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <optional>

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

    // The first match in `text`, if any.
    std::optional<Match> firstMatch(QStringView text) const;
    // Every match in `text`, in order.
    void forEachMatch(QStringView text, const std::function<void(const Match &)> &visit) const;

private:
    URegularExpression *compiled_ = nullptr;
};
