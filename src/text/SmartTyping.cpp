#include "text/SmartTyping.h"

#include <QChar>

#include <algorithm>
#include <limits>

#include "text/IcuPattern.h"

namespace SmartTyping {

namespace {

bool validSelection(const TextSlice &slice, TextRange selection)
{
    return selection.location >= 0 && slice.covers(selection);
}

bool isCloser(char16_t c)
{
    // Must include each closer that pairedCloser() can return. If ")" were missing here, typing
    // "(" and then ")" by hand would leave "())".
    return c == u')' || c == u']' || c == u'}' || c == u'"' || c == u'`';
}

// The closing half auto-inserted after an opener typed at a caret, or 0.
char16_t pairedCloser(char16_t c)
{
    switch (c) {
    case u'(':
        return u')';
    case u'[':
        return u']';
    case u'{':
        return u'}';
    case u'"':
        return u'"';
    case u'`':
        return u'`';
    default:
        return 0;
    }
}

// The views point at string literals, so they own nothing and never dangle.
struct WrapMarkers {
    QStringView prefix;
    QStringView suffix;
};

std::optional<WrapMarkers> wrapMarkers(char16_t c)
{
    switch (c) {
    case u'*':
        return WrapMarkers{u"*", u"*"};
    case u'_':
        return WrapMarkers{u"_", u"_"};
    case u'`':
        return WrapMarkers{u"`", u"`"};
    case u'~':
        return WrapMarkers{u"~~", u"~~"};
    case u'(':
        return WrapMarkers{u"(", u")"};
    case u'[':
        // The link form also adds an empty target, which planTypedText() relies on when it places
        // the caret.
        return WrapMarkers{u"[", u"]()"};
    case u'{':
        return WrapMarkers{u"{", u"}"};
    case u'"':
        return WrapMarkers{u"\"", u"\""};
    default:
        return std::nullopt;
    }
}

// The lines of `block` split at each line feed (a carriage return stays with its line); the
// empty piece after a final line feed is not a line of its own.
template <class Rewrite> QString rewriteLines(QStringView block, Rewrite &&rewrite)
{
    QString out;
    out.reserve(block.size() + block.size() / 8 + 2);
    qsizetype start = 0;
    while (true) {
        const qsizetype feed = block.indexOf(u'\n', start);
        const QStringView piece = block.mid(start, (feed < 0 ? block.size() : feed) - start);
        // A blank line inside the block is still passed on, but the empty piece after a final feed
        // is not: "a\n\nb\n" calls rewrite with "a", "" and "b". The feeds are added here, so
        // rewrite must not append its own.
        if (feed >= 0 || !piece.isEmpty())
            rewrite(out, piece);
        if (feed < 0)
            break;
        out.append(u'\n');
        start = feed + 1;
    }
    return out;
}

const IcuPattern &taskItemPattern()
{
    static const IcuPattern pattern(uR"(^(\s*)([-*+])\s*\[[ xX]\]\s*)", 0);
    return pattern;
}

const IcuPattern &bulletItemPattern()
{
    static const IcuPattern pattern(uR"(^(\s*)([-*+])\s+)", 0);
    return pattern;
}

const IcuPattern &numberedItemPattern()
{
    static const IcuPattern pattern(uR"(^(\s*)(\d+)\.\s+)", 0);
    return pattern;
}

const IcuPattern &quotePattern()
{
    static const IcuPattern pattern(uR"(^(\s*)>\s*)", 0);
    return pattern;
}

// The number of a numbered item's marker: the marker with its blanks and dots removed, read as a
// signed 64-bit decimal of ASCII digits; 1 when it is not one (other digits, or too large).
qint64 itemNumber(QStringView marker)
{
    QString digits = MarkdownCommands::trimmedHorizontal(marker).toString();
    digits.remove(u'.');
    const QStringView trimmed = MarkdownCommands::trimmedHorizontal(digits);
    if (trimmed.isEmpty())
        return 1;
    qint64 value = 0;
    for (QChar c : trimmed) {
        // ICU's \d also matches digits outside ASCII, so a matched marker can still fail here.
        if (c < u'0' || c > u'9')
            return 1;
        const int digit = c.unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. With value
        // 922337203685477580 a digit 7 still fits exactly, while an 8 returns 1.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 1;
        value = value * 10 + digit;
    }
    return value;
}

QStringView leadingSpacesAndTabs(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && (line[n] == u' ' || line[n] == u'\t'))
        ++n;
    return line.first(n);
}

} // namespace

Action planTypedText(const TextSlice &slice, TextRange selection, QStringView typed)
{
    // Only a single code unit is handled; longer input and surrogate pairs pass through.
    if (typed.size() != 1 || !validSelection(slice, selection))
        return Action::passThrough();
    const char16_t c = typed[0].unicode();

    if (selection.length == 0) {
        // This has to come before pairing, since a quote or backtick is its own closer: typed in
        // front of an existing one, it must step over it rather than insert two more.
        if (isCloser(c) && selection.location < slice.end() && slice.at(selection.location) == c)
            return Action::move({selection.location + 1, 0});
        // A code fence is typed by hand as three backticks: the first pairs, the second types over
        // its closer, and the third, after two, stands alone. Pairing it again would leave four
        // and a stray backtick after the code.
        if (c == u'`' && slice.at(selection.location - 1) == u'`' && slice.at(selection.location - 2) == u'`')
            return Action::passThrough();
        // A closer of 0 means that the character opens nothing. For "(" at 5 the edit inserts "()"
        // and puts the caret at 6, between the two.
        if (const char16_t closer = pairedCloser(c))
            return Action::apply({selection, QString(QChar(c)) + QChar(closer), {selection.location + 1, 0}});
        return Action::passThrough();
    }

    const auto markers = wrapMarkers(c);
    if (!markers)
        return Action::passThrough();
    const QStringView selected = slice.mid(selection);
    QString wrapped;
    wrapped.reserve(markers->prefix.size() + selected.size() + markers->suffix.size());
    wrapped.append(markers->prefix).append(selected).append(markers->suffix);
    // After "[" the caret goes between the parentheses, ready for the target: "abc" selected at 10
    // becomes "[abc]()" with the caret at 16. Otherwise the markers stay inside the new selection,
    // so a second "*" turns "*abc*" into "**abc**".
    const TextRange after = c == u'[' ? TextRange{selection.location + selected.size() + 3, 0}
                                      : TextRange{selection.location, wrapped.size()};
    return Action::apply({selection, wrapped, after});
}

std::optional<TextEdit> planBackspace(const TextSlice &slice, TextRange selection)
{
    if (!validSelection(slice, selection) || selection.length != 0)
        return std::nullopt;
    const qsizetype caret = selection.location;
    const char16_t before = slice.at(caret - 1);
    const char16_t after = slice.at(caret);
    // The zero tests matter because pairedCloser() also returns 0 for a character that opens
    // nothing; without them an ordinary letter followed by a 0 would pass as a pair.
    if (before == 0 || after == 0 || pairedCloser(before) != after)
        return std::nullopt;
    // Removes both halves: with the caret at 4 in the middle of "()", units 3 and 4 go and the
    // caret lands at 3.
    return TextEdit{{caret - 1, 2}, QString(), {caret - 1, 0}};
}

std::optional<TextEdit> planIndent(const TextSlice &slice, TextRange selection)
{
    if (!validSelection(slice, selection))
        return std::nullopt;
    // With a bare caret the spaces go in at the caret, not at the start of the line.
    if (selection.length < 1)
        return TextEdit{selection, QStringLiteral("  "), {selection.location + 2, 0}};
    const TextRange block = MarkdownCommands::lineRange(slice, selection);
    const QString indented =
        rewriteLines(slice.mid(block), [](QString &out, QStringView line) { out.append(u"  ").append(line); });
    // The whole rewritten block is selected, so repeating the command acts on the same lines:
    // "a\nb" becomes "  a\n  b", 7 units long.
    return TextEdit{block, indented, {block.location, indented.size()}};
}

Action planOutdent(const TextSlice &slice, TextRange selection)
{
    if (!validSelection(slice, selection))
        return Action::passThrough();
    const TextRange block = MarkdownCommands::lineRange(slice, selection);
    const QStringView original = slice.mid(block);
    const QString outdented = rewriteLines(original, [](QString &out, QStringView line) {
        if (line.startsWith(u"  "))
            out.append(line.mid(2));
        else if (line.startsWith(u' ') || line.startsWith(u'\t'))
            out.append(line.mid(1));
        else
            out.append(line);
    });
    if (selection.length == 0) {
        // A caret outdents its line where it stands: selecting the line would let the next key
        // typed replace it. The caret keeps its place in the text, or the line's start when it
        // stood inside the indentation taken away.
        const qsizetype removed = original.size() - outdented.size();
        if (removed == 0)
            return Action::move(selection);
        const qsizetype caret = std::max(block.location, selection.location - removed);
        return Action::apply({block, outdented, {caret, 0}});
    }
    if (outdented.size() == original.size())
        return Action::move(block); // nothing to take away: no edit, no undo step
    return Action::apply({block, outdented, {block.location, outdented.size()}});
}

std::optional<TextEdit> planSmartNewline(const TextSlice &slice, TextRange selection)
{
    if (!validSelection(slice, selection) || selection.length != 0)
        return std::nullopt;
    const qsizetype caret = selection.location;
    const TextRange lineRange = MarkdownCommands::lineRange(slice, {caret, 0});
    const QStringView line = slice.mid(lineRange);

    enum class Item { Task, Bullet, Numbered, Quote };
    std::optional<IcuPattern::Match> match;
    Item item = Item::Task;
    // Task must come before Bullet, whose pattern also matches "- [ ] ". As a bullet, an empty
    // task would have "[ ]" as its content and would be continued instead of ending the list.
    const std::pair<Item, const IcuPattern *> patterns[] = {{Item::Task, &taskItemPattern()},
                                                            {Item::Bullet, &bulletItemPattern()},
                                                            {Item::Numbered, &numberedItemPattern()},
                                                            {Item::Quote, &quotePattern()}};
    for (const auto &[kind, pattern] : patterns) {
        if ((match = pattern->firstMatch(line))) {
            item = kind;
            break;
        }
    }
    if (!match)
        return std::nullopt;

    const QStringView marker = line.first(match->end);
    const QStringView rest = line.mid(match->end);
    // Trimming keeps a trailing line break or stray blanks from counting as content.
    if (rest.trimmed().isEmpty()) {
        // An item with nothing after its marker ends the list: its line becomes a blank line.
        return TextEdit{lineRange, QStringLiteral("\n"), {lineRange.location, 0}};
    }

    const QStringView indent = leadingSpacesAndTabs(line);
    QString continuation = QStringLiteral("\n");
    switch (item) {
    case Item::Task:
        // The new task starts unticked and with a dash, whatever the current one has: "  * [x]
        // milk" continues with "  - [ ] ".
        continuation.append(indent).append(u"- [ ] ");
        break;
    case Item::Bullet:
        // The matched marker is reused whole, which keeps the bullet character, its indent and the
        // spacing after it.
        continuation.append(marker);
        break;
    case Item::Numbered:
        // Unsigned, so that the item after the largest number still gets the next one.
        continuation.append(indent).append(QString::number(quint64(itemNumber(marker)) + 1)).append(u". ");
        break;
    case Item::Quote:
        continuation.append(indent).append(u"> ");
        break;
    }
    // Inserted at the caret, so text to its right moves into the new item: "- abcd" with the caret
    // at 4 becomes "- ab\n- cd", caret at 7.
    return TextEdit{{caret, 0}, continuation, {caret + continuation.size(), 0}};
}

} // namespace SmartTyping
