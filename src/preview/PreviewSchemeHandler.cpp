#include "preview/PreviewSchemeHandler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "platform/AppEnvironment.h"

namespace {

// A preview never reads local files by their own address: everything local comes through the
// preview scheme, which checks the folder. This holds whatever a page asks for.
class LocalFileBlocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
            info.block(true);
    }
};

QPointer<QWebEngineProfile> g_profile;

bool isServedMedia(const QString &path)
{
    const QString type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    return type.startsWith(QLatin1String("image/")) || type.startsWith(QLatin1String("audio/")) ||
           type.startsWith(QLatin1String("video/"));
}

} // namespace

QWebEngineProfile *PreviewSchemeHandler::profile()
{
    if (g_profile)
        return g_profile;
    static const bool registered = [] {
        // The scheme is made known to the engine before its first object exists: the engine
        // starts with the first profile, and takes no schemes after that (nor needs them again
        // for a later profile).
        QWebEngineUrlScheme scheme(AppEnvironment::previewScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                        QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    Q_UNUSED(registered);
    // No storage name: an off-the-record profile, so previews leave no cache or cookies on disk.
    auto *p = new QWebEngineProfile(QCoreApplication::instance());
    p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings *s = p->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // Pages of the preview scheme count as local: without this, pictures and frames from the
    // web would not show. Scripts still reach nothing: the page's policy allows no fetching,
    // and no code of the document runs.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    // A file dropped on the preview is for the window to open, not for the page to show.
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    p->setUrlRequestInterceptor(new LocalFileBlocker(p));
    p->installUrlSchemeHandler(AppEnvironment::previewScheme, &shared());
    g_profile = p;
    return p;
}

bool PreviewSchemeHandler::hasProfile()
{
    return !g_profile.isNull();
}

void PreviewSchemeHandler::endProfile()
{
    if (!g_profile)
        return;
    // The handler outlives the profile: the pages' published entries are theirs to withdraw.
    g_profile->removeUrlSchemeHandler(&shared());
    delete g_profile.data();
}

PreviewSchemeHandler &PreviewSchemeHandler::shared()
{
    // Made once and kept for the process (the profiles come and go): a page going away withdraws
    // its entry here whether or not a profile is left.
    static PreviewSchemeHandler *handler = new PreviewSchemeHandler();
    return *handler;
}

QString PreviewSchemeHandler::newKey()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

QUrl PreviewSchemeHandler::pageUrl(const QString &key)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(AppEnvironment::previewScheme));
    url.setPath(QLatin1Char('/') + key + QLatin1Char('/') + QLatin1String(pageName));
    return url;
}

void PreviewSchemeHandler::publish(const QString &key, const QByteArray &html, const QString &folder)
{
    m_entries.insert(key, Entry{html, folder, {}});
}

void PreviewSchemeHandler::publish(const QString &key, std::function<QByteArray()> make, const QString &folder)
{
    m_entries.insert(key, Entry{{}, folder, std::move(make)});
}

void PreviewSchemeHandler::withdraw(const QString &key)
{
    m_entries.remove(key);
}

std::optional<QString> PreviewSchemeHandler::resolveResource(const QString &folder, const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.contains(QChar(0)))
        return std::nullopt;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    // Links and ".." are resolved first; what is left must still lie inside the folder.
    const QString target = QFileInfo(root + QLatin1Char('/') + relativePath).canonicalFilePath();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (target.isEmpty() || !target.startsWith(prefix) || !QFileInfo(target).isFile() || !isServedMedia(target))
        return std::nullopt;
    return target;
}

void PreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Only the application itself and preview pages may ask; a web page in a frame may not.
    const QUrl initiator = job->initiator();
    // (A page under the preview scheme has an opaque origin, which reads "null".)
    if (!initiator.isEmpty() && initiator.toString() != QLatin1String("null") &&
        initiator.scheme() != QLatin1String(AppEnvironment::previewScheme)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = job->requestUrl().path(QUrl::FullyDecoded);
    const qsizetype keyEnd = path.indexOf(QLatin1Char('/'), 1);
    const auto entry = m_entries.find(keyEnd > 1 ? path.mid(1, keyEnd - 1) : QString());
    if (!path.startsWith(QLatin1Char('/')) || keyEnd <= 1 || entry == m_entries.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString rest = path.mid(keyEnd + 1);
    if (rest == QLatin1String(pageName)) {
        if (entry->make) {
            entry->html = entry->make();
            entry->make = nullptr;
        }
        auto *buffer = new QBuffer(job);
        buffer->setData(entry->html);
        buffer->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
        return;
    }
    const std::optional<QString> file = resolveResource(entry->folder, rest);
    if (!file) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto *device = new QFile(*file, job);
    if (!device->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    job->reply(QMimeDatabase().mimeTypeForFile(*file, QMimeDatabase::MatchExtension).name().toUtf8(), device);
}
