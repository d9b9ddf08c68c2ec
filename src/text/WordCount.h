#pragma once

#include <QStringView>
#include <QtGlobal>

#include <atomic>

#include "text/TextRange.h"

// The status bar's word count, by the word break rules of Unicode as ICU applies them: a word is
// a run that holds a letter, a digit, kana or an ideograph; spaces and punctuation are none. So
// "don't" and "3.14" are one word each, "Grüße, Welt" two, and Japanese and Chinese, written
// without spaces, count the words ICU's dictionaries find in them.
namespace WordCount {

// The words of `text`.
qsizetype countWords(QStringView text);

// The words of `text` that lie inside `range` (clamped to the text). A word that the range cuts
// counts when the range holds part of it, as a reader of the selection would count it.
qsizetype countWordsIn(QStringView text, TextRange range);

// The same as countWords for a text too long to count between two keystrokes: it reads the text
// in pieces and gives up, returning -1, as soon as `cancelled` becomes true (a newer count wants
// the time), so a worker thread never finishes a count nobody will show.
qsizetype countWords(QStringView text, const std::atomic<bool> &cancelled);

} // namespace WordCount
