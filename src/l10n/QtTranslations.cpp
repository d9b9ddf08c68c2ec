#include "l10n/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <vector>

namespace {

// The catalogues of the parts of the toolkit the program shows: widgets, dialogs, key names and
// network errors come from the base one; the preview's context menu from the web engine's.
constexpr const char *catalogues[] = {"qtbase", "qtwebengine"};

std::vector<std::unique_ptr<QTranslator>> &installedTranslators()
{
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

} // namespace

namespace QtTranslations {

QString catalogueSuffix(AppLanguage language)
{
    switch (language) {
    case AppLanguage::zhHans:
        return QStringLiteral("zh_CN");
    case AppLanguage::zhHant:
        return QStringLiteral("zh_TW");
    case AppLanguage::ja:
        return QStringLiteral("ja");
    case AppLanguage::ko:
        return QStringLiteral("ko");
    case AppLanguage::de:
        return QStringLiteral("de");
    case AppLanguage::fr:
        return QStringLiteral("fr");
    case AppLanguage::es:
        return QStringLiteral("es");
    case AppLanguage::en:
    case AppLanguage::system:
        break;
    }
    return {};
}

QString installedFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QStringList install(AppLanguage language, const QString &folder)
{
    if (!QCoreApplication::instance())
        return {};
    // The new catalogues go in before the old ones come out, so that no moment shows English
    // between two other languages.
    std::vector<std::unique_ptr<QTranslator>> loaded;
    QStringList names;
    const QString suffix = catalogueSuffix(language);
    if (!suffix.isEmpty()) {
        for (const char *catalogue : catalogues) {
            const QString name = QLatin1String(catalogue) + u'_' + suffix + QStringLiteral(".qm");
            auto translator = std::make_unique<QTranslator>();
            // A catalogue the system does not have for this language leaves those texts in English.
            if (!QFileInfo::exists(QDir(folder).filePath(name)) || !translator->load(name, folder))
                continue;
            QCoreApplication::installTranslator(translator.get());
            loaded.push_back(std::move(translator));
            names.append(name);
        }
    }
    for (const std::unique_ptr<QTranslator> &old : installedTranslators())
        QCoreApplication::removeTranslator(old.get());
    installedTranslators() = std::move(loaded);
    return names;
}

} // namespace QtTranslations
