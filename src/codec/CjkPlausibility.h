#pragma once

#include <QStringView>

#include "codec/TextFileEncoding.h"

// Which reading of East Asian multi-byte bytes is real text. GB 18030 decodes almost every
// Shift_JIS, EUC-KR and Big5 byte sequence without an error, so strict decoding alone cannot tell
// them apart; the characters each reading produces can. Japanese text is full of kana, Korean of a
// few hundred Hangul syllables, Chinese of a few hundred Han characters, while the same bytes read
// in a wrong encoding give characters spread evenly over thousands of rare ones.
namespace CjkPlausibility {

// How strongly `text` (one encoding's reading of the bytes) reads as text of that encoding's
// language: the number of its characters that are the language's own frequent ones (kana for
// Shift_JIS; frequent Hangul syllables for EUC-KR; frequent simplified or traditional Han
// characters for GB 18030 and Big5).
int evidence(QStringView text, StringEncoding encoding);

// Whether a reading with `challenger` evidence clearly beats the reading with `incumbent`
// evidence, which is kept otherwise: without clear evidence the file reads as it always did.
bool clearlyBetter(int challenger, int incumbent);

} // namespace CjkPlausibility
