#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// Turns a document's text into one complete, self-contained HTML page: the one format shared by
// the live preview, the exported file, rich copy and printing. Markdown is not converted here:
// the page carries the marked library and the raw text, and converts it when displayed.
class MarkdownRenderer {
public:
    enum class PageKind { html, plainText, markdown };

    static MarkdownRenderer &shared();

    // One complete HTML page for `text`; the kind of page follows the file-name extension.
    QString render(const QString &text, const QString &fileExtension, const QString &documentTitle) const;

    // The preview's copy of the same page: identical except for a content security policy placed
    // first, which lets only the page's own inline scripts run (by their hashes) and keeps the
    // document's own code, forms and plug-ins from running or sending anything anywhere, and, in
    // a Markdown page, the preview's own script before the conversion, which later takes new
    // texts in place of a reload (previewTextScript).
    QString renderForPreview(const QString &text, const QString &fileExtension, const QString &documentTitle) const;

    // The script that hands `text` to a Markdown page of the preview already shown, which then
    // converts and replaces only what changed; it yields true when the page has taken the text.
    // The page keeps the text under `number` for later edits.
    static QString previewTextScript(QStringView text, quint64 number);
    // The script that hands over, as number `number`, the text that the page's text number `base`
    // becomes when its `removed` units from `start` on are replaced by `inserted`; it yields false,
    // changing nothing, when the page does not hold text number `base`.
    static QString previewEditScript(quint64 base, quint64 number, qsizetype start, qsizetype removed,
                                     QStringView inserted);

    static PageKind pageKind(const QString &fileExtension);

    // Escapes &, <, > and " (ampersand first); single quotes are left as they are.
    static QString escapeHTML(QStringView text);
    // A JSON array literal holding only `text`, with every "/" written as "\/" so that the
    // sequence "</script>" can never appear in it.
    static QString jsonArrayOfString(QStringView text);
    // The policy the preview page carries; `scriptHashes` are CSP source expressions such as
    // 'sha256-...' for the scripts that may run (none: no script runs at all).
    static QString previewContentSecurityPolicy(const QStringList &scriptHashes);

    const QString &markedJS() const { return m_markedJS; }
    const QString &printCSS() const { return m_printCSS; }

    // For tests: a renderer with the given resources instead of the compiled-in ones.
    MarkdownRenderer(QString markedJS, QString printCSS);

private:
    MarkdownRenderer();
    void loadAssets();

    QString renderMarkdown(const QString &text, const QString &documentTitle, bool withPolicy) const;

    QString m_markedJS;
    QString m_printCSS;
    QString m_markedHash; // CSP hash of the marked script, computed once
};
