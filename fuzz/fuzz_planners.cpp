// The Markdown commands and the typing aids on arbitrary text, selection and command: no planner
// may crash, read outside its slice, or return an edit that leaves the text or a selection that
// leaves the result. A planner given only the lines around the selection (as the text view
// gives it) must decide exactly what it decides over the whole document.
//
// Input: command, flags, selection start and length (16 bits each), typed character, then the
// text (UTF-8, or raw UTF-16 code units with unpaired surrogates and all).
#include <QCoreApplication>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "text/MarkdownCommands.h"
#include "text/SmartTyping.h"
#include "text/TextRange.h"

namespace {

constexpr std::size_t headerBytes = 7;

enum Command {
    bold,
    italic,
    strikethrough,
    inlineCode,
    codeBlock,
    link,
    taskLine,
    bulletLine,
    numberLine,
    quoteLine,
    insertion,
    typedText,
    backspace,
    indent,
    outdent,
    smartNewline,
    lineRangeOnly,
    commandCount
};

// Typed characters the aids react to, then ordinary ones.
constexpr char16_t typedTable[] = {u'(', u'[', u'{', u'"',  u'`',  u')', u']', u'}', u'*',   u'_',
                                   u'~', u'a', u' ', u'\t', u'\n', u'-', u'>', u'1', 0x2029, 0xD800};

[[noreturn]] void fail()
{
    __builtin_trap();
}

bool inside(TextRange range, qsizetype size)
{
    return range.location >= 0 && range.length >= 0 && range.location <= size && range.length <= size - range.location;
}

// The edit fits the text, and its selection fits the text after it.
void checkEdit(const TextEdit &edit, const QString &text)
{
    if (!inside(edit.range, text.size()))
        fail();
    const qsizetype after = text.size() - edit.range.length + edit.replacement.size();
    if (!inside(edit.selectionAfter, after))
        fail();
    QString result = text;
    result.replace(edit.range.location, edit.range.length, edit.replacement);
    if (result.size() != after)
        fail();
}

void checkAction(const SmartTyping::Action &action, const QString &text)
{
    switch (action.kind) {
    case SmartTyping::Action::Kind::PassThrough:
        break;
    case SmartTyping::Action::Kind::MoveSelection:
        if (!inside(action.selection, text.size()))
            fail();
        break;
    case SmartTyping::Action::Kind::Edit:
        checkEdit(action.edit, text);
        break;
    }
}

struct Decision {
    std::optional<TextEdit> edit;
    SmartTyping::Action action;
    TextRange range;
    bool operator==(const Decision &) const = default;
};

Decision decide(int command, const TextSlice &slice, TextRange selection, QStringView typed)
{
    using namespace MarkdownCommands;
    Decision d;
    switch (command) {
    case bold:
        d.edit = planWrap(slice, selection, boldMarker, boldMarker);
        break;
    case italic:
        d.edit = planWrap(slice, selection, italicMarker, italicMarker);
        break;
    case strikethrough:
        d.edit = planWrap(slice, selection, strikethroughMarker, strikethroughMarker);
        break;
    case inlineCode:
        d.edit = planWrap(slice, selection, inlineCodeMarker, inlineCodeMarker);
        break;
    case codeBlock:
        d.edit = planWrap(slice, selection, codeBlockPrefix, codeBlockSuffix);
        break;
    case link:
        d.edit = planLink(slice, selection);
        break;
    case taskLine:
        d.edit = planLinePrefixToggle(slice, selection, taskPrefix);
        break;
    case bulletLine:
        d.edit = planLinePrefixToggle(slice, selection, bulletPrefix);
        break;
    case numberLine:
        d.edit = planLinePrefixToggle(slice, selection, numberPrefix);
        break;
    case quoteLine:
        d.edit = planLinePrefixToggle(slice, selection, quotePrefix);
        break;
    case insertion:
        d.edit = planInsertion(slice, selection, QStringLiteral("2026-01-02 03:04"));
        break;
    case typedText:
        d.action = SmartTyping::planTypedText(slice, selection, typed);
        break;
    case backspace:
        d.edit = SmartTyping::planBackspace(slice, selection);
        break;
    case indent:
        d.edit = SmartTyping::planIndent(slice, selection);
        break;
    case outdent:
        d.action = SmartTyping::planOutdent(slice, selection);
        break;
    case smartNewline:
        d.edit = SmartTyping::planSmartNewline(slice, selection);
        break;
    case lineRangeOnly:
        d.range = lineRange(slice, selection);
        break;
    default:
        break;
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_planners";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    if (size < headerBytes)
        return 0;
    const int command = data[0] % commandCount;
    const bool rawUTF16 = data[1] & 1;
    const bool sliced = data[1] & 2;
    const qsizetype start = qsizetype(data[2]) | qsizetype(data[3]) << 8;
    const qsizetype length = qsizetype(data[4]) | qsizetype(data[5]) << 8;
    const std::uint8_t typedChoice = data[6];
    const char *body = reinterpret_cast<const char *>(data + headerBytes);
    const qsizetype bodySize = qsizetype(size - headerBytes);

    const QString text =
        rawUTF16 ? QString(reinterpret_cast<const QChar *>(body), bodySize / 2) : QString::fromUtf8(body, bodySize);
    // Selections are always inside the text, as the text view's are.
    const qsizetype location = start % (text.size() + 1);
    const TextRange selection{location, length % (text.size() - location + 1)};

    QString typed;
    const std::size_t tableSize = sizeof typedTable / sizeof typedTable[0];
    if (typedChoice < tableSize)
        typed = QString(QChar(typedTable[typedChoice]));
    else
        typed = QString(QChar(char16_t(typedChoice)));

    const Decision whole = decide(command, TextSlice(text), selection, typed);
    if (whole.edit)
        checkEdit(*whole.edit, text);
    checkAction(whole.action, text);
    if (command == lineRangeOnly && !inside(whole.range, text.size()))
        fail();

    if (sliced) {
        // The lines the selection touches, with their breaks, as the view hands them over.
        const TextRange lines = MarkdownCommands::lineRange(TextSlice(text), selection);
        if (!inside(lines, text.size()) || lines.location > selection.location || lines.end() < selection.end())
            fail();
        const TextSlice slice(QStringView(text).mid(lines.location, lines.length), lines.location);
        if (decide(command, slice, selection, typed) != whole)
            fail();
    }
    return 0;
}
