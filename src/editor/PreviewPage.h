#pragma once

#include <QString>
#include <QUrl>
#include <QWebEnginePage>

// The page of one window's preview. It shows the pages the window renders under an address of
// its own (served by the preview scheme, so a document of any size previews), keeps the preview's
// navigation to what the user asked for, and runs the scroll script.
class PreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit PreviewPage(QObject *parent = nullptr);
    ~PreviewPage() override;

    // Replaces the whole page; relative paths in it resolve inside `folder`.
    void showPage(const QString &html, const QString &folder);
    QUrl pageUrl() const { return m_pageUrl; }
    int pagesShown() const { return m_pagesShown; }

    // Scrolls the preview to `ratio` (0 to 1) of its scrollable height.
    void scrollToRatio(double ratio);
    QString lastScrollScript() const { return m_lastScrollScript; }

    enum class Decision { allow, cancel, openExternally };
    // The navigation policy, first matching rule wins: frames other than the main frame, about:
    // and the same page are allowed; web links that the user clicked open in the browser; every
    // other navigation is refused.
    static Decision decide(const QUrl &url, NavigationType type, bool isMainFrame, const QUrl &currentUrl,
                           const QUrl &ownPageUrl);
    // The script that scrolls to `ratio`, written in the shortest decimal form that reads back
    // as the same number (0.0, 0.5, 1.0, 0.3333333333333333).
    static QString scrollScript(double ratio);
    static QString shortestDecimal(double value);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // The page's console (refused scripts, failed pictures) is not the user's concern: nothing
    // of it is written anywhere.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    QString m_key;
    QUrl m_pageUrl;
    int m_pagesShown = 0;
    QString m_lastScrollScript;
};
