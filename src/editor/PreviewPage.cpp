#include "editor/PreviewPage.h"

#include <QDesktopServices>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <memory>

#include "platform/PreviewSchemeHandler.h"
#include "render/MarkdownRenderer.h"

namespace {

// The part of an address before its first "#", as the same-page test compares it (empty parts
// dropped, so "#top" alone gives "top" and "" gives nothing).
std::optional<QString> beforeFragment(const QUrl &url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    const QStringList pieces = text.split(QLatin1Char('#'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first();
}

bool samePage(const QUrl &a, const QUrl &b)
{
    if (b.isEmpty())
        return false;
    return beforeFragment(a) == beforeFragment(b);
}

} // namespace

PreviewPage::PreviewPage(QObject *parent)
    : QWebEnginePage(PreviewSchemeHandler::profile(), parent), m_key(PreviewSchemeHandler::newKey()),
      m_pageUrl(PreviewSchemeHandler::pageUrl(m_key))
{
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_takesTexts = ok && !m_shownTitle.isEmpty();
        emit refreshFinished();
    });
}

PreviewPage::~PreviewPage()
{
    // The engine answers scripts still running with nothing while the page goes away: their
    // answers must not reach this page any more.
    *m_alive = false;
    PreviewSchemeHandler::shared().withdraw(m_key);
}

void PreviewPage::showPage(const QString &html, const QString &folder, const QString &markdownTitle)
{
    PreviewSchemeHandler::shared().publish(m_key, html.toUtf8(), folder);
    ++m_pagesShown;
    ++m_loadNumber;
    m_shownFolder = folder;
    m_shownTitle = markdownTitle;
    m_takesTexts = false;
    load(m_pageUrl);
}

bool PreviewPage::showText(const QString &text, const QString &folder, const QString &title,
                           const std::function<QString()> &wholePage)
{
    if (!m_takesTexts || isLoading() || title.isEmpty() || folder != m_shownFolder || title != m_shownTitle)
        return false;
    ++m_pagesShown;
    ++m_textsHandedOver;
    const quint64 load = m_loadNumber;
    std::shared_ptr<bool> alive = m_alive;
    PreviewPage *self = this;
    runJavaScript(MarkdownRenderer::previewTextScript(text), [alive, self, load](const QVariant &taken) {
        if (!*alive || self->m_loadNumber != load)
            return; // a whole page has been shown since; its load reports the refresh
        if (taken.toBool()) {
            emit self->refreshFinished();
            return;
        }
        // The page did not take the text (it lost its script, or the engine started it afresh):
        // the whole page, published below, shows it.
        self->m_takesTexts = false;
        ++self->m_loadNumber;
        self->load(self->m_pageUrl);
    });
    // Built while the engine converts: a later load of the page shows this text too.
    PreviewSchemeHandler::shared().publish(m_key, wholePage().toUtf8(), folder);
    return true;
}

void PreviewPage::scrollToRatio(double ratio)
{
    m_lastScrollScript = scrollScript(ratio);
    runJavaScript(m_lastScrollScript);
}

QString PreviewPage::shortestDecimal(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QLatin1String(".0");
    return text;
}

QString PreviewPage::scrollScript(double ratio)
{
    return QStringLiteral("window.scrollTo(0, (document.documentElement.scrollHeight - window.innerHeight) * ") +
           shortestDecimal(ratio) + QStringLiteral(");");
}

PreviewPage::Decision PreviewPage::decide(const QUrl &url, NavigationType type, bool isMainFrame,
                                          const QUrl &currentUrl, const QUrl &ownPageUrl)
{
    if (!isMainFrame)
        return Decision::allow;
    if (url.isEmpty() || !url.isValid())
        return Decision::cancel;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("about"))
        return Decision::allow;
    // The page's own loads (its address is the preview's) and jumps to anchors within it.
    if (samePage(url, currentUrl) || samePage(url, ownPageUrl))
        return Decision::allow;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // Only a click opens the browser; a redirect or a refresh that the page asks for by
        // itself goes nowhere.
        return type == NavigationTypeLinkClicked ? Decision::openExternally : Decision::cancel;
    }
    return Decision::cancel;
}

bool PreviewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    switch (decide(url, type, isMainFrame, this->url(), m_pageUrl)) {
    case Decision::allow:
        return true;
    case Decision::cancel:
        return false;
    case Decision::openExternally:
        // The navigation is refused first; the browser gets the address on the next turn.
        QTimer::singleShot(0, [url] { QDesktopServices::openUrl(url); });
        return false;
    }
    return false;
}
