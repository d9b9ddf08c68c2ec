/*
 * Tints Markdown by painting and then compressing: highlight() gives a Canvas one look byte per
 * code unit, lets the patterns paint their matches over it in turn, and finally joins equal
 * neighbours into runs. A later step overwrites the colour but can only add weight, so the order
 * of the steps decides what overlapping matches look like. The compiled patterns are
 * function-local statics, so the pointers that Patterns holds stay usable from one pass to the
 * next.
 */
#include "text/MarkdownHighlighting.h"

#include <QFileInfo>

#include <unicode/uregex.h>

namespace MarkdownHighlighting {

const Patterns &Patterns::shared()
{
    // "^" and "$" match at every line; "." never crosses a line break.
    static const IcuPattern heading(uR"(^(#{1,6})\s+.*$)", UREGEX_MULTILINE);
    static const IcuPattern quote(uR"(^>\s?.*$)", UREGEX_MULTILINE);
    static const IcuPattern inlineCode(uR"(`[^`\n]+`)", 0);
    static const IcuPattern bold(uR"(\*\*[^*\n]+\*\*)", 0);
    static const IcuPattern link(uR"(\[[^\]\n]+\]\([^\)\n]+\))", 0);
    static const IcuPattern list(uR"(^\s*(?:[-*+]|\d+\.)\s(?:\[[ xX]\]\s)?)", UREGEX_MULTILINE);
    // Filled by position, so the order must match the fields of Patterns. All six are the same
    // pointer type, and a swap would compile without complaint.
    static const Patterns patterns{&heading, &quote, &inlineCode, &bold, &link, &list};
    return patterns;
}

const IcuPattern &lineBreakPattern()
{
    // "\r\n" comes first so that a Windows line end counts as one break, not two.
    static const IcuPattern pattern(uR"(\r\n|\r|\n)", 0);
    return pattern;
}

bool isMarkdownDocument(const QString &filePath)
{
    if (filePath.isEmpty())
        return true;
    // suffix() is what follows the last dot: "notes.v2.MD" gives "md", while "README" gives an
    // empty suffix and counts as Markdown.
    const QString extension = QFileInfo(filePath).suffix().toLower();
    return extension.isEmpty() || extension == u"md" || extension == u"markdown" || extension == u"mdown" ||
           extension == u"mkdn" || extension == u"mdx";
}

namespace {

// One byte of look per code unit: the colour in the low bits, semibold above them.
constexpr std::uint8_t semiboldBit = 0x10;
// Four bits leave room for colour values up to 15; a larger one would spill into the semibold bit.
constexpr std::uint8_t colourMask = 0x0f;

class Canvas {
public:
    explicit Canvas(qsizetype length) : looks_(std::size_t(length), std::uint8_t(Colour::Text)) {}

    void setColour(qsizetype start, qsizetype end, Colour colour)
    {
        // Only the low bits change, so a code span in a heading goes from 0x11 to 0x14 and stays
        // semibold.
        for (qsizetype i = clamp(start); i < clamp(end); ++i)
            looks_[std::size_t(i)] = std::uint8_t((looks_[std::size_t(i)] & ~colourMask) | std::uint8_t(colour));
    }
    void setSemibold(qsizetype start, qsizetype end)
    {
        for (qsizetype i = clamp(start); i < clamp(end); ++i)
            looks_[std::size_t(i)] |= semiboldBit;
    }

    std::vector<Run> runs() const
    {
        std::vector<Run> out;
        const qsizetype size = qsizetype(looks_.size());
        qsizetype start = 0;
        // Runs one step past the last unit so that the final run is also emitted. Looks 0x11,
        // 0x11, 0x00 give {0, 2} at i = 2 and {2, 1} at i = 3.
        for (qsizetype i = 1; i <= size; ++i) {
            if (i < size && looks_[std::size_t(i)] == looks_[std::size_t(start)])
                continue;
            const std::uint8_t look = looks_[std::size_t(start)];
            out.push_back({start, i - start, (look & semiboldBit) != 0, Colour(look & colourMask)});
            start = i;
        }
        return out;
    }

private:
    qsizetype clamp(qsizetype position) const { return std::clamp<qsizetype>(position, 0, qsizetype(looks_.size())); }
    std::vector<std::uint8_t> looks_;
};

void eachMatch(const IcuPattern *pattern, QStringView text, const std::function<void(const IcuPattern::Match &)> &f)
{
    if (pattern && pattern->isValid())
        pattern->forEachMatch(text, f);
}

} // namespace

std::optional<std::vector<Run>> highlight(QStringView text, bool isMarkdown, const Patterns &patterns)
{
    if (text.size() < 1 || text.size() > maximumLength)
        return std::nullopt;
    Canvas canvas(text.size());
    if (isMarkdown) {
        eachMatch(patterns.heading, text, [&](const IcuPattern::Match &m) {
            canvas.setSemibold(m.start, m.end);
            canvas.setColour(m.start, m.end, Colour::Label);
            // Painted after the label colour, which would otherwise cover the marks: "# Hi" ends
            // as one Accent unit and three Label units, all semibold.
            if (m.group1Start >= 0)
                canvas.setColour(m.group1Start, m.group1End, Colour::Accent);
        });
        eachMatch(patterns.quote, text,
                  [&](const IcuPattern::Match &m) { canvas.setColour(m.start, m.end, Colour::Secondary); });
        eachMatch(patterns.inlineCode, text,
                  [&](const IcuPattern::Match &m) { canvas.setColour(m.start, m.end, Colour::Accent); });
        eachMatch(patterns.bold, text, [&](const IcuPattern::Match &m) { canvas.setSemibold(m.start, m.end); });
        eachMatch(patterns.link, text,
                  [&](const IcuPattern::Match &m) { canvas.setColour(m.start, m.end, Colour::Link); });
        eachMatch(patterns.list, text,
                  [&](const IcuPattern::Match &m) { canvas.setColour(m.start, m.end, Colour::Accent); });
    }
    return canvas.runs();
}

} // namespace MarkdownHighlighting
