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

#include "editor/BufferFollower.h"
#include "platform/DelayedTask.h"
#include "services/SpellDictionaries.h"
#include "text/SpellingScope.h"
#include "text/TextRange.h"

class MarkdownTextView;
class QMenu;
struct TextChange;

// The spelling check of one window's text view: the misspelled words of the lines on screen,
// marked by the view; the language (the user's choice for this document, else the language its
// text is in, else the interface language); the words ignored in this document; and the context
// menu's suggestions. Lines are checked on the main thread in slices of a few milliseconds, after
// a scroll at once and after typing once it pauses, so a check never holds a frame up; the state
// of the Markdown blocks (code, front matter) is carried down from the top of the text in slices
// too, and kept for the lines above the last change (one state every few hundred lines, so a text
// of millions of lines costs no memory per line). The marks of the lines on screen are kept here,
// with the lines they belong to (an edit moves those below it and drops those it touched), and
// handed to the view as it paints.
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
    // The generation of the marks the view shows (language, ignored words, word lists): 0 while
    // the check is off, else a number that changes whenever every mark is made anew.
    unsigned shownGeneration() const { return m_enabled ? m_generation : 0; }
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
    // The misspelled words of one line, as they were found.
    struct LineMarks {
        qsizetype line = 0;
        unsigned generation = 0;
        SpellingScope::LineState above;
        std::vector<TextRange> misspelled; // positions within the line
    };
    // A state is kept above every line whose number is a multiple of this.
    static constexpr qsizetype stateStride = 256;
    // Longer lines are not checked (their words alone would hold a frame up).
    static constexpr qsizetype longestCheckedLine = 100000;

    void schedule(int delayMs);
    void runSlice(bool untilDone);
    // Makes the states kept valid down to the one at or above `line`; false when the slice ran out.
    bool extendStates(qsizetype line, const QElapsedTimer &clock, bool untilDone);
    // The state above `line`, carried down from the state kept above it (valid down to it).
    SpellingScope::LineState stateAbove(qsizetype line) const;
    // The state below lines `from` to `to` - 1, given the state above them.
    SpellingScope::LineState carryDown(qsizetype from, qsizetype to, SpellingScope::LineState state) const;
    QString lineText(qsizetype line) const;
    std::vector<TextRange> checkLine(qsizetype line, const QString &text, const SpellingScope::LineState &above);
    bool isCorrect(const QString &word);
    void invalidate(); // language, ignored words or the word lists changed
    SpellDictionaries::Dictionary *dictionary();
    void textChanged(const TextChange &change);
    // The marks kept for `line`, current or not; null when none are.
    const LineMarks *marksOf(qsizetype line) const;
    std::vector<LineMarks>::iterator findMarks(qsizetype line);
    void forgetMarks(qsizetype line);
    // Paints lines `first` to `last` again where they show.
    void repaintLines(qsizetype first, qsizetype last);
    // Lets the view show the marks (or none while the check is off), painted again.
    void showMarks();

    QPointer<MarkdownTextView> m_view;
    BufferFollower m_follower;
    SpellDictionaries &m_dictionaries;
    bool m_enabled = false;
    bool m_markdown = true;
    QString m_chosen;
    QString m_guessed;
    QString m_fallback;
    unsigned m_generation = 1;
    QSet<QString> m_ignored;
    QHash<QString, bool> m_known; // words already asked of the dictionary
    // The state above line i * stateStride, valid for the first m_validStates of them.
    std::vector<SpellingScope::LineState> m_states;
    qsizetype m_validStates = 1;
    std::vector<LineMarks> m_marks; // by line, of lines on screen or near it
    // The word being typed is not marked until the caret leaves it.
    qsizetype m_typingLine = -1;
    DelayedTask m_pending;
    bool m_sliceQueued = false;
    bool m_started = false;
    bool m_guessOwed = true;
    std::function<bool()> m_isMarkdown;
    std::function<QString()> m_interfaceLanguage;
};
