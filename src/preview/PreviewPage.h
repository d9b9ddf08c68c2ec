#pragma once

#include <QPalette>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <memory>

// The page of one window's preview. It shows the pages the window renders under an address of
// its own (served by the preview scheme, so a document of any size previews), keeps the preview's
// navigation to what the user asked for, and runs the scroll script.
class PreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit PreviewPage(QObject *parent = nullptr);
    ~PreviewPage() override;

    // Replaces the whole page; relative paths in it resolve inside `folder`. A Markdown page of
    // the preview is shown with its `title`, so that later texts of the same document can be
    // handed to it (showText) instead of loading it again.
    void showPage(const QString &html, const QString &folder, const QString &markdownTitle = QString());
    // Hands a new text to the Markdown page shown for `folder` and `title`, which converts and
    // replaces only what changed; `wholePage` builds the whole page of that text, served if the
    // page is ever loaded again (it is kept, and called only then, so it must hold copies of what
    // it uses). False (and nothing done) when no such page is shown and ready: the caller then
    // shows the whole page.
    bool showText(const QString &text, const QString &folder, const QString &title,
                  const std::function<QString()> &wholePage);
    QUrl pageUrl() const { return m_pageUrl; }
    // The preview pages that exist, in every window: the profile may go only once there are none.
    static int liveCount();
    // Every refresh counts, whether it loaded the page or handed it a new text.
    int pagesShown() const { return m_pagesShown; }
    int textsHandedOver() const { return m_textsHandedOver; }
    // Of those, the ones handed over as a change to the text handed over before.
    int editsHandedOver() const { return m_editsHandedOver; }
    // Navigations of the main frame that went nowhere (a refresh the page asked for, a link to a
    // file).
    int navigationsRefused() const { return m_navigationsRefused; }

    // Scrolls the preview to `ratio` (0 to 1) of its scrollable height.
    void scrollToRatio(double ratio);
    // Where the page is scrolled to, for scrollToPlace() on a page of the same document later:
    // the block of the text at the top and how far it is above the top (a document's own page:
    // the pixels scrolled), told to `read` unless the page has gone meanwhile. Blocks far from the
    // screen are laid out only when near it, so the page's height, and a position in pixels,
    // changes as it scrolls; a block does not.
    void readScrollPlace(std::function<void(const QVariant &)> read);
    void scrollToPlace(const QVariant &place);
    static QString scrollPlaceScript();
    static QString scrollToPlaceScript(const QVariant &place);
    // Readies the page for paper (or returns it to the screen), then runs `done`, also when the
    // page has gone meanwhile. The engine repeats a table's foot row on every printed page and
    // keeps room for it there; a page of ours sets what comes before its footer in such a table
    // while it prints, so the footer line, fixed at each page's foot, stands in that room rather
    // than over the text. On screen the page looks as before throughout.
    void setOnPaper(bool onPaper, std::function<void()> done);
    static QString paperScript(bool onPaper);
    QString lastScrollScript() const { return m_lastScrollScript; }

    // The page's colours on screen follow `palette` when it is dark (dark page, light text, code
    // and links readable on it), and are the page's own when it is light. Printing keeps the
    // page's own. Applied to the page shown at once and to every page shown after.
    void followPalette(const QPalette &palette);
    // The style that sets the page's colours for a dark `palette`; empty for a light one.
    static QString appearanceStyle(const QPalette &palette);
    // `html` with `style` in its head, if it is one of the program's own pages (a document's own
    // complete page keeps its colours).
    static QString withAppearance(const QString &html, const QString &style);

    enum class Decision { allow, cancel, openExternally };
    // The navigation policy, first matching rule wins: frames other than the main frame are
    // allowed; the program's own load of its page is allowed; of everything else only a click
    // acts: on an anchor of the page shown it is allowed, on a web link it opens the browser.
    // Every other navigation, whatever its address, is refused.
    static Decision decide(const QUrl &url, NavigationType type, bool isMainFrame, const QUrl &currentUrl,
                           const QUrl &ownPageUrl);
    // The script that scrolls to `ratio`, written in the shortest decimal form that reads back
    // as the same number (0.0, 0.5, 1.0, 0.3333333333333333).
    static QString scrollScript(double ratio);
    static QString shortestDecimal(double value);

signals:
    // A refresh has finished: a page load has ended, or a handed-over text is in the page.
    void refreshFinished();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // The page's console (refused scripts, failed pictures) is not the user's concern: nothing
    // of it is written anywhere.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    // The script that hands `text` over as number `number`: only what changed since the text the
    // page holds, or the whole text.
    QString handOverScript(const QString &text, quint64 number);
    void forgetHeldText();

    QString m_key;
    QUrl m_pageUrl;
    int m_pagesShown = 0;
    int m_textsHandedOver = 0;
    int m_editsHandedOver = 0;
    int m_navigationsRefused = 0;
    // The Markdown page that can take new texts: its folder and title, once it has loaded.
    QString m_shownFolder;
    QString m_shownTitle;
    bool m_takesTexts = false;
    quint64 m_loadNumber = 0;
    // The last text handed to the page shown, under its number: the next refresh hands over only
    // what changed since. Forgotten whenever a page loads, as the new page holds no such text.
    QString m_heldText;
    quint64 m_heldNumber = 0;
    bool m_holdsText = false;
    quint64 m_nextTextNumber = 1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_lastScrollScript;
    QString m_appearanceStyle; // empty: the page's own colours
};
