#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// The access keys of a menu or a row of buttons: the letter that, underlined, picks an item with
// Alt (a menu title) or alone (an item of an open menu). Decided from the texts as shown, so every
// language gets keys without a column of its own in the string table.
namespace AccessKeys {

struct Item {
    QString text;    // as shown; a '&' in it is a literal ampersand
    QString hint;    // the item's English text: its key for a text with no Latin letter to mark
    QChar preferred; // the key the desktop gives this item everywhere (File F, Open O), or null
};

// The texts with their keys marked by '&' (a literal '&' doubled), one for each item, no key used
// twice. A text with Latin letters gets the preferred key when it holds that letter, else the first
// letter of one of its words not yet taken, else any free letter of it. A text without one (Chinese,
// Japanese, Korean) gets the key its hint would get, in parentheses after it: "ファイル(&F)".
// An empty text stays empty (a separator); an item no free letter fits is shown without a key.
QStringList assign(const QList<Item> &items);

// The text without its key: the '&' marks and a "(&F)" added after it removed, "&&" back to '&'.
QString plain(const QString &marked);

// The key a marked text has, upper case, or null.
QChar keyOf(const QString &marked);

} // namespace AccessKeys
