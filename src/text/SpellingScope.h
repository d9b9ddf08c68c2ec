#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

#include "text/TextRange.h"

// Which words of a text are prose for the spelling check. In Markdown that leaves out code (spans,
// fenced and indented blocks), front matter, web addresses and autolinks, HTML tags, link targets;
// in every text it leaves out words with digits or underscores (numbers, identifiers), addresses,
// single letters, and Chinese, Japanese and Korean runs, which a word list cannot judge. Words are
// the word segments of ICU's word break rules, so "don't" is one word and "foo-bar" two.
//
// The check works line by line (a window checks only the lines it shows): a line's words depend on
// the lines above it only through LineState, which is small and cheap to carry down the text.
namespace SpellingScope {

struct LineState {
    enum class Block : std::uint8_t { prose, fence, frontMatter, indentedCode };
    Block block = Block::prose;
    bool firstLine = true;     // nothing stands above (front matter may open here)
    bool previousBlank = true; // the line above is blank (indented code may begin)
    bool inList = false;       // inside a list, where indented lines are the items' text
    char16_t fenceCharacter = 0;
    std::uint8_t fenceLength = 0;
    bool operator==(const LineState &) const = default;
};

// The state below `line` (one line, without its break).
LineState stateAfter(QStringView line, const LineState &above, bool markdown);

// The words of `line` to check, as ranges of the line, given the state above it.
std::vector<TextRange> lineWords(QStringView line, const LineState &above, bool markdown);

// The words of a whole text (lines split at "\n"), as ranges of the text.
std::vector<TextRange> words(QStringView text, bool markdown);

} // namespace SpellingScope
