// The program's style: the toolkit's own, with the toolbar's overflow chevrons drawn rather than
// read from an image file (reading one by its contents would load every image plugin while the
// first window is built).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QToolBar>

#include "platform/ApplicationStyle.h"
#include "support/TestSupport.h"

namespace {

bool imagePluginLoaded()
{
    return TestSupport::mappedInProcess("/imageformats/");
}

} // namespace

TEST(ApplicationStyle, WrapsTheToolkitsStyleOnce)
{
    ApplicationStyle::install();
    auto *style = dynamic_cast<ApplicationStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    ASSERT_NE(style->baseStyle(), nullptr);
    // The look is the toolkit's: the palette is the wrapped style's.
    EXPECT_EQ(style->standardPalette(), style->baseStyle()->standardPalette());
    ApplicationStyle::install();
    EXPECT_EQ(QApplication::style(), style);
}

TEST(ApplicationStyle, AToolbarIsBuiltWithoutLoadingImagePlugins)
{
    ApplicationStyle::install();
    if (imagePluginLoaded())
        GTEST_SKIP() << "an image plugin was loaded before this test ran";
    QToolBar toolbar;
    toolbar.addAction(QStringLiteral("one"));
    toolbar.resize(40, 30);
    toolbar.show();
    QApplication::processEvents();
    EXPECT_FALSE(imagePluginLoaded());
}

TEST(ApplicationStyle, OverflowChevronsAreDrawnForBothDirections)
{
    ApplicationStyle::install();
    for (QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        SCOPED_TRACE(int(which));
        const QIcon icon = QApplication::style()->standardIcon(which);
        ASSERT_FALSE(icon.isNull());
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(16, 16));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 0;
        EXPECT_GT(inked, 10);
        EXPECT_LT(inked, 16 * 16 / 2);
    }
    // A horizontal bar's chevrons point right: the ink sits in rows across the middle, a vertical
    // bar's in columns; the two differ.
    EXPECT_NE(QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage(),
              QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage());
}
