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

// The program's own pages carry a footer line of this class (a document's own complete page does
// not); only those follow the window's colours.
constexpr QLatin1String ownPageMarker("zestra-print-footer");
constexpr QLatin1String appearanceId("brimvale-appearance");

// Puts `style` into the page shown (or takes it out when empty); true when done.
const QString appearanceScriptSource = QStringLiteral(R"js(
(function(css) {
    var style = document.getElementById('brimvale-appearance');
    if (!css) {
        if (style)
            style.remove();
        return true;
    }
    if (!style) {
        if (!document.head || !document.querySelector('.zestra-print-footer'))
            return false;
        style = document.createElement('style');
        style.id = 'brimvale-appearance';
        document.head.appendChild(style);
    }
    style.textContent = css;
    return true;
})()js");

QString jsonString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\')
            quoted += u'\\';
        if (c.unicode() < 0x20)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + u'"';
}

// `a` moved toward `b` by `share` (0 to 1), as a CSS colour.
QString mixed(const QColor &a, const QColor &b, double share)
{
    const auto channel = [share](int x, int y) { return int(std::lround(x + (y - x) * share)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()))
        .name(QColor::HexRgb);
}

int g_liveCount = 0;

} // namespace

PreviewPage::PreviewPage(QObject *parent)
    : QWebEnginePage(PreviewSchemeHandler::profile(), parent), m_key(PreviewSchemeHandler::newKey()),
      m_pageUrl(PreviewSchemeHandler::pageUrl(m_key))
{
    ++g_liveCount;
    connect(this, &QWebEnginePage::loadStarted, this, [this] { forgetHeldText(); });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_takesTexts = ok && !m_shownTitle.isEmpty();
        // A page published before the colours last changed gets the current ones.
        if (ok && !m_appearanceStyle.isEmpty())
            runJavaScript(appearanceScriptSource + jsonString(m_appearanceStyle) + QStringLiteral(");"));
        emit refreshFinished();
    });
}

PreviewPage::~PreviewPage()
{
    // The engine answers scripts still running with nothing while the page goes away: their
    // answers must not reach this page any more.
    *m_alive = false;
    PreviewSchemeHandler::shared().withdraw(m_key);
    --g_liveCount;
}

int PreviewPage::liveCount()
{
    return g_liveCount;
}

void PreviewPage::showPage(const QString &html, const QString &folder, const QString &markdownTitle)
{
    PreviewSchemeHandler::shared().publish(m_key, withAppearance(html, m_appearanceStyle).toUtf8(), folder);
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
        m_key, [wholePage, style = m_appearanceStyle] { return withAppearance(wholePage(), style).toUtf8(); }, folder);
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

void PreviewPage::readScrollPlace(std::function<void(const QVariant &)> read)
{
    runJavaScript(scrollPlaceScript(), [alive = m_alive, read = std::move(read)](const QVariant &place) {
        if (*alive)
            read(place);
    });
}

void PreviewPage::scrollToPlace(const QVariant &place)
{
    runJavaScript(scrollToPlaceScript(place));
}

QString PreviewPage::scrollPlaceScript()
{
    return QStringLiteral(R"js(
(function() {
    var content = document.getElementById('content');
    if (content) {
        for (var i = 0; i < content.children.length; ++i) {
            var box = content.children[i].getBoundingClientRect();
            if (box.bottom > 0)
                return [i, -box.top];
        }
    }
    return [-1, window.scrollY];
})())js");
}

QString PreviewPage::scrollToPlaceScript(const QVariant &place)
{
    const QVariantList parts = place.toList();
    const int block = parts.size() == 2 ? parts.at(0).toInt() : -1;
    const double offset = parts.size() == 2 ? parts.at(1).toDouble() : 0.0;
    // Again on the next frames, as the blocks near the screen are laid out and take their
    // heights (the page moves its content under the top meanwhile), and once its fonts are in.
    return QStringLiteral(R"js(
(function(block, offset) {
    var frames = 12;
    function go() {
        var content = document.getElementById('content');
        var target = content && block >= 0 ? content.children[block] : null;
        if (target) {
            target.scrollIntoView({block: 'start'});
            window.scrollBy(0, offset);
        } else {
            window.scrollTo(0, offset);
        }
    }
    function again() {
        go();
        if (--frames > 0)
            window.requestAnimationFrame(again);
    }
    again();
    if (document.fonts)
        document.fonts.ready.then(go);
})(%1, %2);)js")
        .arg(block)
        .arg(shortestDecimal(offset));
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

void PreviewPage::followPalette(const QPalette &palette)
{
    const QString style = appearanceStyle(palette);
    // Before a page paints, the view shows this colour: no white flash in a dark window.
    setBackgroundColor(style.isEmpty() ? QColor(Qt::white) : palette.color(QPalette::Base));
    if (style == m_appearanceStyle)
        return;
    m_appearanceStyle = style;
    runJavaScript(appearanceScriptSource + jsonString(style) + QStringLiteral(");"));
}

QString PreviewPage::appearanceStyle(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    QColor text = palette.color(QPalette::Active, QPalette::Text);
    if (base.lightnessF() >= 0.5)
        return {};
    // A palette whose text does not stand out from its dark page still reads light on it.
    if (text.lightnessF() < 0.6)
        text = QColor(0xe6, 0xe8, 0xeb);
    QColor link = palette.color(QPalette::Active, QPalette::Link);
    if (link.lightnessF() < 0.6)
        link = QColor(0x6c, 0xb2, 0xff);
    // The page's own colours are variables: a dark window sets them on screen, never on paper.
    return QStringLiteral("@media screen { :root { color-scheme: dark; --text: %1; --muted: %2; --background: %3; "
                          "--rule: %4; --code-background: %5; --quote-bar: %6; --table-stripe: %7; --link: %8; } }")
        .arg(text.name(QColor::HexRgb), mixed(text, base, 0.35), base.name(QColor::HexRgb), mixed(base, text, 0.2),
             mixed(base, text, 0.07), mixed(base, text, 0.28), mixed(base, text, 0.035), link.name(QColor::HexRgb));
}

QString PreviewPage::withAppearance(const QString &html, const QString &style)
{
    if (style.isEmpty() || !html.contains(ownPageMarker))
        return html;
    // After the page's own style (the first one in its head), so that it wins.
    const qsizetype end = html.indexOf(QLatin1String("</style>"));
    if (end < 0)
        return html;
    QString page = html;
    page.insert(end + 8, QStringLiteral("\n<style id=\"") + appearanceId + QStringLiteral("\">") + style +
                             QStringLiteral("</style>"));
    return page;
}
