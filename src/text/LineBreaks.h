#pragma once

#include <QString>

// The editor holds every line break as a line feed, whatever the file on disk uses: a CR LF pair
// and a lone CR each become one LF. The document's own line ending is kept beside the text and
// written back on save. A text without CR comes back as it was, sharing its buffer.
QString withLineFeeds(QString text);
