// The spelling check of the window's text and the column of line numbers: both follow the user's
// last choice (kept in the settings), the language of the check is the document's own.
#include <QSettings>
#include <QVariantMap>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/SpellCheck.h"
#include "l10n/AppLanguage.h"
#include "l10n/L10n.h"
#include "services/SpellDictionaries.h"

namespace {

constexpr const char *spellingKey = "checkSpellingWhileTyping";
constexpr const char *spellingLanguagesKey = "spellingLanguages";
constexpr const char *lineNumbersKey = "showLineNumbers";

QString interfaceLanguageCode()
{
    // "zh-Hans" and the like: the language part is what a dictionary is named by.
    return AppLanguages::rawValue(L10n::shared().currentLanguage()).section(u'-', 0, 0);
}

} // namespace

bool EditorWindowController::spellingPreferred()
{
    return QSettings().value(QLatin1String(spellingKey), true).toBool();
}

void EditorWindowController::setSpellingPreferred(bool enabled)
{
    QSettings().setValue(QLatin1String(spellingKey), enabled);
}

bool EditorWindowController::lineNumbersPreferred()
{
    return QSettings().value(QLatin1String(lineNumbersKey), false).toBool();
}

void EditorWindowController::setLineNumbersPreferred(bool shown)
{
    QSettings().setValue(QLatin1String(lineNumbersKey), shown);
}

void EditorWindowController::setupSpellingAndLineNumbers()
{
    m_spellCheck = new SpellCheck(textView, SpellDictionaries::shared(), this);
    m_spellCheck->setSources([this] { return isMarkdownDocument(); }, [] { return interfaceLanguageCode(); });
    // The language the user chose for this file before, if any, with every file's text in the view
    // (an untitled document keeps what was chosen for it).
    connect(textView, &MarkdownTextView::textReplaced, this, [this] {
        if (m_document->filePath())
            m_spellCheck->setChosenLanguage(rememberedSpellingLanguage());
    });
    m_spellCheck->setEnabled(spellingPreferred());
    setLineNumbersShown(lineNumbersPreferred());
}

SpellCheck &EditorWindowController::spellCheck() const
{
    return *m_spellCheck;
}

void EditorWindowController::setCheckSpellingWhileTyping(bool enabled)
{
    m_spellCheck->setEnabled(enabled);
}

bool EditorWindowController::checksSpellingWhileTyping() const
{
    return m_spellCheck->isEnabled();
}

QString EditorWindowController::rememberedSpellingLanguage() const
{
    const std::optional<QString> path = m_document->filePath();
    if (!path)
        return {};
    return QSettings().value(QLatin1String(spellingLanguagesKey)).toMap().value(*path).toString();
}

void EditorWindowController::chooseSpellingLanguage(const QString &language)
{
    m_spellCheck->setChosenLanguage(language);
    // Remembered for the file (an untitled document keeps it while it is open).
    if (const std::optional<QString> path = m_document->filePath()) {
        QSettings settings;
        QVariantMap chosen = settings.value(QLatin1String(spellingLanguagesKey)).toMap();
        if (language.isEmpty())
            chosen.remove(*path);
        else
            chosen.insert(*path, language);
        settings.setValue(QLatin1String(spellingLanguagesKey), chosen);
    }
}

void EditorWindowController::setLineNumbersShown(bool shown)
{
    m_lineNumbersShown = shown;
    textView->setLineNumbersShown(shown);
}
