/*
 * Builds complete HTML pages from a document's text, with the file extension choosing the path.
 * Markdown is embedded as a JSON array in a script and converted by the marked library when the
 * page loads; source and text files are escaped into a preformatted block; HTML is wrapped or
 * passed through. Preview pages also carry a content security policy naming the hash of each
 * script, so the text between script tags must match what was hashed. A loaded Markdown preview is
 * then refreshed by small script calls built here, without a new page. The constructors fill the
 * assets and the render methods only read them.
 */
#include "render/MarkdownRenderer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <future>

#include "platform/AppEnvironment.h"
#include "platform/BuildSettings.h"

// The resources are compiled into a static library; nothing else references them, so their
// registration is asked for explicitly before the first read.
static void registerCompiledResources()
{
    // The static's initializer runs once, however many renderers are made and from whichever
    // thread. Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands
    // outside the unnamed one.
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

namespace {

// Source and plain-text files: shown as a preformatted block, never as Markdown.
const QSet<QString> &plainTextExtensions()
{
    // Built at first use and shared afterwards. Entries are lower case and have no dot, so a
    // lookup must bring the extension in that form, as pageKind() does with toLower().
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const char *ext :
             {"txt",     "text",  "log",  "conf",       "cfg",     "ini",   "env",  "properties", "tsv",  "csv",
              "diff",    "patch", "json", "jsonc",      "jsonl",   "yaml",  "yml",  "toml",       "xml",  "plist",
              "css",     "scss",  "less", "js",         "mjs",     "cjs",   "jsx",  "ts",         "tsx",  "py",
              "rb",      "go",    "rs",   "java",       "kt",      "swift", "c",    "h",          "cpp",  "hpp",
              "m",       "mm",    "cs",   "php",        "lua",     "sh",    "bash", "zsh",        "fish", "sql",
              "graphql", "tex",   "bib",  "dockerfile", "makefile"})
            set.insert(QString::fromLatin1(ext));
        return set;
    }();
    return extensions;
}

// The first three lines take 16, 7 and 7 characters, newlines included, which makes the 30 of
// `headEnd`. Changing the text before the first meta element means changing that number too, or
// the policy would be inserted in the middle of a tag.
const QString headPiece = QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                         "<title>");
// The policy of the preview goes right after "<head>\n", before anything else in the head.
constexpr qsizetype headEnd = 30;
const QString footerOpen = QStringLiteral("<div class=\"zestra-print-footer\">");
const QString footerSeparator = QStringLiteral(" \u00B7 ");

// This and the closing part surround the array from jsonArrayOfString(), so the text "a" gives
// `var raw = (["a"])[0] || "";`. Both parts are hashed as well as written to the page:
// renderMarkdown() and conversionScriptHash() must join them in the same order with nothing added
// between.
const QString markdownScriptOpen = QStringLiteral("\n(function() {\n    var raw = (");
// With `breaks` on, a single newline in a paragraph becomes a line break. If the marked script is
// empty or failed to run, the typeof test falls back to showing the raw text, so the page is not
// left blank.
const QString markdownScriptClose =
    QStringLiteral(")[0] || \"\";\n"
                   "    if (typeof marked !== 'undefined') {\n"
                   "        marked.use({ gfm: true, breaks: true });\n"
                   "        document.getElementById('content').innerHTML = marked.parse(raw);\n"
                   "    } else {\n"
                   "        document.getElementById('content').innerText = raw;\n"
                   "    }\n"
                   "})();\n");

// The preview's own script, run before the page's conversion. It lets a refresh hand over only
// the new text: the text is cut into pieces that marked converts alone exactly as within the
// whole (each begins at a heading after a blank line, outside fenced code, raw HTML that runs on
// across blank lines, and texts with link definitions, which reach across the whole text); only
// the pieces that changed are converted again, and only their part of the page is replaced, in
// runs whose markup closes everything it opens, so the rest of the page keeps its layout.
const QString previewScript = QStringLiteral(R"js(
(function() {
    var content = document.getElementById('content');
    // The text the page shows and the number it came with, so that a later refresh may hand over
    // only what changed since: the units from `start` on, `removed` long, become `inserted`.
    var held = null;
    function hold(text, number) {
        held = typeof number === 'number' ? {text: text, number: number} : null;
        return true;
    }
    window.brimvaleShowEdit = function(base, number, start, removed, inserted) {
        if (!held || held.number !== base || typeof window.brimvaleShowText !== 'function' || start < 0 ||
            removed < 0 || start + removed > held.text.length)
            return false;
        return window.brimvaleShowText(held.text.slice(0, start) + inserted + held.text.slice(start + removed),
                                       number);
    };
    if (typeof marked === 'undefined') {
        window.brimvaleShowText = function(text, number) {
            content.innerText = text;
            return hold(text, number);
        };
        return;
    }
    var parseWhole = marked.parse;
    // Headings get ids made from their text as the common web convention makes them (lower case,
    // spaces to hyphens, other punctuation dropped, repeats numbered), so that a link to
    // "#the-end" scrolls to "The End". Ids that the document gives its own elements stay, and no
    // heading takes one of them.
    var given = new WeakMap(); // heading: the id it was given here
    var rxNotInSlug = /[^\p{L}\p{M}\p{N}\p{Pc} -]/gu;
    function ours(element) {
        return given.get(element) === element.id;
    }
    function nameHeadings() {
        var taken = new Map();
        var owned = content.querySelectorAll('[id]');
        for (var i = 0; i < owned.length; ++i) {
            if (!ours(owned[i]))
                taken.set(owned[i].id, 0);
        }
        var headings = content.querySelectorAll('h1, h2, h3, h4, h5, h6');
        for (i = 0; i < headings.length; ++i) {
            var heading = headings[i];
            if (heading.id && !ours(heading))
                continue;
            var base = heading.textContent.toLowerCase().replace(rxNotInSlug, '').replace(/ /g, '-');
            var slug = base;
            while (taken.has(slug)) {
                taken.set(base, taken.get(base) + 1);
                slug = base + '-' + taken.get(base);
            }
            taken.set(slug, 0);
            if (slug)
                heading.id = slug;
            else
                heading.removeAttribute('id');
            given.set(heading, heading.id);
        }
    }
    document.addEventListener('DOMContentLoaded', nameHeadings);
    var pieces = [];
    var units = null;
    var rxFence = /^ {0,3}(`{3,}|~{3,})(.*)$/;
    var rxFenceEnd = /^ {0,3}(`{3,}|~{3,}) *$/;
    var rxRaw = /^ {0,3}<(?:(script|pre|style|textarea)(?:[\s>]|$)|(!--)|(\?)|(![A-Za-z])|(!\[CDATA\[))/i;
    var rxHeading = /^#{1,6}(?:[ \t]|$)/;
    var rxBlank = /^ *$/;
    var rxDefinition = /^ {0,3}\[/m;
    function split(text) {
        if (text.indexOf(']:') >= 0 && rxDefinition.test(text))
            return [text];
        var out = [], start = 0, pos = 0, n = text.length, blankBefore = true, fence = null, rawEnd = null;
        while (pos < n) {
            var eol = text.indexOf('\n', pos);
            if (eol < 0)
                eol = n;
            var line = text.slice(pos, eol), m;
            if (fence) {
                m = rxFenceEnd.exec(line);
                if (m && m[1].charAt(0) === fence.charAt(0) && m[1].length >= fence.length)
                    fence = null;
            } else if (rawEnd) {
                if (line.toLowerCase().indexOf(rawEnd) >= 0)
                    rawEnd = null;
            } else {
                if (blankBefore && pos > start && rxHeading.test(line)) {
                    out.push(text.slice(start, pos));
                    start = pos;
                }
                m = rxFence.exec(line);
                if (m && !(m[1].charAt(0) === '`' && m[2].indexOf('`') >= 0)) {
                    fence = m[1];
                } else if ((m = rxRaw.exec(line))) {
                    rawEnd = m[1] ? '</' + m[1].toLowerCase() + '>' : m[2] ? '-->' : m[3] ? '?>' : m[4] ? '>' : ']]>';
                    var rest = line.slice(m[0].length).toLowerCase();
                    if (rest.indexOf(rawEnd) >= 0 || (m[2] && /^-?>/.test(rest)))
                        rawEnd = null;
                }
            }
            blankBefore = rxBlank.test(line);
            pos = eol + 1;
        }
        out.push(text.slice(start));
        return out;
    }
    function render(text) {
        text = text.replace(/\r\n?/g, '\n');
        var known = new Map();
        for (var i = 0; i < pieces.length; ++i)
            known.set(pieces[i].text, pieces[i]);
        pieces = split(text).map(function(piece) {
            var old = known.get(piece);
            if (old)
                return old;
            var html = parseWhole.call(marked, piece);
            // A piece kept for later texts must not keep the whole text it was cut from.
            piece = (' ' + piece).slice(1);
            // Whether the piece's markup, read alone, closes everything it opens.
            var open = [];
            return {text: piece, html: html, closed: scan(html, open) && !open.length};
        });
        return pieces;
    }
    var voidElements = new Set(['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'keygen', 'link',
                                'meta', 'param', 'source', 'track', 'wbr']);
    var rawTextElements = new Set(['script', 'style', 'textarea', 'title', 'xmp', 'iframe', 'noembed', 'noframes',
                                   'noscript']);
    var rxMarkup = /<(\/?)([A-Za-z][^\s\/>]*)|\x3c!--|<[!?]|<\/(?![A-Za-z])/g;
    function scan(html, open) {
        rxMarkup.lastIndex = 0;
        var m;
        while ((m = rxMarkup.exec(html))) {
            var at = m.index, end;
            if (m[0] === '\x3c!--') {
                if (/^\x3c!---?>/.test(html.substr(at, 6))) {
                    rxMarkup.lastIndex = at + (html.charAt(at + 4) === '>' ? 5 : 6);
                    continue;
                }
                end = html.indexOf('-->', at + 4);
                if (end < 0)
                    return false;
                rxMarkup.lastIndex = end + 3;
                continue;
            }
            if (m[2] === undefined) {
                end = html.indexOf('>', at);
                if (end < 0)
                    return false;
                rxMarkup.lastIndex = end + 1;
                continue;
            }
            var i = rxMarkup.lastIndex, quote = '', afterEquals = false;
            for (; i < html.length; ++i) {
                var c = html.charAt(i);
                if (quote) {
                    if (c === quote) {
                        quote = '';
                        afterEquals = false;
                    }
                } else if (c === '>') {
                    break;
                } else if (afterEquals && (c === '"' || c === "'")) {
                    quote = c;
                } else if (c === '=') {
                    afterEquals = true;
                } else if (!/\s/.test(c)) {
                    afterEquals = false;
                }
            }
            if (i >= html.length)
                return false;
            rxMarkup.lastIndex = i + 1;
            var name = m[2].toLowerCase();
            if (name === 'svg' || name === 'math' || name === 'plaintext')
                return false;
            if (m[1]) {
                if (!open.length || open.pop() !== name)
                    return false;
            } else if (!voidElements.has(name)) {
                if (rawTextElements.has(name)) {
                    end = html.toLowerCase().indexOf('</' + name, i + 1);
                    if (end < 0)
                        return false;
                    rxMarkup.lastIndex = end;
                }
                open.push(name);
            }
        }
        return true;
    }
    function group(list) {
        var out = [], html = '', open = [];
        for (var i = 0; i < list.length; ++i) {
            if (!open.length && list[i].closed) {
                if (html)
                    out.push({html: html, nodes: []});
                out.push({html: list[i].html, nodes: []});
                html = '';
                continue;
            }
            html += list[i].html;
            if (!scan(list[i].html, open)) {
                for (++i; i < list.length; ++i)
                    html += list[i].html;
                break;
            }
            if (!open.length) {
                out.push({html: html, nodes: []});
                html = '';
            }
        }
        if (html)
            out.push({html: html, nodes: []});
        return out;
    }
    // The first text handed over finds the page as its own conversion left it: each run of the
    // last text takes the nodes that its markup makes, if they are there as expected.
    function adopt(previous) {
        var nodes = content.childNodes, at = 0, holder = document.createElement('div');
        for (var i = 0; i < previous.length; ++i) {
            holder.innerHTML = previous[i].html;
            var made = holder.childNodes;
            if (at + made.length > nodes.length)
                return false;
            for (var j = 0; j < made.length; ++j) {
                if (nodes[at + j].nodeName !== made[j].nodeName)
                    return false;
            }
            previous[i].nodes = Array.prototype.slice.call(nodes, at, at + made.length);
            at += made.length;
        }
        holder.textContent = '';
        if (at !== nodes.length)
            return false;
        units = previous;
        return true;
    }
    function insert(unit, before) {
        var holder = document.createElement('div');
        holder.innerHTML = unit.html;
        unit.nodes = Array.prototype.slice.call(holder.childNodes);
        var fragment = document.createDocumentFragment();
        for (var i = 0; i < unit.nodes.length; ++i)
            fragment.appendChild(unit.nodes[i]);
        content.insertBefore(fragment, before);
    }
    // The page's own conversion, which follows, goes through the pieces too, so that the first
    // text handed over finds them converted already.
    var firstConversion = true;
    marked.use({hooks: {provideLexer: function(block) {
        if (!firstConversion || !block)
            return false;
        firstConversion = false;
        return function(text) {
            var html = render(text).map(function(piece) { return piece.html; }).join('');
            return [{type: 'html', block: true, pre: false, raw: text, text: html}];
        };
    }}});
    window.brimvaleShowText = function(text, number) {
        var shown = pieces;
        var next = group(render(text));
        if (units === null && !adopt(group(shown))) {
            content.textContent = '';
            for (var k = 0; k < next.length; ++k)
                insert(next[k], null);
            units = next;
            nameHeadings();
            return hold(text, number);
        }
        var start = 0, oldEnd = units.length, newEnd = next.length;
        while (start < oldEnd && start < newEnd && units[start].html === next[start].html) {
            next[start].nodes = units[start].nodes;
            ++start;
        }
        while (oldEnd > start && newEnd > start && units[oldEnd - 1].html === next[newEnd - 1].html) {
            next[newEnd - 1].nodes = units[oldEnd - 1].nodes;
            --oldEnd;
            --newEnd;
        }
        var before = null;
        for (var j = oldEnd; j < units.length && !before; ++j)
            before = units[j].nodes.length ? units[j].nodes[0] : null;
        for (j = start; j < oldEnd; ++j)
            units[j].nodes.forEach(function(node) { node.remove(); });
        for (j = start; j < newEnd; ++j)
            insert(next[j], before);
        units = next;
        nameHeadings();
        return hold(text, number);
    };
})();
)js");

// The policy is put into a double-quoted attribute without escaping, so it must not contain a
// double quote. The keywords and hashes of a policy use single quotes.
QString policyElement(const QString &policy)
{
    return QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") + policy + QStringLiteral("\">\n");
}

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Gives a policy source for one inline script. The browser hashes the UTF-8 text between the
// script tags, including line breaks, so `script` must be that exact text. The 32-byte digest
// makes 44 base64 characters, and with the prefix and the quotes the result is 53 characters long,
// whatever the script.
QString scriptHash(const QString &script)
{
    const QByteArray digest = QCryptographicHash::hash(script.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("'sha256-") + QString::fromLatin1(digest.toBase64()) + QLatin1Char('\'');
}

// The title goes in as it is, so the caller must have passed it through escapeHTML() first.
void appendFooter(QString &page, const QString &escapedTitle)
{
    page += footerOpen;
    page += BuildSettings::websiteHost();
    page += footerSeparator;
    page += escapedTitle;
    page += QLatin1String("</div>\n");
}

// Where the policy goes in a page that is passed through unchanged: after a leading doctype,
// so the page keeps its rendering mode, and before anything that could run.
qsizetype policyInsertionPoint(const QString &page)
{
    qsizetype i = 0;
    while (i < page.size() && page.at(i).isSpace())
        ++i;
    // A page shorter than the nine characters gives a shorter slice, which simply does not match.
    // For "\n<!DOCTYPE html><html>" the scan stops at 1, the closing bracket is at 15 and the
    // result is 16, right before the html tag.
    if (QStringView(page).mid(i, 9).compare(QLatin1String("<!doctype"), Qt::CaseInsensitive) == 0) {
        const qsizetype end = page.indexOf(QLatin1Char('>'), i);
        if (end >= 0)
            return end + 1;
    }
    // With no leading doctype, or one that is not closed, the policy goes in front of everything;
    // the HTML parser then opens a head for the meta element by itself.
    return 0;
}

} // namespace

MarkdownRenderer &MarkdownRenderer::shared()
{
    static MarkdownRenderer instance;
    return instance;
}

MarkdownRenderer::MarkdownRenderer()
{
    loadAssets();
    // Must come after loadAssets(): a hash of the still empty field would not match the script
    // written to the page, and the preview's policy would block marked.
    m_markedHash = scriptHash(m_markedJS);
}

MarkdownRenderer::MarkdownRenderer(QString markedJS, QString printCSS)
    : m_markedJS(std::move(markedJS)), m_printCSS(std::move(printCSS))
{
    // Taken from the field and not from the parameter, which has been moved from by now.
    m_markedHash = scriptHash(m_markedJS);
}

void MarkdownRenderer::loadAssets()
{
    registerCompiledResources();
    // A missing resource leaves its field empty: pages stay usable, only unstyled or unconverted.
    m_printCSS = readResource(QStringLiteral(":/print_style.css"));
    m_markedJS = readResource(QStringLiteral(":/marked.min.js"));
}

// Expects the extension without its dot: "HTM" gives html, "py" gives plainText. Whatever is in
// neither group counts as Markdown, and that includes "md" and an empty extension, so a new source
// format stays Markdown until it is added to the set.
MarkdownRenderer::PageKind MarkdownRenderer::pageKind(const QString &fileExtension)
{
    const QString ext = fileExtension.toLower();
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return PageKind::html;
    if (plainTextExtensions().contains(ext))
        return PageKind::plainText;
    return PageKind::markdown;
}

// Ordinary characters are copied in whole runs, and only the four special ones break a run. For
// "a<b" the loop stops at 1, appends "a" and "&lt;" and sets runStart to 2; the append after the
// loop adds "b". The apostrophe is left alone, so the result fits element text and double-quoted
// attributes, but not single-quoted ones.
QString MarkdownRenderer::escapeHTML(QStringView text)
{
    QString out;
    out.reserve(text.size() + text.size() / 16 + 16);
    const QChar *data = text.data();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        const char *entity = nullptr;
        switch (c) {
        case u'&':
            entity = "&amp;";
            break;
        case u'<':
            entity = "&lt;";
            break;
        case u'>':
            entity = "&gt;";
            break;
        case u'"':
            entity = "&quot;";
            break;
        default:
            // Goes on with the for loop, not just out of the switch, so runStart stays and the run
            // grows.
            continue;
        }
        out.append(data + runStart, i - runStart);
        out.append(QLatin1String(entity));
        runStart = i + 1;
    }
    out.append(data + runStart, n - runStart);
    return out;
}

// Makes a literal that is both JSON and JavaScript: an array of one string, which is why the
// scripts read it with `[0]`. It works in runs like escapeHTML(), and characters outside ASCII
// stay as they are. The page gets back the same UTF-16 units that `text` holds, which the offsets
// of previewEditScript() depend on.
QString MarkdownRenderer::jsonArrayOfString(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + text.size() / 8 + 8);
    out.append(QLatin1String("[\""));
    const QChar *data = text.data();
    const qsizetype n = text.size();
    qsizetype runStart = 0;
    // Writes the pending run up to `i` and starts the next one behind it. The unit at `i` itself
    // is dropped, so each call must be followed by appending its escape.
    auto flush = [&](qsizetype i) {
        out.append(data + runStart, i - runStart);
        runStart = i + 1;
    };
    auto appendUnicodeEscape = [&](char16_t c) {
        const char16_t escape[6] = {u'\\',
                                    u'u',
                                    char16_t(hex[(c >> 12) & 0xF]),
                                    char16_t(hex[(c >> 8) & 0xF]),
                                    char16_t(hex[(c >> 4) & 0xF]),
                                    char16_t(hex[c & 0xF])};
        out.append(reinterpret_cast<const QChar *>(escape), 6);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        // The common case leaves at once: whatever is not a control character, a quote, a
        // backslash, a slash or a surrogate stays in the current run.
        if (c >= 0x20 && c != u'"' && c != u'\\' && c != u'/' && (c < 0xD800 || c > 0xDFFF))
            continue;
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is not read past; it falls through and is escaped as a lone one.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(data[i + 1].unicode())) {
            ++i; // a well-formed pair is a character like any other
            continue;
        }
        flush(i);
        switch (c) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        // JSON does not require this escape, but the script element does: a "</script>" in the
        // document would end the element early, while "<\/script>" does not and still reads as the
        // same string.
        case u'/':
            out.append(QLatin1String("\\/"));
            break;
        case u'\b':
            out.append(QLatin1String("\\b"));
            break;
        case u'\f':
            out.append(QLatin1String("\\f"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            // Other control characters, and a lone surrogate, which has no UTF-8 form: the
            // escape keeps the text exactly as the editor holds it.
            appendUnicodeEscape(c);
            break;
        }
    }
    out.append(data + runStart, n - runStart);
    out.append(QLatin1String("\"]"));
    return out;
}

namespace {

// The policy's hash of the page's conversion script, which holds the whole text: taken over the
// script's UTF-8 form a piece at a time, so the text is never copied whole once more.
QString conversionScriptHash(const QString &json)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(markdownScriptOpen.toUtf8());
    constexpr qsizetype piece = 1 << 16;
    // A literal of 150000 units goes through as 65536, 65536 and 18928. An incremental hash gives
    // the same digest as hashing the joined text, so the piece size may change without affecting
    // the result.
    for (qsizetype at = 0; at < json.size();) {
        qsizetype end = std::min(json.size(), at + piece);
        // The embedding escapes lone surrogates, so a piece never ends inside a pair but here.
        if (end < json.size() && QChar::isHighSurrogate(json.at(end - 1).unicode()))
            ++end;
        // Each piece is encoded by itself. Half a surrogate pair would turn into a replacement
        // character, the hash would differ from the browser's and the conversion script would be
        // blocked.
        hash.addData(QStringView(json).sliced(at, end - at).toUtf8());
        at = end;
    }
    hash.addData(markdownScriptClose.toUtf8());
    return QStringLiteral("'sha256-") + QString::fromLatin1(hash.result().toBase64()) + QLatin1Char('\'');
}

} // namespace

QString MarkdownRenderer::renderMarkdown(const QString &text, const QString &documentTitle, bool withPolicy) const
{
    const QString json = jsonArrayOfString(text);
    const QString title = escapeHTML(documentTitle);
    QString policy;
    // A long text's hash is taken on another core while the page is put together; the policy
    // holds a stand-in of the same length until the hash is written over it.
    std::future<QString> pendingHash;
    QString standIn;
    if (withPolicy) {
        // The preview script is a constant, so one hash serves all pages.
        static const QString previewHash = scriptHash(previewScript);
        QString initHash;
        // The limit of 262144 counts the units of the escaped literal, not of the document, so a
        // text with many quotes or newlines reaches it sooner.
        if (json.size() >= (qsizetype(1) << 18)) {
            // The task reads `json` by reference, so the string must not be changed until get()
            // has returned. Should this function leave early by an exception, the future is
            // destroyed before `json` because it is declared later, and its destructor waits for
            // the task.
            pendingHash = std::async(std::launch::async, [&json] { return conversionScriptHash(json); });
            // 44 is the base64 length of a 32-byte digest, so this is as long as a real entry. A
            // real digest has just one "=" at its end, so the search further down cannot hit one
            // of the other two hashes.
            standIn = QStringLiteral("'sha256-") + QString(44, QLatin1Char('=')) + QLatin1Char('\'');
            initHash = standIn;
        } else {
            initHash = conversionScriptHash(json);
        }
        // Each inline script of the page needs its hash in this list: marked, the preview script
        // and the conversion. A script added below without one would be blocked by the browser.
        policy = policyElement(previewContentSecurityPolicy({m_markedHash, previewHash, initHash}));
    }
    QString page;
    // An estimate that spares regrowing a page holding the whole text. The title counts twice
    // because it appears in the head and in the footer. Too small a value costs only a
    // reallocation.
    page.reserve(headPiece.size() + policy.size() + (withPolicy ? previewScript.size() + 20 : 0) + m_printCSS.size() +
                 m_markedJS.size() + json.size() + 2 * title.size() + 1024);
    page += headPiece.left(headEnd);
    // Empty without a policy, which leaves the head just as in `headPiece`. With one, it starts
    // exactly at `headEnd`, and the late write of the hash relies on that.
    page += policy;
    page += QStringView(headPiece).sliced(headEnd);
    page += title;
    page += QLatin1String("</title>\n<style>");
    page += m_printCSS;
    page += QLatin1String("</style>\n<script>");
    page += m_markedJS;
    // The content element has to stand before the scripts of the body, since they look it up by id
    // as soon as they run.
    page += QLatin1String("</script>\n</head>\n<body>\n<div id=\"content\"></div>\n");
    appendFooter(page, title);
    // Has to run after marked and before the conversion. It hooks into marked so that the first
    // conversion already goes through its pieces; placed later, it would know no pieces, and the
    // first refresh would replace the whole content instead of only the changed part.
    if (withPolicy) {
        page += QLatin1String("<script>");
        page += previewScript;
        page += QLatin1String("</script>\n");
    }
    page += QLatin1String("<script>");
    // The opening part begins with its own newline. Any space or line break added here, or around
    // `json`, would belong to the script and make its hash wrong.
    page += markdownScriptOpen;
    page += json;
    page += markdownScriptClose;
    page += QLatin1String("</script>\n</body>\n</html>");
    // Valid only if the hash was started on another thread; get() then waits for it.
    if (pendingHash.valid()) {
        const QString hash = pendingHash.get();
        // An offset within the policy plus `headEnd` is the offset within the page. Searching the
        // short policy avoids a search through the page.
        const qsizetype at = headEnd + policy.indexOf(standIn);
        Q_ASSERT(hash.size() == standIn.size() && QStringView(page).sliced(at, standIn.size()) == standIn);
        // Overwrites in place. Equal lengths mean that nothing behind it moves, however long the
        // page is.
        std::copy(hash.cbegin(), hash.cend(), page.begin() + at);
    }
    return page;
}

QString MarkdownRenderer::render(const QString &text, const QString &fileExtension, const QString &documentTitle) const
{
    switch (pageKind(fileExtension)) {
    case PageKind::html: {
        // The tag counts wherever it occurs, even inside a comment. Such a text is taken for a
        // complete page and returned unchanged, without our title, style or footer; anything else
        // is treated as a fragment and wrapped.
        if (text.contains(QLatin1String("<html"), Qt::CaseInsensitive))
            return text;
        const QString title = escapeHTML(documentTitle);
        QString page;
        page.reserve(headPiece.size() + m_printCSS.size() + text.size() + 2 * title.size() + 256);
        page += headPiece;
        page += title;
        page += QLatin1String("</title>\n<style>");
        page += m_printCSS;
        page += QLatin1String("</style>\n</head>\n<body>\n");
        // Goes in unescaped, since the fragment is markup itself.
        page += text;
        page += QLatin1Char('\n');
        appendFooter(page, title);
        page += QLatin1String("</body>\n</html>");
        return page;
    }
    case PageKind::plainText: {
        const QString title = escapeHTML(documentTitle);
        const QString body = escapeHTML(text);
        QString page;
        page.reserve(headPiece.size() + m_printCSS.size() + body.size() + 2 * title.size() + 512);
        page += headPiece;
        page += title;
        page += QLatin1String("</title>\n<style>\n");
        page += m_printCSS;
        // These rules follow the stylesheet in the same element, so they win over its rules of
        // equal weight. `pre-wrap` keeps spaces and line breaks but wraps long lines, which would
        // otherwise run off a printed page.
        page += QLatin1String(
            "\nbody { max-width: 100%; font-family: \"SF Mono\", ui-monospace, Menlo, Monaco, monospace; }\n"
            "pre { border: none; background: transparent; padding: 0; white-space: pre-wrap; font-size: 13px; "
            "line-height: 1.65; }\n"
            "</style>\n</head>\n<body>\n<pre><code>");
        // HTML drops a newline directly after a pre tag. The code tag in between keeps a blank
        // first line of the file visible.
        page += body;
        page += QLatin1String("</code></pre>\n");
        appendFooter(page, title);
        page += QLatin1String("</body>\n</html>");
        return page;
    }
    case PageKind::markdown:
        break;
    }
    // Without the policy the preview script is left out too: this page converts its text once and
    // cannot be refreshed by the edit calls.
    return renderMarkdown(text, documentTitle, false);
}

QString MarkdownRenderer::previewContentSecurityPolicy(const QStringList &scriptHashes)
{
    const QString scheme = QString::fromLatin1(AppEnvironment::previewScheme) + QLatin1Char(':');
    QString policy = QStringLiteral("default-src 'none'; script-src ");
    // In a policy 'none' must stand alone, so it is used only when there are no hashes. An empty
    // list thus forbids scripts altogether, while two hashes are joined as "script-src A B".
    policy += scriptHashes.isEmpty() ? QStringLiteral("'none'") : scriptHashes.join(QLatin1Char(' '));
    // Pictures and media come from the document's folder (through the preview scheme), inline
    // data or the web; frames may show web pages, which run in their own origin. Nothing may be
    // fetched by script, submitted, embedded as a plug-in or re-based.
    policy += QStringLiteral("; style-src 'unsafe-inline'; img-src %1 data: https: http:; media-src %1 data: https: "
                             "http:; font-src %1 data:; frame-src https: http:; connect-src 'none'; object-src "
                             "'none'; form-action 'none'; base-uri 'none'")
                  .arg(scheme);
    return policy;
}

// Builds an expression that is true only if the page took the text; where the function does not
// exist, as on a page that is not a Markdown preview, it is false instead of an error. arg()
// applies to the last literal alone, so a "%1" within the document stays untouched. The text "a"
// with number 7 ends in `(["a"][0], 7) === true)`.
QString MarkdownRenderer::previewTextScript(QStringView text, quint64 number)
{
    return QStringLiteral("(typeof window.brimvaleShowText === 'function' && window.brimvaleShowText(") +
           jsonArrayOfString(text) + QStringLiteral("[0], %1) === true)").arg(number);
}

// Offsets and lengths count UTF-16 units, the same in QString and JavaScript. If the page holds
// "abc" under number 4, then base 4, number 5, start 1, removed 1 and inserted "X" make it "aXc"
// under number 5. With another base, a range outside the text or no text held yet, the page stays
// as it is and the result is false. A fresh page holds none until previewTextScript() has run
// once.
QString MarkdownRenderer::previewEditScript(quint64 base, quint64 number, qsizetype start, qsizetype removed,
                                            QStringView inserted)
{
    // The numbers are filled into this literal before the inserted text is joined on, so percent
    // signs in that text are not taken for markers.
    return QStringLiteral("(typeof window.brimvaleShowEdit === 'function' && window.brimvaleShowEdit(%1, %2, %3, %4, ")
               .arg(base)
               .arg(number)
               .arg(start)
               .arg(removed) +
           jsonArrayOfString(inserted) + QStringLiteral("[0]) === true)");
}

QString MarkdownRenderer::renderForPreview(const QString &text, const QString &fileExtension,
                                           const QString &documentTitle) const
{
    if (pageKind(fileExtension) == PageKind::markdown)
        return renderMarkdown(text, documentTitle, true);
    // The HTML and plain-text pages carry no script of ours: whatever script a document brings
    // stays inert.
    QString page = render(text, fileExtension, documentTitle);
    // Must stay the same test as in render(). Only a wrapped page begins with `headPiece`, and in
    // a page passed through `headEnd` could fall anywhere, even inside a tag.
    const bool passedThrough =
        pageKind(fileExtension) == PageKind::html && text.contains(QLatin1String("<html"), Qt::CaseInsensitive);
    // The empty hash list gives "script-src 'none'". A wrapped "<p>Hi</p>" gets the policy at 30,
    // right after the head tag. The insert changes only this copy of the page: QString detaches
    // first, so the caller's text stays as it was.
    page.insert(passedThrough ? policyInsertionPoint(page) : headEnd, policyElement(previewContentSecurityPolicy({})));
    return page;
}
