#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/Alert.h"

class EditorWindowController;
class QWidget;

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

    // The alert of a file that could not be opened in `page`'s window. The shell decides when it
    // shows: not before a window of the program can be seen (a file named at start-up fails while
    // its window is still going on screen), and after any such alert already waiting. A router
    // that keeps no such order shows it at once.
    virtual void presentOpenFailure(QWidget *page, const Alert &alert)
    {
        Alert shown = alert;
        shown.runModal(page);
    }
};
