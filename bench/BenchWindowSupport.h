#pragma once

// What the window benchmarks share: data files written at run time, the window's views, waiting
// for the first painted frame of a widget, and percentiles of keystroke times.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "../tests/support/WindowAccess.h"
#include "BenchSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkdownTextView.h"
#include "platform/Alert.h"

namespace Bench {

// The window's views, found on its page as the tests find them.
using TestSupport::findBarOf;
using TestSupport::sidebarOf;
using TestSupport::textViewOf;

// A benchmark answers no question: an alert means a step went wrong, and the run fails.
inline void failOnAnyAlert()
{
    Alert::setResponder([](Alert &alert) {
        std::fprintf(stderr, "unexpected alert: %s\n", qPrintable(alert.messageText));
        std::exit(3);
        return int(Alert::firstButton);
    });
}

inline QString writeData(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Notes paint events of a widget, so a measurement can end at the first painted frame.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *widget) : m_widget(widget) { widget->installEventFilter(this); }
    void reset() { painted = false; }
    void waitForPaint()
    {
        m_widget->update();
        while (!painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The same, ending with the pass of the event loop that painted: where timers due at once
    // follow one another (a copy taken a slice at a time), a pass with a time limit goes on with
    // them after the frame and would count them into it.
    void waitForPaintOnePassAtATime()
    {
        m_widget->update();
        while (!painted)
            QApplication::processEvents(QEventLoop::AllEvents);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget *m_widget;
};

inline double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Shows `controller`'s window, then times loadFile(path) to the first painted frame of its text,
// in seconds; `watch` watches the text view's viewport.
inline double openToPaintSeconds(EditorWindowController &controller, PaintWatch &watch, const QString &path)
{
    controller.page()->show();
    watch.waitForPaint();
    QElapsedTimer timer;
    timer.start();
    watch.reset();
    if (!Bench::check(controller.loadFile(path), "the file did not load"))
        return 0;
    watch.waitForPaint();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace Bench
