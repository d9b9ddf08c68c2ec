#pragma once

#include <QTextBlockUserData>

#include <vector>

#include "text/SpellingScope.h"
#include "text/TextRange.h"

// The misspelled words of one line of the text view, kept with the line's block so that they
// move with it while lines above are edited. They are marks of the view only: never part of the
// text, the undo history or the modified state. A line's marks hold while its text, the state of
// the lines above it and the checker's generation (language, ignored words) are those they were
// made for.
class SpellingMarks : public QTextBlockUserData {
public:
    int revision = -1;
    unsigned generation = 0;
    SpellingScope::LineState above;
    std::vector<TextRange> misspelled; // positions within the line
};
