#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The language a text is written in, told by its commonest short words (articles, conjunctions,
// prepositions), among the `candidates` (language codes such as "en", "de", "fr", "es"). Empty
// when the text gives too little to tell, or is in none of them.
namespace LanguageGuess {

QString guess(QStringView text, const QStringList &candidates);

// The languages it can tell apart.
QStringList knownLanguages();

} // namespace LanguageGuess
