#pragma once

#include <QString>
#include <QStringList>

#include "l10n/AppLanguage.h"

// The texts the toolkit draws itself (the text view's context menu, the open and save panels,
// the names of keys in menus, network errors) follow the interface language through the
// toolkit's own catalogues, which the system installs beside the toolkit.
namespace QtTranslations {

// The suffix of the toolkit's catalogue names for `language` ("de", "zh_CN"); empty for English,
// which the toolkit speaks without a catalogue.
QString catalogueSuffix(AppLanguage language);

// The folder the toolkit's catalogues are installed in.
QString installedFolder();

// Loads the toolkit's catalogues for `language` from `folder` and installs them in place of the
// ones installed before; English removes them. Returns the names of the files loaded. Does
// nothing without an application object.
QStringList install(AppLanguage language, const QString &folder = installedFolder());

} // namespace QtTranslations
