#include "services/RecoveryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringConverter>
#include <QStringView>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "services/RecoveryKeeper.h"
#include "services/RecoveryWriter.h"

namespace {

const QString copySuffix = QStringLiteral(".copy");
const QString lockSuffix = QStringLiteral(".lock");
// Follows the whole copy name, as in "ab-12_3.copy.tmp-4711". Such a name ends in neither ".copy"
// nor ".lock", so an unfinished file is never read as a copy.
const QString tempMarker = QStringLiteral(".tmp-");
// UTF-8 takes at most three bytes for a UTF-16 code unit; the header is small.
constexpr qint64 largestCopyBytes = 3 * qint64(RecoveryKeeper::lengthBudget) + 64 * 1024;

RecoveryStore *installedStore = nullptr;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Empty when the file cannot be read, which stops nothing: the id is only recorded in headers, and
// the orphan scan goes by locks. The trim takes off the line break at the end.
QString readBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll().trimmed());
}

// A run's id as this program makes it (QUuid without braces: 8-4-4-4-12 lowercase hexadecimal
// digits). Names in the folder are matched against exactly this shape, never as patterns: a file
// named "*_1.copy" is no run's copy, and no run is taken for another.
bool isRunId(QStringView id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

// A copy's serial as written: decimal digits, no leading zero.
bool isSerial(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 9 || digits.front() == u'0')
        return false;
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The run of a copy named "<run>_<serial>.copy", or empty when the name is not one.
QString runOfCopy(const QString &fileName)
{
    if (!fileName.endsWith(copySuffix))
        return {};
    const QStringView stem = QStringView(fileName).chopped(copySuffix.size());
    const qsizetype underscore = stem.indexOf(u'_');
    if (underscore < 0 || !isRunId(stem.left(underscore)) || !isSerial(stem.sliced(underscore + 1)))
        return {};
    return stem.left(underscore).toString();
}

// The run of a lock named "<run>.lock", or empty.
QString runOfLock(const QString &fileName)
{
    if (!fileName.endsWith(lockSuffix))
        return {};
    const QStringView run = QStringView(fileName).chopped(lockSuffix.size());
    return isRunId(run) ? run.toString() : QString();
}

// The run of a write cut short, "<run>_<serial>.copy.tmp-<pid>", or empty.
QString runOfTemporary(const QString &fileName)
{
    const qsizetype marker = fileName.lastIndexOf(tempMarker);
    if (marker < 0 || !isSerial(QStringView(fileName).sliced(marker + tempMarker.size())))
        return {};
    return runOfCopy(fileName.left(marker));
}

// A whole number of the header, within [least, most]; nothing when it is missing, not a whole
// number or out of range. Numbers past what a double holds exactly come as text.
std::optional<qint64> integerField(const QJsonObject &fields, const QString &name, qint64 least, qint64 most,
                                   bool asText = false)
{
    const QJsonValue value = fields.value(name);
    bool ok = false;
    qint64 number = 0;
    if (asText) {
        if (!value.isString())
            return std::nullopt;
        number = value.toString().toLongLong(&ok);
    } else if (value.isDouble()) {
        // toInteger() gives its default for anything that is not a whole number in range
        // (1e300, 1.5): asked with two defaults, a real value answers both alike.
        number = value.toInteger(-1);
        ok = number != -1 || value.toInteger(0) == -1;
    }
    if (!ok || number < least || number > most)
        return std::nullopt;
    return number;
}

} // namespace

QString RecoveryStore::defaultFolder()
{
    return QFile::decodeName(FileSystem::recoveryFolder());
}

// Touches no folder yet; open() does that. The fresh UUID belongs to the store object, so two
// stores in one process count as two runs with separate locks and copies.
RecoveryStore::RecoveryStore(QString folder)
    : m_folder(std::move(folder)), m_instanceId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_bootId(readBootId())
{
}

RecoveryStore::~RecoveryStore()
{
    // Every write and removal asked for is done before the locks go.
    m_writer.reset();
    // The writer thread has ended by now, so the list needs no mutex. Only the descriptors are
    // closed: copies the user left for later stay on disk with their lock files, for a later run
    // to take over.
    for (const AdoptedRun &run : std::as_const(m_adopted))
        FileSystem::closeFile(run.fd);
    if (m_lockFd >= 0) {
        // A run that leaves no copy behind leaves no trace.
        forgetRunIfEmpty(m_instanceId);
        FileSystem::closeFile(m_lockFd);
    }
}

namespace {
// The default store, made on first use and closed before the application object goes (its writer
// thread hands results to the application's event loop).
std::unique_ptr<RecoveryStore> &defaultStore()
{
    static std::unique_ptr<RecoveryStore> store;
    return store;
}
} // namespace

RecoveryStore *RecoveryStore::current()
{
    if (installedStore)
        return installedStore;
    // The result of open() is not kept: if the folder cannot be used, the store stays closed and
    // callers learn it from isOpen(). Later calls return the same store and do not try to open it
    // again.
    std::unique_ptr<RecoveryStore> &store = defaultStore();
    if (!store) {
        store = std::make_unique<RecoveryStore>(defaultFolder());
        store->open();
    }
    return store.get();
}

// Blocks until the writer's queue is worked off, since the store's destructor joins that thread. A
// call to current() after this would make a new default store with a new run id.
void RecoveryStore::closeDefault()
{
    defaultStore().reset();
}

void RecoveryStore::setCurrent(RecoveryStore *store)
{
    installedStore = store;
}

bool RecoveryStore::open()
{
    // A second call keeps the lock already held. The lock is taken as the last step, so isOpen()
    // implies that the folder was accepted too.
    if (m_lockFd >= 0)
        return true;
    // The parents as for any state folder; the recovery folder itself private.
    const QFileInfo info(m_folder);
    if (!QDir().mkpath(info.absolutePath()) ||
        !FileSystem::ensurePrivateFolder(encoded(info.absolutePath() + QStringLiteral("/") + info.fileName())))
        return false;
    // The descriptor has to stay open for the life of the store, because other programs take a run
    // whose lock is free for one that has ended.
    const int fd = FileSystem::holdLockFile(encoded(m_folder + u'/' + m_instanceId + lockSuffix), true);
    if (fd < 0)
        return false;
    m_lockFd = fd;
    return true;
}

// The inverse of runOfCopy(): run "ab-12" and serial 3 give "ab-12_3.copy". Change the two
// together, or copies lose their run.
QString RecoveryStore::copyPathFor(int serial) const
{
    return m_folder + u'/' + m_instanceId + u'_' + QString::number(serial) + copySuffix;
}

// The first serial is 1. Numbers are not reused within a run, so two documents never share a copy
// file.
int RecoveryStore::nextSerial()
{
    return ++m_serial;
}

// An untitled document leaves both path fields empty, and serialize() then writes neither. The
// file's stamp and size stay at -1 until the caller fills them in. The time is that of this call,
// not of the later write.
RecoveryHeader RecoveryStore::headerFor(const std::optional<QString> &documentPath,
                                        const TextFileEncoding &encoding) const
{
    RecoveryHeader header;
    header.pid = qint64(::getpid());
    header.instanceId = m_instanceId;
    header.bootId = m_bootId;
    header.documentPath = documentPath;
    if (documentPath)
        header.documentPathBytes = encoded(*documentPath);
    header.encoding = encoding;
    header.written = QDateTime::currentDateTimeUtc();
    return header;
}

RecoveryWriter &RecoveryStore::writer()
{
    // Made on first use, so a store that only reads starts no thread. The writer keeps a reference
    // to this store, which is why the destructor ends it before anything else.
    if (!m_writer)
        m_writer = std::make_unique<RecoveryWriter>(*this);
    return *m_writer;
}

// ---- The file

namespace {

// The text of a copy: visit(piece) for each of its pieces, in order.
using PieceVisitor = std::function<void(QStringView)>;
using TextPieces = std::function<void(const PieceVisitor &)>;

// The body of a copy: the pieces as UTF-8, as the whole text would be encoded (a pair of
// surrogates split between two pieces is encoded together), handed to `sink` a block of about
// 64 KB at a time, so that a large text is never encoded whole in memory.
class BodyEncoder {
public:
    using Sink = std::function<bool(QByteArrayView)>;
    explicit BodyEncoder(Sink sink) : m_sink(std::move(sink)) { m_block.reserve(blockBytes + 3 * partUnits + 8); }

    // False as soon as the sink refused a block.
    static bool encode(const TextPieces &pieces, Sink sink)
    {
        BodyEncoder encoder(std::move(sink));
        pieces([&encoder](QStringView piece) {
            // A long piece a part at a time: the parts join as the pieces do.
            while (!piece.isEmpty()) {
                const QStringView part = piece.first(std::min(piece.size(), partUnits));
                piece = piece.sliced(part.size());
                encoder.add(part);
            }
        });
        return encoder.finish();
    }

private:
    static constexpr qsizetype blockBytes = 64 * 1024;
    static constexpr qsizetype partUnits = 16 * 1024;

    void add(QStringView piece)
    {
        // A high surrogate at the end of a piece waits for the next piece that is not empty.
        if (!m_carried.isEmpty()) {
            if (piece.front().isLowSurrogate()) {
                m_carried += piece.front();
                piece = piece.sliced(1);
            }
            append(m_carried);
            m_carried.clear();
        }
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            m_carried = piece.back();
            piece.chop(1);
        }
        append(piece);
    }
    bool finish()
    {
        append(m_carried);
        m_carried.clear();
        flush();
        return m_ok;
    }
    void append(QStringView text)
    {
        if (text.isEmpty())
            return;
        m_block += text.toUtf8();
        if (m_block.size() >= blockBytes)
            flush();
    }
    void flush()
    {
        if (m_ok && !m_block.isEmpty())
            m_ok = m_sink(m_block);
        m_block.resize(0); // keeps its room for the next block
    }

    Sink m_sink;
    QByteArray m_block;
    QString m_carried;
    bool m_ok = true;
};

qint64 bodyBytesOf(const TextPieces &pieces)
{
    qint64 bytes = 0;
    BodyEncoder::encode(pieces, [&bytes](QByteArrayView block) {
        bytes += block.size();
        return true;
    });
    return bytes;
}

// The header line of a copy whose body is `bodyBytes` long, its line feed included.
QByteArray headerLine(const RecoveryHeader &header, qint64 bodyBytes)
{
    QJsonObject fields;
    fields.insert(QStringLiteral("version"), header.version);
    fields.insert(QStringLiteral("pid"), header.pid);
    fields.insert(QStringLiteral("run"), header.instanceId);
    fields.insert(QStringLiteral("boot"), header.bootId);
    if (header.documentPath) {
        fields.insert(QStringLiteral("path"), *header.documentPath);
        fields.insert(QStringLiteral("pathBytes"), QString::fromLatin1(header.documentPathBytes.toBase64()));
    }
    fields.insert(QStringLiteral("encoding"), header.encoding.name);
    fields.insert(QStringLiteral("lineEnding"),
                  header.encoding.lineEnding == LineEnding::crlf ? QStringLiteral("CRLF") : QStringLiteral("LF"));
    fields.insert(QStringLiteral("bom"), header.encoding.hasBOM);
    if (const std::optional<FileStamp> &stamp = header.fileStamp; stamp && stamp->mtimeNs >= 0 && stamp->size >= 0) {
        // As text: a double does not hold every nanosecond. The device, inode and change time
        // came later: a copy without them (of an older version) still reads.
        fields.insert(QStringLiteral("fileModifiedNs"), QString::number(stamp->mtimeNs));
        fields.insert(QStringLiteral("fileSize"), QString::number(stamp->size));
        if (stamp->device >= 0 && stamp->inode >= 0 && stamp->ctimeNs >= 0) {
            fields.insert(QStringLiteral("fileDevice"), QString::number(stamp->device));
            fields.insert(QStringLiteral("fileInode"), QString::number(stamp->inode));
            fields.insert(QStringLiteral("fileChangedNs"), QString::number(stamp->ctimeNs));
        }
    }
    fields.insert(QStringLiteral("time"), header.written.toUTC().toString(Qt::ISODateWithMs));
    fields.insert(QStringLiteral("bytes"), bodyBytes);
    QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    line += '\n';
    return line;
}

TextPieces piecesOf(const QStringList &text)
{
    return [&text](const PieceVisitor &visit) {
        for (const QString &piece : text)
            visit(piece);
    };
}

TextPieces piecesOf(const TextSnapshot &text)
{
    return [&text](const PieceVisitor &visit) {
        text.forEachPiece({0, text.length()}, [&visit](QStringView piece, qsizetype) {
            visit(piece);
            return true;
        });
    };
}

QByteArray serialized(const RecoveryHeader &header, const TextPieces &pieces)
{
    const qint64 bodyBytes = bodyBytesOf(pieces);
    QByteArray out = headerLine(header, bodyBytes);
    out.reserve(out.size() + bodyBytes);
    BodyEncoder::encode(pieces, [&out](QByteArrayView block) {
        out += block;
        return true;
    });
    return out;
}

} // namespace

QByteArray RecoveryStore::serialize(const RecoveryHeader &header, const QString &text)
{
    return serialize(header, QStringList{text});
}

QByteArray RecoveryStore::serialize(const RecoveryHeader &header, const QStringList &text)
{
    return serialized(header, piecesOf(text));
}

std::optional<RecoveryCopy> RecoveryStore::parse(const QByteArray &bytes)
{
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.left(newline), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject fields = document.object();
    RecoveryCopy copy;
    RecoveryHeader &header = copy.header;
    const std::optional<qint64> version = integerField(fields, QStringLiteral("version"), 0, INT_MAX);
    if (version != RecoveryHeader::currentVersion)
        return std::nullopt;
    header.version = int(*version);
    const QByteArrayView body = QByteArrayView(bytes).sliced(newline + 1);
    if (integerField(fields, QStringLiteral("bytes"), 0, LLONG_MAX) != qint64(body.size()))
        return std::nullopt; // cut short, or something added
    const std::optional<qint64> pid = integerField(fields, QStringLiteral("pid"), 0, INT_MAX);
    if (!pid)
        return std::nullopt;
    header.pid = *pid;
    header.instanceId = fields.value(QStringLiteral("run")).toString();
    header.bootId = fields.value(QStringLiteral("boot")).toString();
    if (fields.contains(QStringLiteral("pathBytes"))) {
        const QByteArray raw = QByteArray::fromBase64(fields.value(QStringLiteral("pathBytes")).toString().toLatin1());
        if (raw.isEmpty() || !raw.startsWith('/') || raw.contains('\0'))
            return std::nullopt;
        header.documentPathBytes = raw;
        header.documentPath = QFile::decodeName(raw);
    }
    const QString encodingName = fields.value(QStringLiteral("encoding")).toString();
    header.encoding = TextFileEncoding::preset(encodingName);
    if (header.encoding.name != encodingName)
        return std::nullopt;
    const QString lineEnding = fields.value(QStringLiteral("lineEnding")).toString();
    if (lineEnding != QStringLiteral("LF") && lineEnding != QStringLiteral("CRLF"))
        return std::nullopt;
    header.encoding.lineEnding = lineEnding == QStringLiteral("CRLF") ? LineEnding::crlf : LineEnding::lf;
    header.encoding.hasBOM = fields.value(QStringLiteral("bom")).toBool();
    // The file's stamp is optional; when there, it must be whole numbers.
    if (fields.contains(QStringLiteral("fileModifiedNs")) || fields.contains(QStringLiteral("fileSize"))) {
        const std::optional<qint64> stamp =
            integerField(fields, QStringLiteral("fileModifiedNs"), LLONG_MIN, LLONG_MAX, true);
        const std::optional<qint64> fileSize = integerField(fields, QStringLiteral("fileSize"), 0, LLONG_MAX, true);
        if (!stamp || !fileSize)
            return std::nullopt;
        if (*stamp >= 0)
            header.fileStamp = FileStamp{*stamp, *fileSize};
    }
    // Where the file was and when its inode changed: all three or none.
    const QStringList where = {QStringLiteral("fileDevice"), QStringLiteral("fileInode"),
                               QStringLiteral("fileChangedNs")};
    if (std::any_of(where.begin(), where.end(), [&](const QString &key) { return fields.contains(key); })) {
        const std::optional<qint64> device = integerField(fields, where[0], 0, LLONG_MAX, true);
        const std::optional<qint64> inode = integerField(fields, where[1], 0, LLONG_MAX, true);
        const std::optional<qint64> changed = integerField(fields, where[2], LLONG_MIN, LLONG_MAX, true);
        if (!device || !inode || !changed || !header.fileStamp)
            return std::nullopt;
        header.fileStamp->device = *device;
        header.fileStamp->inode = *inode;
        header.fileStamp->ctimeNs = *changed;
    }
    header.written = QDateTime::fromString(fields.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (!header.written.isValid())
        return std::nullopt;
    // The text exactly: a U+FEFF at its start is a character of the document, not a mark.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    copy.text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return copy;
}

std::optional<int> RecoveryStore::writeCopy(const QString &copyPath, const RecoveryHeader &header, const QString &text)
{
    return writeCopy(copyPath, header, QStringList{text});
}

std::optional<int> RecoveryStore::writeCopy(const QString &copyPath, const RecoveryHeader &header,
                                            const QStringList &text)
{
    return writeCopyOf(copyPath, header, piecesOf(text));
}

std::optional<int> RecoveryStore::writeCopy(const QString &copyPath, const RecoveryHeader &header,
                                            const TextSnapshot &text)
{
    return writeCopyOf(copyPath, header, piecesOf(text));
}

std::optional<int>
RecoveryStore::writeCopyOf(const QString &copyPath, const RecoveryHeader &header,
                           const std::function<void(const std::function<void(QStringView)> &)> &pieces)
{
    // The body is encoded twice, a block at a time: once to count its bytes for the header,
    // which comes first, then into the file.
    const qint64 bodyBytes = bodyBytesOf(pieces);
    const QByteArray head = headerLine(header, bodyBytes);
    const QFileInfo target(copyPath);
    const QByteArray temp =
        encoded(target.absolutePath() + u'/' + target.fileName() + tempMarker + QString::number(::getpid()));
    const int error = FileSystem::replacePrivatelyWith(encoded(copyPath), temp, [&](int fd) {
        if (!FileSystem::writeAll(fd, head.constData(), head.size()))
            return false;
        qint64 written = 0;
        const bool ok = BodyEncoder::encode(pieces, [&](QByteArrayView block) {
            written += block.size();
            return FileSystem::writeAll(fd, block.data(), block.size());
        });
        if (ok && written != bodyBytes) {
            errno = EIO; // the header would not match the body
            return false;
        }
        return ok;
    });
    if (error)
        return error;
    return std::nullopt;
}

bool RecoveryStore::removeCopy(const QString &copyPath)
{
    QMutexLocker locker(&m_writeMutex);
    const bool removed = FileSystem::removeFile(encoded(copyPath));
    const QString run = runOfCopy(QFileInfo(copyPath).fileName());
    // This run's own lock file must stay while the program lives, even with no copies left; the
    // destructor sees to it. Other runs are forgotten only if this store holds their lock. Their
    // descriptor stays in the list until the store goes.
    if (run != m_instanceId && !run.isEmpty()) {
        for (const AdoptedRun &adopted : std::as_const(m_adopted))
            if (adopted.instanceId == run)
                forgetRunIfEmpty(run);
    }
    return removed;
}

void RecoveryStore::forgetRunIfEmpty(const QString &instanceId)
{
    const QDir dir(m_folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (std::any_of(names.begin(), names.end(), [&](const QString &name) { return runOfCopy(name) == instanceId; }))
        return;
    // The lock file goes while it is still held, so no other program can take the run meanwhile.
    FileSystem::removeFile(encoded(dir.filePath(instanceId + lockSuffix)));
}

// ---- Copies of ended programs

QList<RecoveryCopy> RecoveryStore::orphanedCopies()
{
    QList<RecoveryCopy> found;
    if (!isOpen())
        return found;
    QMutexLocker locker(&m_writeMutex);
    QDir dir(m_folder);
    // The runs that left something: copies, half-written temporary files, a lock.
    QStringList runs;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : entries) {
        QString run = runOfLock(name);
        if (run.isEmpty())
            run = runOfCopy(name);
        if (!run.isEmpty() && run != m_instanceId && !runs.contains(run))
            runs.append(run);
    }
    for (const QString &run : std::as_const(runs)) {
        bool adoptedAlready = false;
        for (const AdoptedRun &adopted : std::as_const(m_adopted))
            adoptedAlready = adoptedAlready || adopted.instanceId == run;
        if (!adoptedAlready) {
            const int fd = FileSystem::holdLockFile(encoded(dir.filePath(run + lockSuffix)), false);
            if (fd < 0)
                continue; // its program is running: its copies are its own
            m_adopted.append({run, fd});
        }
        // What a write cut short left behind is of no use to anyone.
        for (const QString &name : entries)
            if (runOfTemporary(name) == run)
                dir.remove(name);
        for (const QString &name : entries) {
            if (runOfCopy(name) != run)
                continue;
            // Only a plain file of the user's own is a copy: one that somebody else put in the folder
            // (while it was open to others) would offer their text as the user's, bound to a path of
            // their choosing. Larger than any copy this program writes (the longest text kept, as
            // UTF-8): not one either.
            const int copyFd = FileSystem::openOwnRegularFile(encoded(dir.filePath(name)), largestCopyBytes);
            if (copyFd < 0)
                continue;
            QFile file;
            if (!file.open(copyFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                FileSystem::closeFile(copyFd);
                continue;
            }
            const QByteArray bytes = file.read(largestCopyBytes + 1);
            if (bytes.size() > largestCopyBytes)
                continue;
            std::optional<RecoveryCopy> copy = parse(bytes);
            if (!copy)
                continue; // not ours to judge: left where it is
            copy->copyPath = dir.filePath(name);
            found.append(std::move(*copy));
        }
        forgetRunIfEmpty(run);
    }
    // Oldest first: the order the user wrote them in.
    std::stable_sort(found.begin(), found.end(),
                     [](const RecoveryCopy &a, const RecoveryCopy &b) { return a.header.written < b.header.written; });
    return found;
}
