#pragma once

#include <span>

// One key of the built-in string table with its text in each of the eight languages, in the
// order of AppLanguages::explicitCases(). Texts are UTF-8. "{WEBSITE_URL}" and "{WEBSITE_HOST}"
// stand for the build's product website and are filled in when the table is loaded.
struct StringRow {
    const char *key;
    const char *zhHans;
    const char *zhHant;
    const char *en;
    const char *ja;
    const char *ko;
    const char *de;
    const char *fr;
    const char *es;
};

// The 147 keys of the interface, then the keys of the command line, file-system errors and
// the protected view, in table order (StringTable.cpp).
std::span<const StringRow> coreStringRows();
// Keys added by later features, appended in table order (StringTableAdditions.cpp).
std::span<const StringRow> additionalStringRows();
// The Linux desktops' words for rows whose text is the Mac's word for a command in a language;
// an empty text keeps the table's (StringTableDesktop.cpp).
std::span<const StringRow> desktopStringRows();
