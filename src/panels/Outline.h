#pragma once

#include <QList>
#include <QStringView>

#include "panels/OutlineHeading.h"

// The outline of a Markdown text: its ATX headings of levels 1 to 4 outside code fences, in
// document order. Line indexes follow the editor's own line rule (text/TextLines.h), so a
// heading's index is exactly the line that Go to Line and the cursor position call it.
namespace Outline {

QList<OutlineHeading> extract(QStringView text);

} // namespace Outline
