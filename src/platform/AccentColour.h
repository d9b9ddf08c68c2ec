#pragma once

#include <QColor>

// The program's own red: the caret, the current search match and the edited marker of a tab.
inline QColor accentColour(float alpha = 1.0f)
{
    return QColor::fromRgbF(0.90f, 0.27f, 0.23f, alpha);
}
