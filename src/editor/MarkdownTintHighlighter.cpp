/*
 * Keeps the coloured and semibold runs of a Markdown text and turns them into layout formats for
 * one line at a time. setRuns() takes a complete set of runs with a palette, and textChanged()
 * moves the stored runs along with each edit until the next set arrives. Both report the lines
 * whose look may have changed through m_updateLines, while formats() reads the stored runs. Its
 * binary search, like the one in textChanged(), relies on m_runs being in order of position
 * without overlaps. The colour helpers shift palette colours until they stand out from the
 * background.
 */
#include "editor/MarkdownTintHighlighter.h"

#include <QFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using MarkdownHighlighting::Colour;
using MarkdownHighlighting::Run;

namespace {

// Undoes the sRGB gamma curve for one channel in 0 to 1, since luminance must be summed from
// linear light.
double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
    // The colour may be stored in another model such as HSV, so it is converted before its
    // channels are read.
    const QColor c = colour.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

bool isTinted(const Run &run)
{
    return run.semibold || run.colour != Colour::Text;
}

bool sameLook(const Run &a, const Run &b)
{
    return a.semibold == b.semibold && a.colour == b.colour;
}

} // namespace

QColor markdownAccentColour()
{
    return QColor::fromRgbF(0.88f, 0.27f, 0.23f, 1.0f);
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 21 for
// black on white (1.05 / 0.05), and the added 0.05 keeps a black colour from causing a division by
// zero.
double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background, double minimumContrast)
{
    if (contrastRatio(colour, background) >= minimumContrast)
        return colour;
    // Towards white on a dark background, towards black on a light one, keeping the hue.
    const QColor target = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const QColor from = colour.toRgb();
    // Moves in steps of 5 percent and stops at the first mix that passes, so the colour changes
    // little more than it has to.
    for (int step = 1; step <= 20; ++step) {
        const float t = float(step) / 20.0f;
        const QColor mixed = QColor::fromRgbF(from.redF() + (target.redF() - from.redF()) * t,
                                              from.greenF() + (target.greenF() - from.greenF()) * t,
                                              from.blueF() + (target.blueF() - from.blueF()) * t, from.alphaF());
        if (contrastRatio(mixed, background) >= minimumContrast)
            return mixed;
    }
    // Reached only when even pure white or black misses the minimum, which a minimum of 3.0 never
    // causes.
    return target;
}

TintPalette TintPalette::fromPalette(const QPalette &palette)
{
    const QColor background = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    TintPalette tint;
    tint.text = text;
    tint.label = text;
    // Dimmed, yet still readable: the placeholder colour where it stands out enough.
    tint.secondary = readableOn(palette.color(QPalette::Active, QPalette::PlaceholderText), background, 3.0);
    tint.link = readableOn(palette.color(QPalette::Active, QPalette::Link), background, 3.0);
    tint.accent = readableOn(markdownAccentColour(), background, 3.0);
    return tint;
}

QColor TintPalette::colour(Colour role) const
{
    switch (role) {
    case Colour::Text:
        return text;
    case Colour::Label:
        return label;
    case Colour::Secondary:
        return secondary;
    case Colour::Link:
        return link;
    case Colour::Accent:
        return accent;
    }
    // Covers a value outside the enumerators, which falls back to plain text.
    return text;
}

MarkdownTintHighlighter::MarkdownTintHighlighter(const TextBuffer &buffer, LineUpdate updateLines, QObject *parent)
    : QObject(parent), m_buffer(buffer), m_updateLines(std::move(updateLines))
{
}

// Expects the buffer to hold the new text already, because the last line is looked up at the end
// of the inserted text. For example, a run over 10 to 20, with 3 characters removed at 12 and 5
// added, becomes 10 to 12 and 17 to 22.
void MarkdownTintHighlighter::textChanged(const TextChange &change)
{
    if (m_runs.empty() || (change.removed == 0 && change.added == 0))
        return;
    const qsizetype position = change.position;
    const qsizetype removedEnd = position + change.removed;
    const qsizetype delta = change.added - change.removed;
    // The runs wholly before the change stay as they are; only those from the first one that
    // reaches the change on move.
    auto first = std::upper_bound(m_runs.begin(), m_runs.end(), position,
                                  [](qsizetype at, const Run &run) { return at < run.start + run.length; });
    std::vector<Run> moved;
    for (auto it = first; it != m_runs.end(); ++it) {
        const Run &run = *it;
        const qsizetype end = run.start + run.length;
        // With a pure insertion removedEnd equals position, so a run starting right there is
        // shifted whole and the new text before it stays plain.
        if (run.start >= removedEnd) {
            Run shifted = run;
            shifted.start += delta;
            moved.push_back(shifted);
        } else {
            // The run meets the change: what stood before and after it keeps its look, the
            // inserted text is plain.
            if (run.start < position)
                moved.push_back({run.start, position - run.start, run.semibold, run.colour});
            if (end > removedEnd)
                moved.push_back({removedEnd + delta, end - removedEnd, run.semibold, run.colour});
        }
    }
    // The moved runs are collected separately and put back in their old order, which keeps m_runs
    // sorted for the searches.
    m_runs.erase(first, m_runs.end());
    m_runs.insert(m_runs.end(), moved.begin(), moved.end());
    // Only the lines where the change begins and ends held formats before it; the lines between
    // are new text, plain (a large paste costs nothing here).
    const qsizetype lastLine = m_buffer.lineAt(position + change.added);
    m_updateLines(change.firstLine, change.firstLine);
    if (lastLine > change.firstLine)
        m_updateLines(lastLine, lastLine);
}

// The runs must come sorted by start, as they are merged with their neighbours and compared in
// that order. Plain and empty runs are dropped.
void MarkdownTintHighlighter::setRuns(const std::vector<Run> &runs, const TintPalette &palette)
{
    std::vector<Run> tinted;
    for (const Run &run : runs) {
        if (!isTinted(run) || run.length <= 0)
            continue;
        // Touching runs of the same look become one, so 0 to 4 and 4 to 9 are stored as 0 to 9.
        if (!tinted.empty() && sameLook(tinted.back(), run) && tinted.back().start + tinted.back().length == run.start)
            tinted.back().length += run.length;
        else
            tinted.push_back(run);
    }
    const bool paletteChanged = palette.text != m_palette.text || palette.label != m_palette.label ||
                                palette.secondary != m_palette.secondary || palette.link != m_palette.link ||
                                palette.accent != m_palette.accent;
    m_palette = palette;

    // The new runs and palette are in place before any line is reported, so a callback that asks
    // for formats() gets the new look.
    std::vector<Run> old = std::move(m_runs);
    m_runs = std::move(tinted);
    if (paletteChanged) {
        // A run can keep its place and role yet change colour, so comparing runs is not enough
        // here. Without runs before or after, no line shows a tint and nothing is reported.
        if (!old.empty() || !m_runs.empty())
            m_updateLines(0, m_buffer.lineCount() - 1);
        return;
    }
    // Only the lines where the old and the new runs differ are laid out again.
    auto byStart = [](const Run &a, const Run &b) {
        return std::tie(a.start, a.length, a.semibold, a.colour) < std::tie(b.start, b.length, b.semibold, b.colour);
    };
    std::vector<Run> difference;
    // Runs present in both lists cancel out, including those textChanged() has already shifted to
    // their new place. A run that changed appears in both its old and new form, so the lines it
    // left are refreshed too.
    std::set_symmetric_difference(old.begin(), old.end(), m_runs.begin(), m_runs.end(), std::back_inserter(difference),
                                  byStart);
    std::sort(difference.begin(), difference.end(), byStart);
    qsizetype lastLine = -1;
    for (const Run &run : difference)
        updateSpan(run.start, run.start + run.length, &lastLine);
}

void MarkdownTintHighlighter::updateSpan(qsizetype start, qsizetype end, qsizetype *lastLine)
{
    const qsizetype length = m_buffer.length();
    qsizetype first = m_buffer.lineAt(std::clamp<qsizetype>(start, 0, length));
    // The end is exclusive, so the last character decides the line; otherwise a run ending with a
    // line break would also report the next line. Clamping covers old runs that reach past the end
    // of the text.
    const qsizetype last = m_buffer.lineAt(std::clamp<qsizetype>(std::max(end - 1, start), 0, length));
    if (lastLine) {
        // The differences come in order: a line already laid out again is not laid out twice.
        first = std::max(first, *lastLine + 1);
        if (first > last)
            return;
        *lastLine = last;
    }
    m_updateLines(first, last);
}

QList<QTextLayout::FormatRange> MarkdownTintHighlighter::formats(TextRange line) const
{
    QList<QTextLayout::FormatRange> ranges;
    const qsizetype lineEnd = line.end();
    // Skips the runs that end at or before the line start, yet still finds one that began on an
    // earlier line.
    auto it = std::upper_bound(m_runs.begin(), m_runs.end(), line.location,
                               [](qsizetype position, const Run &run) { return position < run.start + run.length; });
    for (; it != m_runs.end() && it->start < lineEnd; ++it) {
        const qsizetype from = std::max(it->start, line.location);
        const qsizetype to = std::min(it->start + it->length, lineEnd);
        // A run spanning several lines is cut to the part inside this one, and an empty line
        // within a run adds nothing.
        if (to > from)
            ranges.append({int(from), int(to - from), formatFor(*it)});
    }
    return ranges;
}

QTextCharFormat MarkdownTintHighlighter::formatFor(const Run &run) const
{
    QTextCharFormat format;
    if (run.semibold)
        format.setFontWeight(QFont::DemiBold);
    // A semibold run in the text role gets no foreground of its own, only the weight.
    if (run.colour != Colour::Text)
        format.setForeground(m_palette.colour(run.colour));
    return format;
}
