// A program whose preview module cannot be loaded (a broken install) still edits: the preview
// modes keep the source in view and say why. This test program does not link the module.
#include <gtest/gtest.h>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/WebPreview.h"
#include "l10n/L10n.h"
#include "panels/StatusBarView.h"
#include "support/WindowAccess.h"

using TestSupport::statusBarOf;
using TestSupport::textViewOf;

TEST(PreviewModuleMissing, ThePreviewModesKeepTheSourceAndSayWhy)
{
    L10n::shared().setLanguage(AppLanguage::en);
    qputenv("BRIMVALE_PREVIEW_MODULE", "/nonexistent/brimvale-preview.so");
    EditorWindowController c;
    c.page()->resize(900, 600);
    c.page()->show();
    textViewOf(c)->setString(QStringLiteral("# Still editable\n"));

    for (const EditorViewMode mode : {EditorViewMode::split, EditorViewMode::preview}) {
        c.setViewMode(mode);
        EXPECT_EQ(WebPreview::loaded(), nullptr);
        EXPECT_EQ(c.previewView(), nullptr);
        EXPECT_TRUE(textViewOf(c)->isVisible());
        EXPECT_EQ(statusBarOf(c)->statusMessage(), QStringLiteral("The preview could not be started."));
    }
    c.setViewMode(EditorViewMode::edit);
    textViewOf(c)->insertTyped(QStringLiteral("x"));
    EXPECT_TRUE(c.document().isModified());
}
