#include "codec/EncodingHelper.h"

#include <QFile>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

namespace {

enum class ByteOrderMark { none, utf8, utf16LE, utf16BE };

constexpr qsizetype binarySampleBytes = 8192;
constexpr int utf16SampleScalars = 2048;
constexpr double utf16TextRatio = 0.97;

// The presets by their place in TextFileEncoding::supportedPresets().
enum PresetIndex {
    utf8Preset,
    utf8BOMPreset,
    gb18030Preset,
    shiftJISPreset,
    eucKRPreset,
    utf16LEPreset,
    utf16BEPreset,
    latin1Preset
};
constexpr std::array<int, 7> detectionChain = {utf8Preset,    gb18030Preset, shiftJISPreset, eucKRPreset,
                                               utf16LEPreset, utf16BEPreset, latin1Preset};

const char *converterName(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::utf8:
        return "UTF-8";
    case StringEncoding::gb18030:
        return "GB18030";
    case StringEncoding::shiftJIS:
        return "Shift_JIS";
    case StringEncoding::eucKR:
        return "EUC-KR";
    case StringEncoding::utf16LE:
        return "UTF-16LE"; // no mark of its own on either side: marks are handled here
    case StringEncoding::utf16BE:
        return "UTF-16BE";
    case StringEncoding::latin1:
        return "ISO-8859-1";
    }
    return "UTF-8";
}

bool isUnicode(StringEncoding encoding)
{
    return encoding == StringEncoding::utf8 || encoding == StringEncoding::utf16LE ||
           encoding == StringEncoding::utf16BE;
}

bool isUTF16(StringEncoding encoding)
{
    return encoding == StringEncoding::utf16LE || encoding == StringEncoding::utf16BE;
}

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte sequence (or character) the encoding does not
// define, instead of substituting it: decoding and encoding are strict.
Converter openStrictConverter(StringEncoding encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(converterName(encoding), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// The whole byte sequence as text, or nothing when any part of it is invalid in the encoding.
// The text is written straight into one preallocated string; a failing encoding costs only
// the bytes up to its first invalid sequence.
std::optional<QString> decodeStrictly(const char *data, qsizetype size, StringEncoding encoding)
{
    if (size == 0)
        return QString();
    const Converter converter = openStrictConverter(encoding);
    if (!converter)
        return std::nullopt;
    // Every encoding here yields at most one UTF-16 unit per byte (two per two bytes in
    // UTF-16); the loop below grows the string should a converter ever need more.
    qsizetype capacity = isUTF16(encoding) ? size / 2 + 1 : size + 1;
    QString text(capacity, Qt::Uninitialized);
    const char *source = data;
    const char *const sourceEnd = data + size;
    qsizetype used = 0;
    for (;;) {
        UChar *const begin = reinterpret_cast<UChar *>(text.data());
        UChar *target = begin + used;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, begin + capacity, &source, sourceEnd, nullptr, true, &status);
        used = target - begin;
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            capacity += capacity / 2 + 16;
            text.resize(capacity);
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        break;
    }
    text.resize(used);
    // Text much shorter than its bytes (most CJK text in UTF-8) gives the spare room back.
    if (text.capacity() - used > used / 8 + 4096)
        text.squeeze();
    return text;
}

ByteOrderMark detectBOM(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return ByteOrderMark::none;
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return ByteOrderMark::utf8;
    if (byte(0) == 0xFF && byte(1) == 0xFE)
        return ByteOrderMark::utf16LE;
    if (byte(0) == 0xFE && byte(1) == 0xFF)
        return ByteOrderMark::utf16BE;
    return ByteOrderMark::none;
}

bool isTextLike(char32_t scalar)
{
    if (scalar == 0x09 || scalar == 0x0A || scalar == 0x0D)
        return true;
    if (scalar < 0x20 || scalar == 0x7F)
        return false;
    if (scalar >= 0x80 && scalar <= 0x9F)
        return false;
    return !(scalar >= 0xE000 && scalar <= 0xF8FF);
}

// Whether the bytes read as UTF-16 text (little-endian tried first): strictly valid as a
// whole, and nearly all of the first scalars are characters one finds in text.
bool looksLikeUTF16Text(const QByteArray &bytes)
{
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return false;
    for (StringEncoding encoding : {StringEncoding::utf16LE, StringEncoding::utf16BE}) {
        const std::optional<QString> text = decodeStrictly(bytes.constData(), bytes.size(), encoding);
        if (!text || text->isEmpty())
            continue;
        int examined = 0;
        int textLike = 0;
        bool replacementSeen = false;
        for (qsizetype i = 0; i < text->size() && examined < utf16SampleScalars; ++i) {
            char32_t scalar = text->at(i).unicode();
            if (QChar::isHighSurrogate(scalar) && i + 1 < text->size() && text->at(i + 1).isLowSurrogate()) {
                scalar = QChar::surrogateToUcs4(text->at(i), text->at(i + 1));
                ++i;
            }
            if (scalar == 0xFFFD) {
                replacementSeen = true;
                break;
            }
            ++examined;
            if (isTextLike(scalar))
                ++textLike;
        }
        if (!replacementSeen && examined > 0 && double(textLike) / double(examined) >= utf16TextRatio)
            return true;
    }
    return false;
}

// Whether CR LF occurs anywhere: a scan for CR alone is several times faster than a search
// for the pair over a long text.
bool containsCRLF(QStringView text)
{
    for (qsizetype at = text.indexOf(u'\r'); at >= 0; at = text.indexOf(u'\r', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == u'\n')
            return true;
    }
    return false;
}

std::optional<LoadedText> decodeWith(const QByteArray &bytes, const TextFileEncoding &preset, ByteOrderMark mark)
{
    std::optional<QString> text = decodeStrictly(bytes.constData(), bytes.size(), preset.encoding);
    if (!text)
        return std::nullopt;
    // A mark the converter passed on as a character is not part of the document.
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);
    LoadedText result{std::move(*text), preset};
    result.encodingInfo.lineEnding = containsCRLF(result.content) ? LineEnding::crlf : LineEnding::lf;
    result.encodingInfo.hasBOM = (mark != ByteOrderMark::none || preset.hasBOM) && isUnicode(preset.encoding);
    return result;
}

// The two-byte codes of an encoding that decode to a character whose own code is another one
// (in Shift_JIS the NEC and IBM extensions: FA 4A and 87 54 both decode to U+2160, which is
// written as 87 54). Worked out once from the converter itself, so it always agrees with it.
struct AlternativeCodes {
    std::array<bool, 256> startsPair{}; // bytes that begin a two-byte character, never alone
    std::array<quint64, 1024> pairs{};  // bit first * 256 + second: 8 KB, which stays in the cache
    bool any = false;
};

AlternativeCodes findAlternativeCodes(StringEncoding encoding)
{
    AlternativeCodes codes;
    const Converter converter = openStrictConverter(encoding);
    if (!converter)
        return codes;
    // The text of `length` bytes, and whether encoding that text gives back exactly those bytes.
    const auto roundTrip = [&](const char *bytes, int32_t length, bool *exact) {
        UChar text[4];
        UErrorCode status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        const int32_t units = ucnv_toUChars(converter.get(), text, 4, bytes, length, &status);
        if (U_FAILURE(status) || units == 0)
            return false;
        char back[8];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter.get());
        const int32_t written = ucnv_fromUChars(converter.get(), back, 8, text, units, &status);
        *exact = U_SUCCESS(status) && written == length && std::memcmp(back, bytes, size_t(length)) == 0;
        return true;
    };
    for (int first = 0x80; first < 0x100; ++first) {
        const char single = char(first);
        bool exact = true;
        if (roundTrip(&single, 1, &exact))
            continue; // a character of its own
        for (int second = 0; second < 0x100; ++second) {
            const char pair[2] = {char(first), char(second)};
            if (!roundTrip(pair, 2, &exact))
                continue;
            codes.startsPair[size_t(first)] = true;
            if (!exact) {
                codes.pairs[size_t(first * 4 + second / 64)] |= quint64(1) << (second % 64);
                codes.any = true;
            }
        }
    }
    return codes;
}

// Each table is worked out on the first file of its encoding, never for the others.
const AlternativeCodes &alternativeCodesOf(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::shiftJIS: {
        static const AlternativeCodes shiftJIS = findAlternativeCodes(StringEncoding::shiftJIS);
        return shiftJIS;
    }
    case StringEncoding::eucKR: {
        static const AlternativeCodes eucKR = findAlternativeCodes(StringEncoding::eucKR);
        return eucKR;
    }
    case StringEncoding::gb18030: {
        static const AlternativeCodes gb18030 = findAlternativeCodes(StringEncoding::gb18030);
        return gb18030;
    }
    default: {
        static const AlternativeCodes none;
        return none;
    }
    }
}

// Zero bytes at even and at odd offsets of the whole file.
struct ZeroBytes {
    qsizetype even = 0;
    qsizetype odd = 0;
};

ZeroBytes countZeroBytes(const QByteArray &bytes)
{
    ZeroBytes zeros;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; i += 2) {
        zeros.even += data[i] == 0;
        if (i + 1 < size)
            zeros.odd += data[i + 1] == 0;
    }
    return zeros;
}

QByteArray markBytes(StringEncoding encoding)
{
    switch (encoding) {
    case StringEncoding::utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case StringEncoding::utf16BE:
        return QByteArray("\xFE\xFF", 2);
    case StringEncoding::utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    default:
        return {};
    }
}

int openRetrying(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool sameStat(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The rule the kernel applies to symbolic links in shared folders (fs.protected_symlinks),
// applied here whether or not the system has it switched on: in a folder that everyone may
// write to and that is sticky (/tmp), a link is followed only when it belongs to the user or to
// the folder's owner. Anyone can place a link there; following another user's link would let
// them pick which file of ours a save replaces.
bool mayFollowLink(const QByteArray &link, const struct stat &linkStat)
{
    if (linkStat.st_uid == ::geteuid())
        return true;
    const qsizetype slash = link.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : link.left(slash);
    struct stat folderStat;
    if (::stat(folder.constData(), &folderStat) != 0)
        return false;
    if ((folderStat.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return folderStat.st_uid == linkStat.st_uid;
}

constexpr int foreignLinkRefused = -1;

// Follows symbolic links to the file they finally name, so that a save through a link writes
// the linked file and leaves the link in place. Each link of a chain must pass the rule above.
// Returns 0, foreignLinkRefused, or the errno that stopped it; a missing final file is not an
// error (it is about to be created).
int resolveSymbolicLinks(QByteArray &target)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(target.constData(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        if (!mayFollowLink(target, st))
            return foreignLinkRefused;
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(target.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return errno;
        if (length >= link.size())
            return ENAMETOOLONG;
        link.resize(length);
        if (!link.startsWith('/')) {
            const qsizetype slash = target.lastIndexOf('/');
            link.prepend(slash < 0 ? QByteArray() : target.left(slash + 1));
        }
        target = link;
    }
    return ELOOP;
}

// The random part of a temporary file's name: a 64-bit number in base 36, written with 13 digits
// (earlier saves wrote it without leading zeros, so 10 to 13 digits; fewer than 10 happened once in
// five thousand saves). A shorter part, as in ".notes.md.old.tmp", is somebody else's file.
constexpr qsizetype temporaryNumberDigits = 13;
constexpr qsizetype temporaryNumberFewestDigits = 10;

// Whether `name` is one of the temporary files a save of `fileName` writes beside it:
// "." + the file's name + "." + a random number in base 36 + ".tmp".
bool isTemporaryNameOf(QByteArrayView name, const QByteArray &fileName)
{
    const qsizetype prefix = fileName.size() + 2;
    if (name.size() < prefix + temporaryNumberFewestDigits + 4 || name.size() > prefix + temporaryNumberDigits + 4)
        return false;
    if (name[0] != '.' || name.sliced(1, fileName.size()) != fileName || name[prefix - 1] != '.' ||
        !name.endsWith(".tmp"))
        return false;
    for (char c : name.sliced(prefix, name.size() - prefix - 4))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// A temporary file that a save interrupted for good (the program killed, the power gone) left
// beside the file goes with the next save of that file. Only files that are certainly such
// leftovers: our own name pattern for this file, a regular file of the user with no other name,
// untouched since well before this save began (a save still running elsewhere keeps writing).
void removeLeftoverTemporaries(const QByteArray &folder, const QByteArray &fileName, const struct timespec &start)
{
    constexpr time_t settledSeconds = 5;
    const int folderFd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR *entries = ::fdopendir(folderFd);
    if (!entries) {
        ::close(folderFd);
        return;
    }
    QList<QByteArray> leftovers;
    while (const struct dirent *entry = ::readdir(entries)) {
        if (!isTemporaryNameOf(QByteArrayView(entry->d_name), fileName))
            continue;
        struct stat st;
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        if (st.st_mtim.tv_sec + settledSeconds < start.tv_sec)
            leftovers.append(QByteArray(entry->d_name));
    }
    for (const QByteArray &name : leftovers)
        (void)::unlinkat(folderFd, name.constData(), 0);
    ::closedir(entries); // closes folderFd
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qsizetype>(size, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The new content of a file, written beside it under a name of its own, that replaces the
// file only once it is complete and on disk: until commit() succeeds the old file stays as it
// was, and a replacement that is given up removes its temporary file.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString &path) : m_path(path) {}
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;
    ~ReplacementFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_temporary.isEmpty() && !m_committed)
            ::unlink(m_temporary.constData());
    }

    std::optional<FileError> open()
    {
        struct timespec start {};
        ::clock_gettime(CLOCK_REALTIME, &start);
        m_target = QFile::encodeName(m_path);
        if (m_target.isEmpty())
            return FileError::fromErrno(ENOENT, m_path);
        if (EncodingHelper::hasUndecodableName(m_path))
            return FileError::nameNotUTF8(m_path);
        if (const int error = resolveSymbolicLinks(m_target))
            return error == foreignLinkRefused ? FileError::foreignLink(m_path) : FileError::fromErrno(error, m_path);
        const qsizetype slash = m_target.lastIndexOf('/');
        m_folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : m_target.left(slash);
        const QByteArray fileName = m_target.mid(slash + 1);
        if (fileName.isEmpty())
            return FileError::fromErrno(EISDIR, m_path);

        struct stat existing;
        const bool exists = ::lstat(m_target.constData(), &existing) == 0;
        if (!exists && errno != ENOENT)
            return FileError::fromErrno(errno, m_path);
        if (exists && S_ISDIR(existing.st_mode))
            return FileError::fromErrno(EISDIR, m_path);
        // Replacing a pipe or a device node with a regular file would break whatever uses it.
        if (exists && !S_ISREG(existing.st_mode))
            return FileError::notRegularFile(m_path);
        // A file its owner made read-only is not replaced behind its back, even where the
        // folder would allow the rename.
        if (exists && ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
            return FileError::fromErrno(errno, m_path);
        removeLeftoverTemporaries(m_folder, fileName, start);

        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray candidate = m_folder + "/." + fileName + '.' +
                                         QByteArray::number(QRandomGenerator::global()->generate64(), 36)
                                             .rightJustified(temporaryNumberDigits, '0') +
                                         ".tmp";
            m_fd = openRetrying(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                exists ? (existing.st_mode & 0777) : 0666);
            if (m_fd >= 0)
                m_temporary = candidate;
            else if (errno != EEXIST)
                return FileError::fromErrno(errno, m_path);
        }
        if (m_fd < 0)
            return FileError::fromErrno(EEXIST, m_path);
        if (exists) {
            // The replacement keeps the owner (where allowed) and exactly the permissions of
            // the file it replaces; the owner first, as a change of owner clears set-id bits.
            if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
                if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0)
                    (void)::fchown(m_fd, uid_t(-1), existing.st_gid);
            }
            if (::fchmod(m_fd, existing.st_mode & 07777) != 0)
                return FileError::fromErrno(errno, m_path);
        }
        return std::nullopt;
    }

    bool write(const char *data, qsizetype size)
    {
        if (!writeAll(m_fd, data, size)) {
            m_error = errno;
            return false;
        }
        m_written += size;
#ifdef __linux__
        // Start putting what is written on disk now, so that the final sync has little left
        // to wait for.
        if (m_written - m_flushed >= (qsizetype(4) << 20)) {
            (void)::sync_file_range(m_fd, m_flushed, m_written - m_flushed, SYNC_FILE_RANGE_WRITE);
            m_flushed = m_written;
        }
#endif
        return true;
    }

    // Empties the replacement so that it can be written again from the start.
    bool restart()
    {
        if (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0) {
            m_error = errno;
            return false;
        }
        m_written = m_flushed = 0;
        return true;
    }

    std::optional<FileError> commit()
    {
        if (::fsync(m_fd) != 0)
            return FileError::fromErrno(errno, m_path);
        const int closing = ::close(m_fd);
        m_fd = -1;
        if (closing != 0)
            return FileError::fromErrno(errno, m_path);
        if (::rename(m_temporary.constData(), m_target.constData()) != 0)
            return FileError::fromErrno(errno, m_path);
        m_committed = true;
        // Make the rename itself durable; a folder that cannot be synced changes nothing.
        const int folder = openRetrying(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            (void)::fsync(folder);
            ::close(folder);
        }
        return std::nullopt;
    }

    FileError failure() const
    {
        return FileError::fromErrno(m_error, m_path);
    }

private:
    QString m_path;
    QByteArray m_target;
    QByteArray m_folder;
    QByteArray m_temporary;
    int m_fd = -1;
    int m_error = 0;
    qsizetype m_written = 0;
    qsizetype m_flushed = 0;
    bool m_committed = false;
};

enum class EncodeResult { written, notRepresentable, writeFailed };

// Writes the mark, then the text with every line break (CR LF, lone CR, LF) written as LF or
// CR LF, strictly encoded, a piece at a time: neither a second copy of the text nor the whole
// encoded file is ever held in memory.
EncodeResult encodeInPieces(const QString &text, StringEncoding encoding, bool crlf, const QByteArray &mark,
                            ReplacementFile &file)
{
    const Converter converter = openStrictConverter(encoding);
    if (!converter)
        return EncodeResult::notRepresentable;
    if (!mark.isEmpty() && !file.write(mark.constData(), mark.size()))
        return EncodeResult::writeFailed;

    constexpr qsizetype pieceUnits = qsizetype(1) << 18;
    QByteArray output(qsizetype(1) << 20, Qt::Uninitialized);
    char *const outputBegin = output.data();
    char *const outputEnd = outputBegin + output.size();
    char *target = outputBegin;
    QString normalised;
    bool skipNextLF = false; // a CR was just written as a break: the LF of its CR LF follows
    const QChar *const textBegin = text.constData();
    const qsizetype size = text.size();

    for (qsizetype offset = 0;; offset += pieceUnits) {
        const qsizetype length = std::min(pieceUnits, std::max<qsizetype>(size - offset, 0));
        const bool last = offset + length >= size;
        const QChar *piece = textBegin + offset;
        QStringView source(piece, length);
        const qsizetype firstCR = source.indexOf(u'\r');
        if (crlf || skipNextLF || firstCR >= 0) {
            normalised.resize(length * 2);
            QChar *out = normalised.data();
            // Copy the runs between breaks whole; the next CR and LF are each found once.
            qsizetype nextCR = firstCR < 0 ? length : firstCR;
            qsizetype nextLF = -1;
            for (qsizetype i = 0; i < length;) {
                if (skipNextLF) {
                    skipNextLF = false;
                    if (piece[i] == u'\n') {
                        ++i;
                        continue;
                    }
                }
                if (nextCR < i)
                    nextCR = source.indexOf(u'\r', i);
                if (nextCR < 0)
                    nextCR = length;
                if (nextLF < i)
                    nextLF = source.indexOf(u'\n', i);
                if (nextLF < 0)
                    nextLF = length;
                const qsizetype end = std::min(nextCR, nextLF);
                std::memcpy(static_cast<void *>(out), piece + i, size_t(end - i) * sizeof(QChar));
                out += end - i;
                if (end == length)
                    break;
                if (crlf)
                    *out++ = u'\r';
                *out++ = u'\n';
                skipNextLF = end == nextCR;
                i = end + 1;
            }
            source = QStringView(normalised.constData(), out - normalised.constData());
        }
        const UChar *from = reinterpret_cast<const UChar *>(source.data());
        const UChar *const fromEnd = from + source.size();
        for (;;) {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_fromUnicode(converter.get(), &target, outputEnd, &from, fromEnd, nullptr, last, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                if (!file.write(outputBegin, target - outputBegin))
                    return EncodeResult::writeFailed;
                target = outputBegin;
                continue;
            }
            if (U_FAILURE(status))
                return EncodeResult::notRepresentable;
            break;
        }
        if (last)
            break;
    }
    if (target > outputBegin && !file.write(outputBegin, target - outputBegin))
        return EncodeResult::writeFailed;
    return EncodeResult::written;
}

} // namespace

Outcome<LoadedText> EncodingHelper::load(const QString &path, const std::optional<TextFileEncoding> &forcedEncoding)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    if (encodedPath.isEmpty())
        return FileError::fromErrno(ENOENT, path);
    // Look before opening: opening a device or a pipe can itself have effects (or wait for a
    // writer); such files are refused without ever being opened.
    struct stat before;
    if (::stat(encodedPath.constData(), &before) != 0) {
        const int error = errno;
        if ((error == ENOENT || error == ENOTDIR) && hasUndecodableName(path))
            return FileError::nameNotUTF8(path);
        return FileError::fromErrno(error, path);
    }
    if (S_ISDIR(before.st_mode))
        return FileError::fromErrno(EISDIR, path);
    if (!S_ISREG(before.st_mode))
        return FileError::notRegularFile(path);

    const int fd = openRetrying(encodedPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileError::fromErrno(errno, path);
    const FdCloser closer{fd};
    // What was opened is what counts: the path may have been replaced since it was looked at.
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return FileError::fromErrno(errno, path);
    if (S_ISDIR(opened.st_mode))
        return FileError::fromErrno(EISDIR, path);
    if (!S_ISREG(opened.st_mode))
        return FileError::notRegularFile(path);
    if (opened.st_size > sizeLimitBytes) {
        FileError error = FileError::fileTooLarge(sizeLimitMB);
        error.path = path;
        return error;
    }

    // Read to the end, never more than one byte past the limit: a file that grows while it is
    // read is noticed without reading all of it.
    const qsizetype expected = qsizetype(opened.st_size);
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > sizeLimitBytes)
                break;
            bytes.resize(std::min<qsizetype>(sizeLimitBytes + 1, total + std::max<qsizetype>(total, 65536)));
        }
        const ssize_t count = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return FileError::fromErrno(errno, path);
        }
        if (count == 0)
            break;
        total += count;
    }
    if (total > sizeLimitBytes) {
        FileError error = FileError::fileTooLarge(sizeLimitMB);
        error.path = path;
        return error;
    }
    // A file written to while it was read has a new size or modification time. The count of
    // bytes read alone does not tell: files the kernel provides report a size of zero or of
    // one page whatever they hold, and are taken as read.
    struct stat after;
    if (::fstat(fd, &after) != 0)
        return FileError::fromErrno(errno, path);
    if (!sameStat(opened, after))
        return FileError::changedWhileReading(path);
    bytes.resize(total);

    Outcome<LoadedText> result = decodeBytes(bytes, forcedEncoding);
    if (!result.ok()) {
        FileError error = result.error();
        error.path = path;
        return error;
    }
    LoadedText loaded = std::move(result.value());
    loaded.modifiedNs = qint64(opened.st_mtim.tv_sec) * 1000000000LL + qint64(opened.st_mtim.tv_nsec);
    loaded.sizeOnDisk = qint64(opened.st_size);
    return loaded;
}

Outcome<LoadedText> EncodingHelper::decodeBytes(const QByteArray &bytes,
                                                const std::optional<TextFileEncoding> &forcedEncoding)
{
    const ByteOrderMark mark = detectBOM(bytes);
    const bool utf16Mark = mark == ByteOrderMark::utf16LE || mark == ByteOrderMark::utf16BE;
    const bool utf16Forced = forcedEncoding && isUTF16(forcedEncoding->encoding);
    if (!utf16Mark && !utf16Forced) {
        const qsizetype sample = std::min(bytes.size(), binarySampleBytes);
        if (sample > 0 && std::memchr(bytes.constData(), 0, size_t(sample)) && !looksLikeUTF16Text(bytes))
            return FileError::binaryFile();
    }

    // What a save in the same encoding would write differently. A leading U+FEFF was dropped as
    // a mark; an encoding without marks would not write it back.
    const auto checked = [&bytes](LoadedText loaded) {
        const StringEncoding encoding = loaded.encodingInfo.encoding;
        if (!isUnicode(encoding) && encoding != StringEncoding::latin1) {
            const std::optional<QString> first =
                decodeStrictly(bytes.constData(), std::min<qsizetype>(bytes.size(), 4), encoding);
            loaded.savesBackExactly =
                !(first && first->startsWith(QChar(0xFEFF))) && !EncodingHelper::hasAlternativeCodes(bytes, encoding);
        }
        return loaded;
    };

    if (forcedEncoding) {
        if (auto result = decodeWith(bytes, *forcedEncoding, mark))
            return checked(std::move(*result));
        return FileError::decodeFailed();
    }

    const QList<TextFileEncoding> presets = TextFileEncoding::supportedPresets();
    if (mark != ByteOrderMark::none) {
        const int marked = mark == ByteOrderMark::utf8      ? utf8BOMPreset
                           : mark == ByteOrderMark::utf16LE ? utf16LEPreset
                                                            : utf16BEPreset;
        if (auto result = decodeWith(bytes, presets[marked], mark))
            return std::move(*result);
    }

    // Almost any even number of bytes is valid UTF-16, so without a mark the two UTF-16
    // candidates would claim half of all Latin-1 files (and read big-endian text as
    // little-endian). Without a mark they are tried only when the zero bytes say which
    // byte order the text has: ASCII characters in UTF-16 LE leave their zero byte at odd
    // offsets, in UTF-16 BE at even ones. No zero byte at all, or as many at both, and
    // neither is tried.
    std::optional<ZeroBytes> zeros;
    for (int index : detectionChain) {
        // A UTF-16 mark names the byte order. When the text does not decode in that order the
        // file is not UTF-16 of the other order either: read backwards, the mark itself would be
        // U+FFFE, which no text begins with. The chain goes on without that candidate, so such
        // a file ends in Latin-1 and is written back byte for byte.
        if ((mark == ByteOrderMark::utf16LE && index == utf16BEPreset) ||
            (mark == ByteOrderMark::utf16BE && index == utf16LEPreset))
            continue;
        if (mark == ByteOrderMark::none && (index == utf16LEPreset || index == utf16BEPreset)) {
            if (!zeros)
                zeros = countZeroBytes(bytes);
            if (index == utf16LEPreset && !(zeros->odd > zeros->even))
                continue;
            if (index == utf16BEPreset && !(zeros->even > zeros->odd))
                continue;
        }
        if (auto result = decodeWith(bytes, presets[index], mark))
            return checked(std::move(*result));
    }
    return LoadedText{QString(), TextFileEncoding::utf8()};
}

Outcome<TextFileEncoding> EncodingHelper::save(const QString &content, const QString &path,
                                               const TextFileEncoding &with)
{
    ReplacementFile file(path);
    if (auto error = file.open())
        return *error;
    const bool crlf = with.lineEnding == LineEnding::crlf;
    const QByteArray mark = with.hasBOM ? markBytes(with.encoding) : QByteArray();
    switch (encodeInPieces(content, with.encoding, crlf, mark, file)) {
    case EncodeResult::written:
        if (auto error = file.commit())
            return *error;
        return with;
    case EncodeResult::writeFailed:
        return file.failure();
    case EncodeResult::notRepresentable:
        break;
    }
    // Some character has no form in the requested encoding: the same text, with the same
    // line breaks, goes out as UTF-8 without a mark.
    if (!file.restart())
        return file.failure();
    switch (encodeInPieces(content, StringEncoding::utf8, crlf, QByteArray(), file)) {
    case EncodeResult::written:
        break;
    case EncodeResult::writeFailed:
        return file.failure();
    case EncodeResult::notRepresentable: {
        FileError error = FileError::encodeFailed();
        error.path = path;
        return error;
    }
    }
    if (auto error = file.commit())
        return *error;
    TextFileEncoding written = TextFileEncoding::utf8();
    written.lineEnding = with.lineEnding;
    return written;
}

std::optional<FileError> EncodingHelper::writeAtomically(const QString &path, const QByteArray &bytes)
{
    ReplacementFile file(path);
    if (auto error = file.open())
        return error;
    if (!file.write(bytes.constData(), bytes.size()))
        return file.failure();
    return file.commit();
}

bool EncodingHelper::hasUndecodableName(const QString &path)
{
    if (!path.contains(QChar::ReplacementCharacter))
        return false;
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool EncodingHelper::hasAlternativeCodes(const QByteArray &bytes, StringEncoding encoding)
{
    const AlternativeCodes &codes = alternativeCodesOf(encoding);
    if (!codes.any)
        return false;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    // Character by character: a byte that starts a pair takes the next one with it, so the
    // second byte of one character and the first of the next are never read as a pair.
    if (encoding == StringEncoding::gb18030) {
        for (qsizetype i = 0; i + 1 < size;) {
            const unsigned char first = data[i];
            const unsigned char second = data[i + 1];
            if (!codes.startsPair[first])
                i += 1;
            else if (second >= 0x30 && second <= 0x39) // a four-byte code: never an alternative
                i += 4;
            else if (codes.pairs[size_t(first) * 4 + second / 64] >> (second % 64) & 1)
                return true;
            else
                i += 2;
        }
        return false;
    }
    // Every byte is looked up with its successor, which costs no branch on the text (whose mix
    // of one- and two-byte characters no predictor guesses). A hit counts only where a character
    // starts. A byte that never begins a pair ends a character, so after it one starts; from
    // there, a run of bytes that begin pairs holds a new character at every second byte.
    qsizetype runStart = 0;
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const unsigned first = data[i];
        const unsigned second = data[i + 1];
        if ((codes.pairs[first * 4 + second / 64] >> (second % 64) & 1) && (i - runStart) % 2 == 0)
            return true;
        runStart = codes.startsPair[first] ? runStart : i + 1;
    }
    return false;
}
