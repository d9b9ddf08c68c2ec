#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QTextCharFormat>

#include <vector>

#include "text/MarkdownHighlighting.h"

// The colours of the tint, from the palette of the text view: text and headings in the text
// colour, quotes dimmed, links in the link colour, markup in the accent red. Each is kept
// readable against the view's background (a dark theme lightens the red and the link blue).
struct TintPalette {
    QColor text;
    QColor label;
    QColor secondary;
    QColor link;
    QColor accent;

    static TintPalette fromPalette(const QPalette &palette);
    QColor colour(MarkdownHighlighting::Colour role) const;
};

// The red of the Markdown markup.
QColor markdownAccentColour();

// `colour` as it is when it stands out from `background` by at least `minimumContrast` (the
// contrast ratio of relative luminances), else the nearest lighter or darker shade that does.
QColor readableOn(const QColor &colour, const QColor &background, double minimumContrast = 3.0);
double contrastRatio(const QColor &a, const QColor &b);

// Shows the runs of the last tint pass as formats of the lines' layouts only: never part of the
// text, the undo history or the modified state, and never reported as a change of the text.
// Between passes the runs travel with the text (an edit shifts them; inserted text is plain), and
// a new pass repaints only the lines whose look changed, so a plain document pays nothing per line.
class MarkdownTintHighlighter : public QObject {
    Q_OBJECT
public:
    explicit MarkdownTintHighlighter(QTextDocument *document);

    // The runs of a pass (covering the text or not); base-look runs may be left out.
    void setRuns(const std::vector<MarkdownHighlighting::Run> &runs, const TintPalette &palette);
    // The tinted runs now shown, in document positions (for tests).
    const std::vector<MarkdownHighlighting::Run> &runs() const { return m_runs; }

private:
    void textChanged(int position, int removed, int added);
    // Gives every line meeting [start, end) the formats of its runs.
    void repaint(qsizetype start, qsizetype end, int *lastBlock = nullptr);
    QTextCharFormat formatFor(const MarkdownHighlighting::Run &run) const;

    QTextDocument *m_document;
    std::vector<MarkdownHighlighting::Run> m_runs; // tinted runs only, sorted, not overlapping
    TintPalette m_palette;
};
