#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

#include "text/TextRange.h"

// The Markdown editing commands as pure decisions: each takes the text and the selection and
// returns the one undoable edit to make (or nothing when the command changes nothing). The window
// applies the edit through its text view, so each command is one undo step.
namespace MarkdownCommands {

// The markers the Format commands pass.
inline constexpr QStringView boldMarker = u"**";
inline constexpr QStringView italicMarker = u"*";
inline constexpr QStringView strikethroughMarker = u"~~";
inline constexpr QStringView inlineCodeMarker = u"`";
inline constexpr QStringView codeBlockPrefix = u"```\n";
inline constexpr QStringView codeBlockSuffix = u"\n```";
inline constexpr QStringView taskPrefix = u"- [ ] ";
inline constexpr QStringView bulletPrefix = u"- ";
inline constexpr QStringView numberPrefix = u"1. ";
inline constexpr QStringView quotePrefix = u"> ";

// Spaces, tabs and the other Unicode space separators; never a line break.
bool isHorizontalSpace(char16_t c);
QStringView trimmedHorizontal(QStringView text);

// The range of the whole lines that `range` touches, line breaks included (the editor's rule of
// what ends a line). A non-empty range that ends right after a line break does not take in the
// next line. The slice must cover those lines.
TextRange lineRange(const TextSlice &slice, TextRange range);

// Toggles `prefix` + `suffix` around the selection: a selection that already starts with the
// prefix and ends with the suffix loses them (the inner text stays selected); otherwise the
// markers are added, around the caret or around the selection (then selected whole).
std::optional<TextEdit> planWrap(const TextSlice &slice, TextRange selection, QStringView prefix, QStringView suffix);

// "[](https://)" with the caret between the brackets, or "[text](https://)" with the address
// part selected for typing over.
std::optional<TextEdit> planLink(const TextSlice &slice, TextRange selection);

// Toggles `prefix` on the line where the selection starts: removes it where it stands at the
// line's first non-blank character (indentation kept), adds it at the very start of the line
// when the line does not carry it. Nothing when the line carries only the prefix's trimmed form.
std::optional<TextEdit> planLinePrefixToggle(const TextSlice &slice, TextRange selection, QStringView prefix);

// Replaces the selection with `inserted` and puts the caret after it (date stamp, plain paste).
std::optional<TextEdit> planInsertion(const TextSlice &slice, TextRange selection, const QString &inserted);

// The date and time stamp: "yyyy-MM-dd HH:mm" in local time, always 16 characters.
QString dateTimeStamp(const QDateTime &moment);

} // namespace MarkdownCommands
