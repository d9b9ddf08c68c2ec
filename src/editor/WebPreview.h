#pragma once

#include <QString>

#include <functional>

class QObject;
class QVariant;
class QPrinter;
class QWidget;

// The live preview's web engine. It lives in a module of its own (brimvale-preview), loaded the
// first time a window needs a preview, so that starting the program never pays for loading the
// engine's libraries. Everything the editor asks of the preview goes through this interface;
// `view` is always a widget that createView() returned.
class WebPreview {
public:
    // What an edit command does in a preview: copy, select all, or nothing at all.
    enum class PageAction { none, copy, selectAll };

    virtual ~WebPreview() = default;

    // The engine, loading its module on the first call; nullptr (with a message on the error
    // output) when the module cannot be loaded, in which case no preview shows.
    static WebPreview *shared();
    // The engine if its module is loaded already, without loading it.
    static WebPreview *loaded();

    // A hidden web view showing nothing yet, with the preview's own page (policy, scheme and
    // navigation rules); `refreshed` runs on the main thread each time a refresh has finished.
    virtual QWidget *createView(std::function<void()> refreshed) = 0;
    // The two ways a refresh reaches the page (see PreviewPage).
    virtual bool showText(QWidget *view, const QString &text, const QString &folder, const QString &title,
                          const std::function<QString()> &wholePage) = 0;
    virtual void showPage(QWidget *view, const QString &html, const QString &folder, const QString &markdownTitle) = 0;
    virtual void scrollToRatio(QWidget *view, double ratio) = 0;
    // Where the page `view` shows is scrolled to, told to `read` on the main thread (the block at
    // its top and how far that block is above it); and scrolling a page back there.
    virtual void readScrollPlace(QWidget *view, std::function<void(const QVariant &)> read) = 0;
    virtual void scrollToPlace(QWidget *view, const QVariant &place) = 0;
    // Prints the page as shown; `finished` runs once the engine is done with it (`printer` must
    // last until then).
    virtual void print(QWidget *view, QPrinter &printer, std::function<void()> finished) = 0;
    // Runs `action` in the preview that holds `widget` (or one of its parents); false, doing
    // nothing, when `widget` is not inside a preview.
    virtual bool triggerPageAction(QWidget *widget, PageAction action) = 0;
    // The window holding `view` is going: the view goes now, or, while the engine prints it,
    // leaves the window hidden and goes once the print is done (the engine fails hard when a
    // page it prints is destroyed under it).
    virtual void release(QWidget *view) = 0;

    // Ends what the engine runs for the previews (its page processes, its profile and their
    // memory), once every view it made has gone; the next createView() starts it again. False,
    // doing nothing, while a view is left or a page is printed.
    virtual bool endEngine() = 0;
    // Whether it runs: from the first createView() to endEngine().
    virtual bool isRunning() const = 0;
};

// The name under which the module hands out its engine.
extern "C" {
using BrimvaleWebPreviewEntry = WebPreview *(*)();
}
inline constexpr const char *webPreviewEntryName = "brimvale_web_preview";
// Raised whenever WebPreview or the entry changes, so that a module built for another one is refused.
inline constexpr int webPreviewInterface = 2;
