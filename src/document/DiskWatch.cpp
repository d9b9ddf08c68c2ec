#include "document/DiskWatch.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSet>

#include <functional>

#include "document/Document.h"

namespace {

// One system watch for the whole program: each file and each folder is watched once, whatever
// the number of documents showing it, and its events go to the watches of that file or folder.
class SharedWatcher : public QObject {
public:
    static SharedWatcher &instance()
    {
        static SharedWatcher *shared = new SharedWatcher; // lives as long as the program
        return *shared;
    }

    void add(const QString &path, const std::function<void()> *notify)
    {
        const QString folder = QFileInfo(path).absolutePath();
        m_files[path].insert(notify);
        m_folders[folder].insert(notify);
        watch(path);
        if (!m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
    }

    void remove(const QString &path, const std::function<void()> *notify)
    {
        const QString folder = QFileInfo(path).absolutePath();
        if (auto it = m_files.find(path); it != m_files.end()) {
            it->remove(notify);
            if (it->isEmpty()) {
                m_files.erase(it);
                m_watcher.removePath(path);
            }
        }
        if (auto it = m_folders.find(folder); it != m_folders.end()) {
            it->remove(notify);
            if (it->isEmpty()) {
                m_folders.erase(it);
                m_watcher.removePath(folder);
            }
        }
    }

    // A file replaced by a rename, or written again after a deletion, is a new file to the
    // system: its watch is set again once it is there.
    void watch(const QString &path)
    {
        if (!m_watcher.files().contains(path) && QFileInfo::exists(path))
            m_watcher.addPath(path);
    }

private:
    SharedWatcher()
    {
        connect(&m_watcher, &QFileSystemWatcher::fileChanged, this,
                [this](const QString &path) { tell(m_files.value(path)); });
        connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
                [this](const QString &folder) { tell(m_folders.value(folder)); });
    }

    static void tell(const QSet<const std::function<void()> *> &watches)
    {
        for (const std::function<void()> *notify : watches)
            (*notify)();
    }

    QFileSystemWatcher m_watcher;
    QHash<QString, QSet<const std::function<void()> *>> m_files;
    QHash<QString, QSet<const std::function<void()> *>> m_folders;
};

} // namespace

DiskWatch::DiskWatch(Document &document, QObject *parent) : QObject(parent), m_document(document)
{
    connect(&document, &Document::pathChanged, this, &DiskWatch::follow);
    follow();
}

DiskWatch::~DiskWatch()
{
    if (!m_path.isEmpty())
        SharedWatcher::instance().remove(m_path, &m_notify);
}

void DiskWatch::follow()
{
    const QString path = m_document.filePath().value_or(QString());
    if (path == m_path)
        return;
    if (!m_path.isEmpty())
        SharedWatcher::instance().remove(m_path, &m_notify);
    m_path = path;
    m_asked.reset();
    m_missing = false;
    m_settle.cancel();
    if (!m_path.isEmpty())
        SharedWatcher::instance().add(m_path, &m_notify);
}

void DiskWatch::changed()
{
    m_settle.schedule(settleMs, [this] { checkNow(); });
}

void DiskWatch::checkNow()
{
    m_settle.cancel();
    if (m_path.isEmpty())
        return;
    SharedWatcher::instance().watch(m_path);
    const std::optional<FileStamp> now = statFile(m_path);
    if (!now) {
        if (!m_missing && !QFileInfo::exists(m_path)) {
            m_missing = true;
            m_document.markFileMissing();
            emit removed();
        }
        return;
    }
    m_missing = false;
    const std::optional<FileStamp> &known = m_document.fileStamp();
    // The document's own save, or nothing new since the user was asked.
    if ((known && known->matches(*now)) || (m_asked && m_asked->matches(*now)))
        return;
    if (!m_document.isModified()) {
        emit aboutToReload();
        if (!m_document.loadFile(m_path))
            emit reloaded();
        return;
    }
    m_asked = now;
    emit changedWhileModified();
}

void DiskWatch::keepMine()
{
    if (m_asked)
        m_document.adoptStampOnDisk(*m_asked);
    m_asked.reset();
}
