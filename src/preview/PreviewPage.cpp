#include "preview/PreviewPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "preview/PreviewSchemeHandler.h"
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

// Only a page with a footer line of its own among the body's children is set in the table; a
// document's own complete page prints as it is. The room kept at each page's foot is the print
// style's `--footer-room`. Undoing puts every node back where it was.
const QString paperScriptSource = QStringLiteral(R"js(
(function(onPaper) {
    var body = document.body;
    var table = document.getElementById('brimvale-paper');
    var style = document.getElementById('brimvale-paper-style');
    if (!onPaper) {
        if (table) {
            var cell = table.tBodies[0].rows[0].cells[0];
            while (cell.firstChild)
                table.parentNode.insertBefore(cell.firstChild, table);
            table.remove();
        }
        if (style)
            style.remove();
        return true;
    }
    if (table || !body)
        return !!table;
    var footer = null;
    for (var child = body.firstElementChild; child && !footer; child = child.nextElementSibling) {
        if (child.classList.contains('zestra-print-footer'))
            footer = child;
    }
    if (!footer)
        return false;
    style = document.createElement('style');
    style.id = 'brimvale-paper-style';
    style.textContent =
        '@media screen { #brimvale-paper, #brimvale-paper > tbody, #brimvale-paper > tbody > tr,' +
        ' #brimvale-paper > tbody > tr > td { display: contents; } #brimvale-paper > tfoot { display: none; } }' +
        '@media print { body { padding-bottom: 0; }' +
        ' #brimvale-paper { display: table; width: 100%; max-width: none; margin: 0; overflow: visible;' +
        ' table-layout: fixed; border-collapse: collapse; border-spacing: 0; break-inside: auto; }' +
        ' #brimvale-paper > * > tr > td { padding: 0; border: 0; background: none; }' +
        ' #brimvale-paper > tfoot > tr > td { height: var(--footer-room, 28pt); } }';
    document.head.appendChild(style);
    table = document.createElement('table');
    table.id = 'brimvale-paper';
    var text = table.createTBody().insertRow().insertCell();
    table.createTFoot().insertRow().insertCell();
    while (body.firstChild !== footer)
        text.appendChild(body.firstChild);
    body.insertBefore(table, footer);
    return true;
})()js");

} // namespace

PreviewPage::PreviewPage(QObject *parent)
    : QWebEnginePage(PreviewSchemeHandler::profile(), parent), m_key(PreviewSchemeHandler::newKey()),
      m_pageUrl(PreviewSchemeHandler::pageUrl(m_key))
{
    connect(this, &QWebEnginePage::loadStarted, this, [this] { forgetHeldText(); });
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
    forgetHeldText();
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
    const quint64 number = m_nextTextNumber++;
    runJavaScript(handOverScript(text, number), [alive, self, load](const QVariant &taken) {
        if (!*alive || self->m_loadNumber != load)
            return; // a whole page has been shown since; its load reports the refresh
        if (taken.toBool()) {
            emit self->refreshFinished();
            return;
        }
        // The page did not take the text (it lost its script, or the engine started it afresh):
        // the whole page, published below, shows it.
        self->m_takesTexts = false;
        self->forgetHeldText();
        ++self->m_loadNumber;
        self->load(self->m_pageUrl);
    });
    // Scripts reach the page in the order they were run, so the next text can build on this one
    // before the page has answered; should the page refuse it, the next load forgets it.
    m_heldText = text;
    m_heldNumber = number;
    m_holdsText = true;
    // The whole page is built only when the engine asks for it (a later load of the page).
    PreviewSchemeHandler::shared().publish(
        m_key, [wholePage] { return wholePage().toUtf8(); }, folder);
    return true;
}

void PreviewPage::forgetHeldText()
{
    m_holdsText = false;
    m_heldText = QString(); // a large document's copy goes with it
}

QString PreviewPage::handOverScript(const QString &text, quint64 number)
{
    if (m_holdsText) {
        // What changed since the text held: the units between the common start and the common end.
        const qsizetype common = std::min(m_heldText.size(), text.size());
        const QChar *held = m_heldText.constData();
        const QChar *next = text.constData();
        const qsizetype start = std::mismatch(held, held + common, next).first - held;
        qsizetype end = 0;
        while (end < common - start && held[m_heldText.size() - 1 - end] == next[text.size() - 1 - end])
            ++end;
        const qsizetype removed = m_heldText.size() - start - end;
        const qsizetype inserted = text.size() - start - end;
        // A change to most of the text goes over whole.
        if (inserted <= text.size() / 2) {
            ++m_editsHandedOver;
            return MarkdownRenderer::previewEditScript(m_heldNumber, number, start, removed,
                                                       QStringView(text).sliced(start, inserted));
        }
    }
    return MarkdownRenderer::previewTextScript(text, number);
}

void PreviewPage::scrollToRatio(double ratio)
{
    m_lastScrollScript = scrollScript(ratio);
    runJavaScript(m_lastScrollScript);
}

void PreviewPage::setOnPaper(bool onPaper, std::function<void()> done)
{
    // A page going away answers with nothing from inside its destructor: `done` then waits for
    // the next turn, when nothing of the page is left to touch.
    runJavaScript(paperScript(onPaper), [alive = m_alive, done = std::move(done)](const QVariant &) {
        if (*alive)
            done();
        else
            QTimer::singleShot(0, QCoreApplication::instance(), done);
    });
}

QString PreviewPage::paperScript(bool onPaper)
{
    return paperScriptSource + (onPaper ? QStringLiteral("true);") : QStringLiteral("false);"));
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
    // The program's own load of the page it set: only the program loads an address as if typed;
    // whatever the page starts (a link, a form, a reload, a refresh or redirect) has another type.
    if (type == NavigationTypeTyped && samePage(url, ownPageUrl))
        return Decision::allow;
    // Beyond that only the user's click is acted upon. A refresh <meta>, a redirect, a reload, a
    // form or a step through the history goes nowhere, also when it names the page itself: the
    // preview would otherwise load itself again and again.
    if (type != NavigationTypeLinkClicked)
        return Decision::cancel;
    // A jump to an anchor of the page shown. A click on the page's own address without one would
    // load it again: refused like any other.
    if (url.hasFragment() && (samePage(url, currentUrl) || samePage(url, ownPageUrl)))
        return Decision::allow;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return Decision::openExternally;
    return Decision::cancel;
}

bool PreviewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    switch (decide(url, type, isMainFrame, this->url(), m_pageUrl)) {
    case Decision::allow:
        return true;
    case Decision::cancel:
        ++m_navigationsRefused;
        return false;
    case Decision::openExternally:
        // The navigation is refused first; the browser gets the address on the next turn.
        QTimer::singleShot(0, [url] { QDesktopServices::openUrl(url); });
        return false;
    }
    return false;
}
