/*
 * Checks how TextLines::forEachLine splits text by collecting the start and length of each
 * reported line, terminator left out, and comparing the list with the expected one.
 */
#include <gtest/gtest.h>

#include <QList>
#include <QPair>

#include "text/TextLines.h"

namespace {
QList<QPair<qsizetype, qsizetype>> lines(const QString &text)
{
    QList<QPair<qsizetype, qsizetype>> out;
    TextLines::forEachLine(text, [&](qsizetype start, qsizetype length) {
        out.append({start, length});
        return true;
    });
    return out;
}
} // namespace

TEST(TextLines, EachBreakKindEndsOneLine)
{
    using L = QList<QPair<qsizetype, qsizetype>>;
    EXPECT_EQ(lines(QString()), (L{{0, 0}}));
    EXPECT_EQ(lines(QStringLiteral("a\r\nb")), (L{{0, 1}, {3, 1}}));
    EXPECT_EQ(lines(QStringLiteral("a\rb\n")), (L{{0, 1}, {2, 1}, {4, 0}}));
    EXPECT_EQ(lines(QString::fromUtf16(u"a\u2028b\u0085c\u2029")), (L{{0, 1}, {2, 1}, {4, 1}, {6, 0}}));
    EXPECT_EQ(lines(QStringLiteral("a\fb\vc")), (L{{0, 5}}));
    // The first CR stands alone and the second pairs with the LF, so the empty last line starts at
    // 3.
    EXPECT_EQ(lines(QStringLiteral("\r\r\n")), (L{{0, 0}, {1, 0}, {3, 0}}));
}
