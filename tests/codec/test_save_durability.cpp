// What a save promises beyond its bytes: the replacement is on disk (synced) before it is renamed
// over the file, and it carries the old file's mode whatever the umask. The system's fsync and
// rename are watched from inside this test program (the codec's calls resolve to the ones here,
// which record and then do the real work).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codec/EncodingHelper.h"
#include "support/TestSupport.h"

namespace {

std::mutex eventsMutex;
std::vector<std::string> events; // "fsync <path>", "rename <from> <to>"
bool recording = false;

void record(std::string event)
{
    std::lock_guard lock(eventsMutex);
    if (recording)
        events.push_back(std::move(event));
}

std::string pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    record("fsync " + pathOf(fd));
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    record("fsync " + pathOf(fd));
    return next(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    record(std::string("rename ") + from + " " + to);
    return next(from, to);
}

namespace {

struct Recording {
    Recording()
    {
        std::lock_guard lock(eventsMutex);
        events.clear();
        recording = true;
    }
    ~Recording()
    {
        std::lock_guard lock(eventsMutex);
        recording = false;
    }
    std::vector<std::string> taken()
    {
        std::lock_guard lock(eventsMutex);
        return events;
    }
};

} // namespace

TEST(SaveDurability, TheReplacementIsSyncedBeforeItIsRenamedOverTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notes.md"));
    TestSupport::writeFile(file, "old text\n");
    Recording recorder;
    ASSERT_TRUE(EncodingHelper::save(QStringLiteral("new text\n"), file, TextFileEncoding::utf8()).ok());
    const std::vector<std::string> seen = recorder.taken();
    const std::string target = QFile::encodeName(file).toStdString();
    std::string replacement;
    size_t renamedAt = seen.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].rfind("rename ", 0) == 0 && seen[i].size() > target.size() &&
            seen[i].compare(seen[i].size() - target.size(), target.size(), target) == 0) {
            renamedAt = i;
            replacement = seen[i].substr(7, seen[i].size() - 7 - target.size() - 1);
        }
    }
    ASSERT_LT(renamedAt, seen.size()) << "the file was not replaced by a rename";
    bool syncedBefore = false;
    for (size_t i = 0; i < renamedAt; ++i)
        syncedBefore = syncedBefore || seen[i] == "fsync " + replacement;
    EXPECT_TRUE(syncedBefore) << "the replacement " << replacement << " was renamed before it was synced";
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("new text\n"));
}

// Modes the umask would change (group and others' write bits under 022) come back as they were.
TEST(SaveDurability, TheReplacementKeepsTheOldFilesModeWhateverTheUmask)
{
    QTemporaryDir dir;
    const mode_t previous = ::umask(022);
    for (const mode_t mode : {mode_t(0664), mode_t(0666), mode_t(0660), mode_t(0640), mode_t(0600), mode_t(0755)}) {
        SCOPED_TRACE(mode);
        const QString file = dir.filePath(QStringLiteral("mode-%1.md").arg(mode, 0, 8));
        TestSupport::writeFile(file, "old\n");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        ASSERT_TRUE(EncodingHelper::save(QStringLiteral("new\n"), file, TextFileEncoding::utf8()).ok());
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(TestSupport::readFile(file), QByteArray("new\n"));
    }
    ::umask(previous);
}
