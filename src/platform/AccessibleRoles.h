#pragma once

#include <QAccessible>

// The role under which screen readers meet a hand-made widget class that the toolkit only knows
// as a plain widget (a "filler"): the mode control is a group of buttons, the status bar a status
// bar. Its name, states and children stay the toolkit's. Call once per class, from its constructor.
namespace AccessibleRoles {
void expose(const char *className, QAccessible::Role role);
}
