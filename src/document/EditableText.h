#pragma once

#include <QString>

// Why a text cannot be edited as it is, if it cannot. Any number of lines, of any length, is
// edited: the text view lays out only what is on screen.
enum class TextProtection {
    none,
    // Characters the editor keeps out of edited text (U+2029, U+FDD0, U+FDD1): the text is shown
    // with stand-ins for them, read-only, so that a save gives them back exactly.
    specialCharacters,
};

// One pass over a text whose breaks are all "\n": what keeps it from the editable text view.
TextProtection protectionFor(const QString &text);
