#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

#include "text/IcuPattern.h"

// The light tint of Markdown source: which characters are semibold and which colour each one
// takes, decided over the whole text without any widget. The text view turns the runs into
// character formats that are only shown, never saved and never undone.
namespace MarkdownHighlighting {

// Longer documents are never tinted (not even reset), so a pass stays within a frame.
inline constexpr qsizetype maximumLength = 59999;

enum class Colour : std::uint8_t {
    Text,      // the base colour of all text
    Label,     // headings
    Secondary, // quotes, dimmed
    Link,
    Accent, // heading marks, code spans, list markers
};

// A stretch of text with one look; the runs of a pass cover the whole text in order.
struct Run {
    qsizetype start = 0;
    qsizetype length = 0;
    bool semibold = false;
    Colour colour = Colour::Text;
    bool operator==(const Run &) const = default;
};

// The patterns of the tint, each compiled once per process on first use.
struct Patterns {
    const IcuPattern *heading = nullptr;
    const IcuPattern *quote = nullptr;
    const IcuPattern *inlineCode = nullptr;
    const IcuPattern *bold = nullptr;
    const IcuPattern *link = nullptr;
    const IcuPattern *list = nullptr;

    static const Patterns &shared();
};

// The line-break pattern of the line count ("\r\n|\r|\n"); not used for the tint.
const IcuPattern &lineBreakPattern();

// True for a new document (empty path), a file name with no extension, and the Markdown
// extensions md, markdown, mdown, mkdn and mdx in any case.
bool isMarkdownDocument(const QString &filePath);

// The runs of one pass: nothing at all for an empty text or one longer than `maximumLength`;
// the base look alone for a plain-text document; otherwise the base look with the headings,
// quotes, code spans, bold spans, links and list markers applied in that order, each later step
// winning where they overlap. A pattern that is missing or did not compile skips its step.
std::optional<std::vector<Run>> highlight(QStringView text, bool isMarkdown,
                                          const Patterns &patterns = Patterns::shared());

} // namespace MarkdownHighlighting
