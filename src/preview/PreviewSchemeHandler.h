#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>

class QWebEngineProfile;

// Serves preview pages of any size under the preview scheme, and the pictures and media that a
// page names relative to its document's folder. Each preview has a page address of its own,
// brimvale-preview:/<key>/<page name>, so a relative path "img/a.png" asks for
// brimvale-preview:/<key>/img/a.png, which is read from <folder>/img/a.png. Only files inside that
// folder (after resolving links and "..") and only pictures, audio and video are served.
class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    static PreviewSchemeHandler &shared();
    // The profile every preview page lives in: nothing kept on disk, the scheme handler
    // installed, local pages denied file and remote access through scripts, file: requests refused.
    // Made on first need, again after endProfile().
    static QWebEngineProfile *profile();
    static bool hasProfile();
    // The profile goes (its network and memory caches with it); no page may still use it.
    static void endProfile();

    // A new key for one preview; its address stays the same across refreshes.
    static QString newKey();
    // The page's address for `key`.
    static QUrl pageUrl(const QString &key);
    // Makes `html` the page of `key`, with relative paths resolving inside `folder`.
    void publish(const QString &key, const QByteArray &html, const QString &folder);
    // The same with a page that `make` builds when the engine first asks for it, so a page
    // republished at every refresh costs nothing until it is loaded.
    void publish(const QString &key, std::function<QByteArray()> make, const QString &folder);
    void withdraw(const QString &key);

    // Where a resource request under a page's key is read from: the file below `folder` that
    // `relativePath` names, if it is inside the folder once links are resolved, is a regular file and
    // is a picture, audio or video; otherwise none.
    static std::optional<QString> resolveResource(const QString &folder, const QString &relativePath);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    static constexpr const char *pageName = "preview.html";

private:
    PreviewSchemeHandler() = default;

    struct Entry {
        QByteArray html;
        QString folder;
        std::function<QByteArray()> make; // set until the page is first built
    };
    QHash<QString, Entry> m_entries;
};
