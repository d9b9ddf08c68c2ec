// The live preview in the real web engine takes the window's colours: a dark palette gives a dark
// page with light text, readable code blocks and links, at once when the palette changes, and
// a light palette gives the page's own colours back.
#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <cmath>
#include <memory>

#include "editor/EditorWindowController.h"
#include "editor/PreviewTestSupport.h"
#include "l10n/L10n.h"
#include "preview/PreviewPage.h"
#include "render/MarkdownRenderer.h"
#include "support/TestSupport.h"

using PreviewTest::eval;

namespace {

PreviewPage *pageOf(EditorWindowController &c)
{
    auto *web = qobject_cast<QWebEngineView *>(c.previewView());
    return web ? qobject_cast<PreviewPage *>(web->page()) : nullptr;
}

// A colour the page computed for `selector`'s `property` ("rgb(29, 31, 35)").
QColor computed(PreviewPage *page, const char *selector, const char *property)
{
    const QString text = eval(page, QStringLiteral("getComputedStyle(document.querySelector('%1')).%2")
                                        .arg(QLatin1String(selector), QLatin1String(property)))
                             .toString();
    static const QRegularExpression rx(QStringLiteral("rgba?\\((\\d+), (\\d+), (\\d+)"));
    const QRegularExpressionMatch m = rx.match(text);
    return m.hasMatch() ? QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QColor();
}

// The contrast ratio of two colours (1 to 21).
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    palette.setColor(QPalette::Link, QColor(0x1a, 0x5f, 0xb4)); // too dark to read on the page
    return palette;
}

bool waitForRefresh(PreviewPage *page)
{
    bool finished = false;
    auto connection = QObject::connect(page, &PreviewPage::refreshFinished, [&] { finished = true; });
    const bool ok = TestSupport::waitUntil([&] { return finished; }, 30000);
    QObject::disconnect(connection);
    return ok;
}

} // namespace

TEST(PreviewAppearance, ThePageFollowsTheWindowsPaletteLive)
{
    if (MarkdownRenderer::shared().markedJS().isEmpty())
        GTEST_SKIP() << "node_modules/marked is not installed";
    L10n::shared().setLanguage(AppLanguage::en);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "# Notes\n\nSee [the site](https://example.org).\n\n```\ncode here\n```\n");
    auto c = std::make_unique<EditorWindowController>(file);
    c->page()->setPalette(darkPalette());
    c->page()->show();
    c->setViewMode(EditorViewMode::split);
    PreviewPage *page = pageOf(*c);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitForRefresh(page));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return computed(page, "pre", "backgroundColor").isValid(); }, 10000));

    // Dark: the page is the editor's own base colour, its text light and every part readable.
    const QColor background = computed(page, "body", "backgroundColor");
    EXPECT_EQ(background, QColor(0x1e, 0x1e, 0x1e));
    EXPECT_EQ(computed(page, "html", "backgroundColor"), background);
    const QColor text = computed(page, "body", "color");
    EXPECT_GE(contrast(text, background), 7.0) << text.name().toStdString();
    const QColor code = computed(page, "pre", "backgroundColor");
    EXPECT_LT(code.lightnessF(), 0.35) << code.name().toStdString();
    EXPECT_NE(code, background); // a code block still stands out from the page
    EXPECT_GE(contrast(computed(page, "pre code", "color"), code), 7.0);
    EXPECT_GE(contrast(computed(page, "a", "color"), background), 4.5) << "links unreadable";
    // On paper the page keeps its own light colours.
    EXPECT_EQ(eval(page, QStringLiteral("[...document.styleSheets].some(s => [...s.cssRules].some(r => "
                                        "r.media && r.media.mediaText === 'screen' && "
                                        "r.cssText.includes('--background')))"))
                  .toBool(),
              true);

    // Light again, while the page shows: the page's own colours at once, with no reload.
    const int pagesBefore = page->pagesShown();
    c->page()->setPalette(QPalette(Qt::white));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return computed(page, "body", "backgroundColor") == QColor(Qt::white); }, 10000));
    EXPECT_LT(computed(page, "body", "color").lightnessF(), 0.3);
    EXPECT_EQ(page->pagesShown(), pagesBefore);

    // And dark once more: the change reaches the page shown, and every page after it.
    c->page()->setPalette(darkPalette());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return computed(page, "body", "backgroundColor") == background; }, 10000));
    c->refreshPreviewNow();
    ASSERT_TRUE(waitForRefresh(page));
    EXPECT_EQ(computed(page, "body", "backgroundColor"), background);
}

TEST(PreviewAppearance, ExportedAndPrintedPagesAndADocumentsOwnPageKeepTheirColours)
{
    const QString style = PreviewPage::appearanceStyle(darkPalette());
    ASSERT_FALSE(style.isEmpty());
    EXPECT_TRUE(PreviewPage::appearanceStyle(QPalette(Qt::white)).isEmpty());
    EXPECT_TRUE(style.startsWith(QLatin1String("@media screen")));
    // The exported page is the renderer's: nothing of the window's colours is in it.
    const QString exported =
        MarkdownRenderer::shared().render(QStringLiteral("# A\n"), QStringLiteral("md"), QStringLiteral("a.md"));
    EXPECT_FALSE(exported.contains(QLatin1String("brimvale-appearance")));
    // A document's own complete page keeps its colours in the preview too.
    const QString own = QStringLiteral("<html><head><style>body{color:red}</style></head><body>x</body></html>");
    EXPECT_EQ(PreviewPage::withAppearance(own, style), own);
    const QString ours = MarkdownRenderer::shared().renderForPreview(QStringLiteral("plain"), QStringLiteral("txt"),
                                                                     QStringLiteral("a.txt"));
    EXPECT_TRUE(PreviewPage::withAppearance(ours, style).contains(style));
}
