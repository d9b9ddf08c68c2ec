// The program as started: the preview's engine is a module of its own, loaded the first time a
// window needs a preview. This test program does not link it, as the program does not.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QSplitter>
#include <QTemporaryDir>

#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "editor/WebPreview.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using TestSupport::splitViewOf;
using TestSupport::textViewOf;

namespace {

bool webEngineLoaded()
{
    return TestSupport::mappedInProcess("libQt6WebEngineCore");
}

} // namespace

TEST(PreviewModule, IsLoadedOnlyWhenAWindowFirstNeedsAPreview)
{
    EditorWindowController c;
    c.page()->resize(900, 600);
    c.page()->show();
    textViewOf(c)->setString(QStringLiteral("# Loaded late\n"));
    EXPECT_EQ(WebPreview::loaded(), nullptr);
    EXPECT_FALSE(webEngineLoaded()) << "the web engine was loaded before any preview was needed";
    // Nor OpenGL (a context loads the driver and its threads): only the engine needs it.
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);

    c.setViewMode(EditorViewMode::split);
    WebPreview *engine = WebPreview::loaded();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(webEngineLoaded());
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr) << "the engine needs the context it shares with";
    ASSERT_NE(c.previewView(), nullptr);
    EXPECT_EQ(splitViewOf(c)->widget(1), c.previewView());
    EXPECT_EQ(WebPreview::shared(), engine);

    // A page shown through the module's engine reports its refresh.
    QTemporaryDir folder;
    bool refreshed = false;
    QWidget *view = engine->createView([&] { refreshed = true; });
    engine->showPage(view, QStringLiteral("<!DOCTYPE html><html><body><h1>Hi</h1></body></html>"), folder.path(),
                     QString());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return refreshed; }, 60000));
    EXPECT_TRUE(engine->triggerPageAction(view, WebPreview::PageAction::none));
    EXPECT_FALSE(engine->triggerPageAction(textViewOf(c), WebPreview::PageAction::none));
    delete view;
}
