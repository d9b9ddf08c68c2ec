#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "platform/DelayedTask.h"
#include "services/SpellDictionaries.h"
#include "text/SpellingScope.h"
#include "text/TextRange.h"

class MarkdownTextView;
class QMenu;
class QTextBlock;

// The spelling check of one window's text view: the misspelled words of the lines on screen,
// marked by the view; the language (the user's choice for this document, else the language its
// text is in, else the interface language); the words ignored in this document; and the context
// menu's suggestions. Lines are checked on the main thread in slices of a few milliseconds, after
// a scroll at once and after typing once it pauses, so a check never holds a frame up; the state
// of the Markdown blocks (code, front matter) is carried down from the top of the text in slices
// too, and kept for the lines above the last change.
class SpellCheck : public QObject {
    Q_OBJECT
public:
    static constexpr int typingPauseMs = 300;
    static constexpr int sliceMs = 2;
    // The first check waits for the window's first frames (it loads the dictionaries).
    static constexpr int startDelayMs = 250;

    SpellCheck(MarkdownTextView *view, SpellDictionaries &dictionaries, QObject *parent = nullptr);
    ~SpellCheck() override;

    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setMarkdown(bool markdown);
    // Asked before each check: whether the document is Markdown now, and the interface language.
    void setSources(std::function<bool()> isMarkdown, std::function<QString()> interfaceLanguage);

    // The language the user chose for this document ("de", ...), or empty for the automatic one.
    void setChosenLanguage(const QString &language);
    QString chosenLanguage() const { return m_chosen; }
    // What the automatic choice falls back to: the interface language.
    void setFallbackLanguage(const QString &language);
    // Looks at the text for its language (after a file is loaded).
    void guessLanguage(QStringView text);
    // The language in effect, and whether a dictionary serves it.
    QString language() const;
    bool hasDictionary();

    // The misspelled word at `position` (its start to its end inclusive), if marked.
    std::optional<TextRange> misspelledAt(qsizetype position) const;
    // Every word marked now, in text positions.
    std::vector<TextRange> marked() const;
    // Puts the suggestions for the marked word at `position`, Add to Dictionary and Ignore All
    // before the menu's own items; nothing when no marked word is there.
    void addContextItems(QMenu *menu, qsizetype position);
    void replaceWord(TextRange word, const QString &replacement);
    void addToDictionary(const QString &word);
    void ignoreAll(const QString &word);

    // Checks every line on screen now, without slices (tests), and whether a check is waiting.
    void checkNow();
    bool isCheckPending() const { return m_pending.isPending() || m_sliceQueued; }

signals:
    // The marks changed (for tests and the status of the Spelling menu).
    void marksChanged();

private:
    void schedule(int delayMs);
    void runSlice(bool untilDone);
    bool extendStates(int blockNumber, const QElapsedTimer &clock, bool untilDone);
    bool isFresh(const QTextBlock &block) const;
    void checkBlock(QTextBlock &block);
    bool isCorrect(const QString &word);
    void invalidate(); // language, ignored words or the word lists changed
    SpellDictionaries::Dictionary *dictionary();
    void contentsChanged(int position, int removed, int added);

    QPointer<MarkdownTextView> m_view;
    SpellDictionaries &m_dictionaries;
    bool m_enabled = false;
    bool m_markdown = true;
    QString m_chosen;
    QString m_guessed;
    QString m_fallback;
    unsigned m_generation = 1;
    QSet<QString> m_ignored;
    QHash<QString, bool> m_known; // words already asked of the dictionary
    // The state above each line, valid for the first m_validStates lines.
    std::vector<SpellingScope::LineState> m_states;
    int m_validStates = 1;
    // The word being typed is not marked until the caret leaves it.
    int m_typingBlock = -1;
    DelayedTask m_pending;
    bool m_sliceQueued = false;
    bool m_started = false;
    bool m_guessOwed = true;
    std::function<bool()> m_isMarkdown;
    std::function<QString()> m_interfaceLanguage;
};
