#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "platform/DelayedTask.h"
#include "text/SearchEngine.h"
#include "text/TextRange.h"

class FindReplaceBarView;
class MarkdownTextView;
class QWidget;

// A window's find and replace: the last search (its matches, the current one, the needle and its
// case option), the search that runs again once typing pauses, and the floating find bar, made on
// first need over the work area and wired here. It searches a snapshot of the text view's buffer
// (its one flat string, shared while the text is unchanged, so each key typed into the find field
// costs the search alone), paints and scrolls in the text view, and changes the text only through
// the view's edit sequence (one undo step per replacement, Replace All included). Main thread only.
class DocumentSearch : public QObject {
    Q_OBJECT
public:
    // What the search works on, from its window.
    struct Context {
        MarkdownTextView *textView = nullptr;
        QWidget *barParent = nullptr; // the work area the bar floats over
    };
    explicit DocumentSearch(Context context, QObject *parent = nullptr);
    ~DocumentSearch() override;

    // Searches the text for `needle` afresh; the match at or after the selection is current.
    void search(const QString &needle, bool caseSensitive);
    // Find Next and Find Previous (the bar opens first when it is closed).
    void findNext();
    void findPrevious();
    // Opens the bar (seeded from a short selection), with its replace row when asked, and
    // searches for what it holds; closes it and clears the painted matches.
    void showBar(bool showReplace);
    void hideBar();
    FindReplaceBarView *bar() const; // null before it is first needed
    bool isBarShown() const;         // presented (and not dismissed since)

    // The last search: its matches (ranges of the text as it was searched), the current one (-1
    // for none), the needle and its case option.
    const QList<TextRange> &matches() const { return m_matches; }
    qsizetype currentIndex() const { return m_currentIndex; }
    const QString &needle() const { return m_needle; }
    bool isCaseSensitive() const { return m_caseSensitive; }
    // The whole-words and regular-expression options; like the case option they outlive closing
    // the bar. Setting one searches again while the bar is shown.
    bool isWholeWords() const { return m_wholeWords; }
    bool isRegularExpression() const { return m_regularExpression; }
    void setWholeWords(bool wholeWords);
    void setRegularExpression(bool regularExpression);

    // After an edit: the search runs again once typing pauses (while the bar shows).
    void scheduleRefresh();
    // The text was replaced whole (a reload, a reopen in another encoding): the counter and the
    // painted matches follow the new text at once.
    void textReplaced();
    const DelayedTask &pendingRefresh() const { return m_pendingRefresh; }
    DelayedTask &pendingRefresh() { return m_pendingRefresh; }

signals:
    // The bar's height changed, or it is about to show: the window places it over the work area.
    void barNeedsPlacing();
    // The bar closed: the keys go back to the document.
    void barClosed();

private:
    // Find Next and Find Previous: `step` picks the match to go to from the current one.
    void stepToMatch(qsizetype (*step)(qsizetype current, qsizetype count));
    // The bar's previous and next: makes match `index` current (nothing when out of range).
    void selectMatch(qsizetype index);
    // Paints the matches (the current one apart), scrolls to the current one; the counter follows.
    void applyHighlightsAndFocus();
    void clearHighlights();
    void forgetMatches();
    void replaceCurrentMatch(const QString &replacement);
    void replaceAllMatches(const QString &replacement);
    FindReplaceBarView *ensureBar();
    // Tells the bar why a search or replacement with the options could not be made.
    void showSearchProblem(int problem, int patternError, qsizetype errorOffset);
    SearchEngine::SearchOptions searchOptions() const;
    // The whole text as it is now: the flat text of the view's snapshot, held while the bar shows
    // so that typing a needle searches the same string again instead of making it anew.
    QString currentText();
    void forgetText();
    void replaceCurrentMatchWithOptions(const QString &replacement);

    QPointer<MarkdownTextView> m_textView;
    QPointer<QWidget> m_barParent;
    QPointer<FindReplaceBarView> m_bar; // a child of the work area: it goes with the page
    QList<TextRange> m_matches;
    qsizetype m_currentIndex = -1;
    QString m_needle;
    bool m_caseSensitive = false;
    bool m_wholeWords = false;
    bool m_regularExpression = false;
    DelayedTask m_pendingRefresh;
    QString m_heldText; // while the bar shows: the text of the snapshot below
    std::optional<quint64> m_heldRevision;
};
