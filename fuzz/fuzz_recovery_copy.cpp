// Recovery copies on arbitrary bytes. Reading must never crash, hang or cast a number it cannot
// hold; a copy it accepts reads back the same once written again. And a text handed over in
// pieces (empty ones and split pairs of surrogates included) is written as the whole text is, and
// reads back as that text whenever the text is valid UTF-16.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#include "services/RecoveryStore.h"

namespace {

bool sameCopy(const RecoveryCopy &a, const RecoveryCopy &b)
{
    const RecoveryHeader &x = a.header;
    const RecoveryHeader &y = b.header;
    return a.text == b.text && x.version == y.version && x.pid == y.pid && x.instanceId == y.instanceId &&
           x.bootId == y.bootId && x.documentPath == y.documentPath && x.documentPathBytes == y.documentPathBytes &&
           x.encoding == y.encoding && x.fileStamp == y.fileStamp && x.written == y.written;
}

bool isValidUtf16(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// The bytes as a copy's file: whatever it accepts is a copy that writes and reads back alike.
void readAsFile(const QByteArray &bytes)
{
    const std::optional<RecoveryCopy> copy = RecoveryStore::parse(bytes);
    if (!copy)
        return;
    const std::optional<RecoveryCopy> again = RecoveryStore::parse(RecoveryStore::serialize(copy->header, copy->text));
    if (!again || !sameCopy(*copy, *again))
        __builtin_trap();
}

// The bytes as a text in pieces: pairs of bytes are UTF-16 code units, and a code unit 0xFFFF
// ends a piece (two in a row make an empty one).
void writeInPieces(const QByteArray &bytes)
{
    QStringList pieces{QString()};
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
        if (unit == 0xFFFF)
            pieces.append(QString());
        else
            pieces.last().append(QChar(unit));
    }
    const QString whole = pieces.join(QString());
    RecoveryHeader header;
    header.written = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    header.instanceId = QStringLiteral("0b9f6c1e-2d3a-4c5b-8e7f-123456789abc");
    const QByteArray written = RecoveryStore::serialize(header, pieces);
    if (written != RecoveryStore::serialize(header, whole))
        __builtin_trap();
    const std::optional<RecoveryCopy> copy = RecoveryStore::parse(written);
    if (!copy)
        __builtin_trap();
    if (isValidUtf16(whole) && copy->text != whole)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1)
        writeInPieces(bytes);
    else
        readAsFile(bytes);
    return 0;
}
