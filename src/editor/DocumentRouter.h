#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class EditorWindowController;

// Where a document window sends what it cannot handle itself: files that belong in another tab,
// a new tab placed next to it, the list of every open document. The application shell installs
// one with EditorWindowController::setRouter(); without one (a window on its own, most tests),
// those requests do nothing.
class DocumentRouter {
public:
    virtual ~DocumentRouter() = default;

    // Opens each file the way the shell opens files handed to it: a document already open is
    // brought forward, otherwise it becomes a new tab right after `from` (or of the active window
    // when `from` is null).
    virtual void openFiles(const QStringList &paths, EditorWindowController *from) = 0;

    // Opens one file in a new tab next to `preferredWindow` (a drop onto a window that already
    // holds a document, a file chosen in the sidebar of a used window).
    virtual void openFileInTab(const QString &path, EditorWindowController *preferredWindow) = 0;

    // Takes ownership of `newController` and shows its page as a tab right after `after`'s tab
    // (or in the active window when `after` is null).
    virtual void addTabbedWindow(EditorWindowController *newController, EditorWindowController *after) = 0;

    // Every open document, in the order the windows were created.
    virtual QList<EditorWindowController *> windowControllers() const = 0;
};
