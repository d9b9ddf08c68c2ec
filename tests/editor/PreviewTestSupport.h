#pragma once

// Helpers of the preview tests: a tiny HTTP server on 127.0.0.1, a recorder for addresses handed
// to the system browser, synchronous script evaluation and synthetic clicks in a web view.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHash>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "support/TestSupport.h"

namespace PreviewTest {

// Serves fixed bodies by path and records every path asked for (with its query).
class HttpServer {
public:
    HttpServer()
    {
        // Port 0 lets the system choose a free port, so two test processes can run side by side;
        // url() reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // Bytes that arrived before readyRead was connected are not announced again, so
                // they are taken up here.
                if (socket->bytesAvailable() > 0)
                    serve(socket);
            }
        });
    }
    void setPage(const QString &path, const QByteArray &body, const QByteArray &type = "text/html")
    {
        m_pages.insert(path, {type, body});
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    bool wasRequested(const QString &pathAndQuery) const { return requests.contains(pathAndQuery); }

    QStringList requests;

private:
    // May run several times for one request, since the headers can arrive in pieces; the answer
    // goes out once the blank line is in. For "GET /a?x=1 HTTP/1.1" it records "/a?x=1" and looks
    // up the page "/a".
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        // `buffer` refers into this hash and must not be used after the removal; the request line
        // was copied out before it.
        m_buffers.remove(socket);
        const QString target = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
        requests.append(target);
        const QString path = target.section(QLatin1Char('?'), 0, 0);
        const auto page = m_pages.constFind(path);
        QByteArray response;
        if (page == m_pages.constEnd()) {
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            response = "HTTP/1.1 200 OK\r\nContent-Type: " + page->first +
                       "\r\nContent-Length: " + QByteArray::number(page->second.size()) +
                       "\r\nConnection: close\r\n\r\n" + page->second;
        }
        socket->write(response);
        // Closes only after the pending bytes have been written, as "Connection: close" announces.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, std::pair<QByteArray, QByteArray>> m_pages;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Stands in for the system browser while it exists.
class BrowserRecorder : public QObject {
    Q_OBJECT
public:
    BrowserRecorder()
    {
        // The handler is found by the name "open", so that method must remain a slot.
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~BrowserRecorder() override
    {
        for (const char *scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

inline QVariant eval(QWebEnginePage *page, const QString &script, int timeoutMs = 30000)
{
    QVariant result;
    bool done = false;
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, [&result, &done](const QVariant &value) {
        result = value;
        done = true;
    });
    TestSupport::waitUntil([&] { return done || !guard; }, timeoutMs);
    // A page that never answers fails here: its empty answer would read as 0 or false.
    if (!done && guard)
        ADD_FAILURE() << "the page did not answer within " << timeoutMs << " ms: " << script.toStdString();
    return result;
}

// The centre of the element that `selector` finds, in the view's coordinates (null if none).
inline QPoint elementCentre(QWebEnginePage *page, const QString &selector)
{
    // The selector lands inside a single-quoted script string, so it cannot contain a single quote
    // itself. The box is measured from the viewport's corner, so the element must be scrolled into
    // view before its centre can be clicked.
    const QVariantList box =
        eval(page, QStringLiteral("(function(){var e=document.querySelector('%1'); if(!e) return null;"
                                  "var r=e.getBoundingClientRect(); return [r.left+r.width/2, r.top+r.height/2];})()")
                       .arg(selector))
            .toList();
    if (box.size() != 2)
        return {};
    return QPoint(int(box.at(0).toDouble()), int(box.at(1).toDouble()));
}

// A left click as the user makes it, delivered to the widget that renders the page.
inline void click(QWebEngineView *view, QPoint at)
{
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    // The last button argument is the state after the event: none while moving, left while
    // pressed, none again once released.
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace PreviewTest
