#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QTextCharFormat>
#include <QTextLayout>

#include <functional>
#include <vector>

#include "text/MarkdownHighlighting.h"
#include "text/TextBuffer.h"
#include "text/TextRange.h"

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

// The runs of the last tint pass, as the formats the text view lays its lines out with: never
// part of the text, the undo history or the modified state, and never reported as a change of the
// text. Between passes the runs travel with the text (an edit shifts them; inserted text is plain),
// and a new pass lays out again only the lines whose look changed, so a plain document pays
// nothing per line. A line's formats are found by a binary search in the sorted runs.
class MarkdownTintHighlighter : public QObject {
    Q_OBJECT
public:
    // Lays out lines `first` to `last` of the text again (the view's updateLines).
    using LineUpdate = std::function<void(qsizetype first, qsizetype last)>;
    // Over the text of `buffer`, which outlives the tint; its owner hands it each change of that
    // text (textChanged).
    MarkdownTintHighlighter(const TextBuffer &buffer, LineUpdate updateLines, QObject *parent = nullptr);

    // The runs of a pass over the buffer's text as it is now (covering the text or not);
    // base-look runs may be left out.
    void setRuns(const std::vector<MarkdownHighlighting::Run> &runs, const TintPalette &palette);
    // The tinted runs now shown, in text positions.
    const std::vector<MarkdownHighlighting::Run> &runs() const { return m_runs; }
    // The formats of the line `line` (a line's range): the view's LineFormats, positions those of
    // the text.
    QList<QTextLayout::FormatRange> formats(TextRange line) const;
    // After each change of the buffer's text.
    void textChanged(const TextChange &change);

private:
    // Lays out again every line meeting [start, end).
    void updateSpan(qsizetype start, qsizetype end, qsizetype *lastLine = nullptr);
    QTextCharFormat formatFor(const MarkdownHighlighting::Run &run) const;

    const TextBuffer &m_buffer;
    LineUpdate m_updateLines;
    std::vector<MarkdownHighlighting::Run> m_runs; // tinted runs only, sorted, not overlapping
    TintPalette m_palette;
};
