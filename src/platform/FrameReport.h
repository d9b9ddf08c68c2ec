#pragma once

// What the benchmarks learn from a running program about its frames, asked for by the environment
// and written to the error output, one line each (nothing is written unless asked):
//
//   BRIMVALE_REPORT_FIRST_FRAME  "first-frame <ms> editable=<0|1> chars=<n>" once, when the first
//                                frame that shows a document's text has gone to the window system:
//                                <ms> since the report was set up (at the start of main()), whether
//                                the view takes typing, and the length of the text it shows.
//   BRIMVALE_REPORT_KEY_FRAMES   "key-frame <ms> <received-ms>" for each key press (modifiers alone
//                                aside) once a frame of a document's view has gone out after it:
//                                <ms> from the window system's stamp on the key event (on X the
//                                server's clock, which is the monotonic clock), <received-ms> from
//                                the moment the event reached the program.
//   BRIMVALE_REPORT_PAINTS       "paint <class>#<objectName> <x>,<y> <w>x<h>" for every paint event
//                                of every widget, with the painted region's bounding rectangle in
//                                the window's coordinates: what a key makes the window repaint.
//
// A frame ends when the window's backing store has been painted and flushed: the update request
// (or expose) of the window that painted the view, which this object lets the window handle first
// so that it can take the time after it. A frame painted some other way is taken on the next turn
// of the event loop. Header only, so a bare program beside the benchmarks reports alike.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

class FrameReport : public QObject {
public:
    // What a document's view shows.
    struct Shown {
        bool editable = false;
        qsizetype length = 0;
    };
    // Whether `area` is a view of a document, and what it shows then.
    using DocumentViewOf = std::function<std::optional<Shown>(QAbstractScrollArea *area)>;

    static bool isRequested()
    {
        return qEnvironmentVariableIsSet("BRIMVALE_REPORT_FIRST_FRAME") ||
               qEnvironmentVariableIsSet("BRIMVALE_REPORT_KEY_FRAMES") ||
               qEnvironmentVariableIsSet("BRIMVALE_REPORT_PAINTS");
    }

    explicit FrameReport(DocumentViewOf documentViewOf)
        : m_documentViewOf(std::move(documentViewOf)),
          m_firstFrame(qEnvironmentVariableIsSet("BRIMVALE_REPORT_FIRST_FRAME")),
          m_keyFrames(qEnvironmentVariableIsSet("BRIMVALE_REPORT_KEY_FRAMES")),
          m_paints(qEnvironmentVariableIsSet("BRIMVALE_REPORT_PAINTS"))
    {
        m_clock.start();
    }

    // Watches every object's events (once the application object exists).
    void install() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (m_keyFrames)
                noteKey(static_cast<QKeyEvent *>(event));
            break;
        case QEvent::Paint:
            if (watched->isWidgetType())
                notePaint(static_cast<QWidget *>(watched), static_cast<QPaintEvent *>(event));
            break;
        case QEvent::UpdateRequest:
        case QEvent::Expose:
            // The window paints and flushes its backing store in here: it gets the event now (this
            // filter lets the nested delivery pass), then the time is taken.
            if (mayPaintAFrame() && (watched->isWidgetType() || watched->isWindowType()) && !m_inFrame) {
                m_inFrame = true;
                QCoreApplication::sendEvent(watched, event);
                m_inFrame = false;
                frameDone();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    struct Key {
        ulong stamp;
        qint64 receivedNs;
    };

    // Whether the next frame may be one to report.
    bool mayPaintAFrame() const { return (m_firstFrame && !m_firstFrameSeen) || !m_keys.empty() || m_framePending; }

    static bool isModifier(int key)
    {
        return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
               key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
    }

    void noteKey(const QKeyEvent *key)
    {
        if (isModifier(key->key()))
            return;
        // One key press reaches the window, then the focused widget and its parents: taken once.
        if (!m_keys.empty() && m_keys.back().stamp == key->timestamp() && m_lastKey == key->key())
            return;
        m_lastKey = key->key();
        m_keys.push_back({key->timestamp(), m_clock.nsecsElapsed()});
    }

    void notePaint(QWidget *widget, const QPaintEvent *paint)
    {
        if (m_paints) {
            const QRect box = paint->region().boundingRect().translated(widget->mapTo(widget->window(), QPoint()));
            std::fprintf(stderr, "paint %s#%s %d,%d %dx%d\n", widget->metaObject()->className(),
                         qPrintable(widget->objectName()), box.x(), box.y(), box.width(), box.height());
        }
        auto *area = widget->parentWidget() ? qobject_cast<QAbstractScrollArea *>(widget->parentWidget()) : nullptr;
        if (!area || area->viewport() != widget)
            return;
        const std::optional<Shown> shown = m_documentViewOf(area);
        if (!shown)
            return;
        bool pending = false;
        if (m_firstFrame && !m_firstFrameSeen && shown->length > 0) {
            m_firstFrameSeen = true;
            m_firstShown = *shown;
            m_firstFramePending = pending = true;
        }
        if (!m_keys.empty()) {
            m_painting.insert(m_painting.end(), m_keys.begin(), m_keys.end());
            m_keys.clear();
            pending = true;
        }
        if (pending && !m_framePending) {
            m_framePending = true;
            // A frame painted outside an update request (a repaint() of its own) is done by the
            // next turn of the event loop.
            QTimer::singleShot(0, this, [this] { frameDone(); });
        }
    }

    // Milliseconds of the monotonic clock, as the X server stamps its events (32 bits wide).
    static ulong monotonicMs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return ulong(quint32(quint64(now.tv_sec) * 1000 + quint64(now.tv_nsec) / 1000000));
    }

    void frameDone()
    {
        if (!m_framePending)
            return;
        m_framePending = false;
        const qint64 nowNs = m_clock.nsecsElapsed();
        if (m_firstFramePending) {
            m_firstFramePending = false;
            std::fprintf(stderr, "first-frame %.1f editable=%d chars=%lld\n", nowNs / 1e6,
                         m_firstShown.editable ? 1 : 0, static_cast<long long>(m_firstShown.length));
        }
        const ulong nowMs = monotonicMs();
        for (const Key &key : m_painting) {
            const qint32 sinceStamp = qint32(quint32(nowMs) - quint32(key.stamp));
            std::fprintf(stderr, "key-frame %d %.2f\n", int(sinceStamp), (nowNs - key.receivedNs) / 1e6);
        }
        m_painting.clear();
        std::fflush(stderr);
    }

    DocumentViewOf m_documentViewOf;
    const bool m_firstFrame;
    const bool m_keyFrames;
    const bool m_paints;
    QElapsedTimer m_clock;
    bool m_firstFrameSeen = false;
    bool m_firstFramePending = false;
    Shown m_firstShown;
    std::vector<Key> m_keys;     // pressed, not yet painted
    std::vector<Key> m_painting; // painted into the frame under way
    int m_lastKey = 0;
    bool m_framePending = false;
    bool m_inFrame = false;
};
