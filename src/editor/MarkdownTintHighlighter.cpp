/*
 * Paints the look of text runs onto a document by giving the layouts of its lines extra formats. A
 * tint pass hands its runs to setRuns, which keeps the tinted ones and calls repaint for the lines
 * that differ from before. Between passes textChanged moves the kept runs along with each edit, so
 * the next comparison starts from where they now stand. Both paths rely on the run list staying
 * sorted by start and free of overlaps, because repaint searches it by bisection. The colours come
 * from a palette whose dimmed, link and accent entries are mixed towards white or black until they
 * contrast with the background.
 */
#include "editor/MarkdownTintHighlighter.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using MarkdownHighlighting::Colour;
using MarkdownHighlighting::Run;

namespace {

double channel(double c)
{
    // Undoes the sRGB gamma, since luminance is a weighted sum of linear light; near black the
    // curve is a straight line.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &colour)
{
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

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Runs from 1 for equal luminances to 21 for black on white (1.05 / 0.05); taking the larger
    // over the smaller makes the argument order irrelevant.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &colour, const QColor &background, double minimumContrast)
{
    // Alpha plays no part in the ratio.
    if (contrastRatio(colour, background) >= minimumContrast)
        return colour;
    // Towards white on a dark background, towards black on a light one, keeping the hue.
    const QColor target = luminance(background) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    const QColor from = colour.toRgb();
    // Mixes in steps of 5% and stops at the first that passes, so the colour moves no further than
    // needed. The 0.18 split leaves the target a ratio of about 4.5 or more (1.05 / 0.23 at the
    // border), so a minimum of 3 is met within the loop.
    for (int step = 1; step <= 20; ++step) {
        const float t = float(step) / 20.0f;
        const QColor mixed = QColor::fromRgbF(from.redF() + (target.redF() - from.redF()) * t,
                                              from.greenF() + (target.greenF() - from.greenF()) * t,
                                              from.blueF() + (target.blueF() - from.blueF()) * t, from.alphaF());
        if (contrastRatio(mixed, background) >= minimumContrast)
            return mixed;
    }
    return target;
}

TintPalette TintPalette::fromPalette(const QPalette &palette)
{
    // Reads the Active group throughout, so the tint doesn't depend on whether the window has the
    // focus.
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
    return text;
}

MarkdownTintHighlighter::MarkdownTintHighlighter(QTextDocument *document) : QObject(document), m_document(document)
{
    connect(document, &QTextDocument::contentsChange, this, &MarkdownTintHighlighter::textChanged);
}

void MarkdownTintHighlighter::textChanged(int position, int removed, int added)
{
    if (m_runs.empty() || (removed == 0 && added == 0))
        return;
    // Example: a run at 10 of length 6, with 2 characters at 12 replaced by 5. removedEnd is 14
    // and delta 3, so the run becomes 10 to 12 and 17 to 19, with the 5 new characters plain
    // between them.
    const qsizetype removedEnd = position + qsizetype(removed);
    const qsizetype delta = qsizetype(added) - qsizetype(removed);
    std::vector<Run> moved;
    // At most one run can reach past both sides of the change and split in two, hence one extra
    // place.
    moved.reserve(m_runs.size() + 1);
    for (const Run &run : m_runs) {
        const qsizetype end = run.start + run.length;
        // Text inserted exactly at a run's end leaves the run as it is, and text inserted at its
        // start pushes it along; neither takes on its look.
        if (end <= position) {
            moved.push_back(run);
        } else if (run.start >= removedEnd) {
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
    m_runs = std::move(moved);
    // Only the lines where the change begins and ends held formats before it; the lines between
    // are new text, plain and never shown with formats (a large paste costs nothing here).
    const qsizetype last = position + qsizetype(added);
    repaint(position, position + 1);
    if (m_document->findBlock(int(last)).position() > position)
        repaint(last, last + 1);
}

void MarkdownTintHighlighter::setRuns(const std::vector<Run> &runs, const TintPalette &palette)
{
    std::vector<Run> tinted;
    for (const Run &run : runs) {
        if (!isTinted(run) || run.length <= 0)
            continue;
        // Touching runs of one look become one, so the same tint cut up differently doesn't count
        // as a difference below. This needs the runs in ascending order.
        if (!tinted.empty() && sameLook(tinted.back(), run) && tinted.back().start + tinted.back().length == run.start)
            tinted.back().length += run.length;
        else
            tinted.push_back(run);
    }
    // Runs name a colour role, not a colour, so a new palette would go unnoticed in the comparison
    // of runs.
    const bool paletteChanged = palette.text != m_palette.text || palette.label != m_palette.label ||
                                palette.secondary != m_palette.secondary || palette.link != m_palette.link ||
                                palette.accent != m_palette.accent;
    m_palette = palette;

    std::vector<Run> old = std::move(m_runs);
    // Must be in place before any repaint, which builds a line's formats from m_runs and not from
    // the runs that differ.
    m_runs = std::move(tinted);
    if (paletteChanged) {
        if (!old.empty() || !m_runs.empty())
            repaint(0, m_document->characterCount());
        return;
    }
    // Only the lines where the old and the new runs differ are shown again.
    auto byStart = [](const Run &a, const Run &b) {
        return std::tie(a.start, a.length, a.semibold, a.colour) < std::tie(b.start, b.length, b.semibold, b.colour);
    };
    std::vector<Run> difference;
    // Runs present in both lists drop out; both must already be sorted by start.
    std::set_symmetric_difference(old.begin(), old.end(), m_runs.begin(), m_runs.end(), std::back_inserter(difference),
                                  byStart);
    std::sort(difference.begin(), difference.end(), byStart);
    // Carries the last line handled from one call to the next, so a line with several differing
    // runs is done once. It works because the runs come in ascending order.
    int lastBlock = -1;
    for (const Run &run : difference)
        repaint(run.start, run.start + run.length, &lastBlock);
}

void MarkdownTintHighlighter::repaint(qsizetype start, qsizetype end, int *lastBlock)
{
    // Neighbouring lines are relaid out together, which costs far less than one by one.
    qsizetype dirtyFrom = -1;
    qsizetype dirtyTo = -1;
    auto flush = [&] {
        if (dirtyFrom >= 0)
            m_document->markContentsDirty(int(dirtyFrom), int(dirtyTo - dirtyFrom));
        dirtyFrom = dirtyTo = -1;
    };
    for (QTextBlock block = m_document->findBlock(int(std::max<qsizetype>(start, 0)));
         block.isValid() && block.position() < std::max(end, start + 1); block = block.next()) {
        if (lastBlock) {
            if (block.blockNumber() <= *lastBlock)
                continue;
            *lastBlock = block.blockNumber();
        }
        const qsizetype blockStart = block.position();
        // Leaves out the block's separator, which length() counts.
        const qsizetype blockEnd = blockStart + block.length() - 1;
        QList<QTextLayout::FormatRange> ranges;
        // Finds the first run ending after the line's start, which may have begun on an earlier
        // line. For a line at 100 with 20 characters, a run from 95 to 105 is clipped to 100 to
        // 105 and stored as offset 0, length 5.
        auto it = std::upper_bound(m_runs.begin(), m_runs.end(), blockStart, [](qsizetype position, const Run &run) {
            return position < run.start + run.length;
        });
        for (; it != m_runs.end() && it->start < blockEnd; ++it) {
            const qsizetype from = std::max(it->start, blockStart);
            const qsizetype to = std::min(it->start + it->length, blockEnd);
            if (to > from)
                ranges.append({int(from - blockStart), int(to - from), formatFor(*it)});
        }
        QTextLayout *layout = block.layout();
        // A line that was plain and stays plain is left alone; one that loses its last run still
        // goes on, to have its old formats cleared.
        if (ranges.isEmpty() && layout->formats().isEmpty())
            continue;
        layout->setFormats(ranges);
        // A gap left by a skipped line ends the current stretch.
        if (blockStart != dirtyTo)
            flush();
        if (dirtyFrom < 0)
            dirtyFrom = blockStart;
        dirtyTo = blockStart + block.length();
    }
    // Outside an edit this relays the lines out without reporting a change of the text.
    flush();
}

QTextCharFormat MarkdownTintHighlighter::formatFor(const Run &run) const
{
    // Sets only what departs from the base look, so everything else keeps coming from the
    // document's own format.
    QTextCharFormat format;
    if (run.semibold)
        format.setFontWeight(QFont::DemiBold);
    if (run.colour != Colour::Text)
        format.setForeground(m_palette.colour(run.colour));
    return format;
}
