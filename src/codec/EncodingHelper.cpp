#include "codec/EncodingHelper.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unicode/ucnv.h>

#include "codec/CjkPlausibility.h"
#include "platform/FileSystem.h"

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
    latin1Preset,
    big5Preset,
    windows1252Preset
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
    case StringEncoding::big5:
        return "Big5";
    case StringEncoding::windows1252:
        return "windows-1252"; // the five bytes it leaves undefined stay the controls they are in Latin-1
    }
    return "UTF-8";
}

bool isUnicode(StringEncoding encoding)
{
    return encoding == StringEncoding::utf8 || encoding == StringEncoding::utf16LE ||
           encoding == StringEncoding::utf16BE;
}

bool isSingleByte(StringEncoding encoding)
{
    return encoding == StringEncoding::latin1 || encoding == StringEncoding::windows1252;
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

// Whether a byte 0x80-0x9F occurs: in Latin-1 those are control codes no text holds, in
// Windows-1252 (how such files are meant nearly always) the euro sign, dashes and quotes.
bool hasC1Bytes(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    bool found = false;
    for (qsizetype i = 0; i < size; ++i)
        found |= (data[i] & 0xE0) == 0x80;
    return found;
}

// Whether the text holds a character beyond ASCII and the C1 control codes. Shift_JIS and EUC-KR
// decode the bytes 0x80-0x9F alone as those controls: a reading with nothing else is a
// single-byte file (its quotes and dashes in Windows-1252), not East Asian text.
bool hasCharacterBeyondControls(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xA0; });
}

// The file in the East Asian encoding other than GB 18030 that its start reads clearly better
// in, when the whole file decodes strictly in that one too.
std::optional<LoadedText> plausibleEastAsianReading(const QByteArray &bytes, const QList<TextFileEncoding> &presets,
                                                    ByteOrderMark mark)
{
    const StringEncoding chosen = EncodingHelper::plausibleEastAsianEncoding(bytes);
    if (chosen == StringEncoding::gb18030)
        return std::nullopt;
    for (const TextFileEncoding &preset : presets) {
        if (preset.encoding == chosen)
            return decodeWith(bytes, preset, mark);
    }
    return std::nullopt;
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
    case StringEncoding::big5: {
        static const AlternativeCodes big5 = findAlternativeCodes(StringEncoding::big5);
        return big5;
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

// A replacement of the file at a path the user named, its failures told as the user's errors.
class ReplacementFile {
public:
    explicit ReplacementFile(const QString &path) : m_path(path), m_file(QFile::encodeName(path)) {}

    std::optional<FileError> open()
    {
        if (QFile::encodeName(m_path).isEmpty())
            return FileError::fromErrno(ENOENT, m_path);
        if (EncodingHelper::hasUndecodableName(m_path))
            return FileError::nameNotUTF8(m_path);
        switch (const int error = m_file.open()) {
        case 0:
            return std::nullopt;
        case FileSystem::foreignLink:
            return FileError::foreignLink(m_path);
        // Saved into, a pipe or a device is "not saved", never "not opened".
        case FileSystem::notRegularFile:
            return FileError::notRegularTarget(m_path);
        case FileSystem::noCopyKept:
            return FileError::noCopyKept(m_path);
        default:
            return FileError::fromErrno(error, m_path);
        }
    }
    bool write(const char *data, qsizetype size) { return m_file.write(data, size); }
    bool restart() { return m_file.restart(); }
    std::optional<FileError> commit()
    {
        if (const int error = m_file.commit()) {
            FileError failure = FileError::fromErrno(error, m_path);
            failure.keptCopy = QFile::decodeName(m_file.keptCopy());
            return failure;
        }
        return std::nullopt;
    }
    FileError failure() const { return FileError::fromErrno(m_file.error(), m_path); }

private:
    QString m_path;
    FileSystem::ReplacementFile m_file;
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
    FileSystem::ReadFile read = FileSystem::readRegularFile(encodedPath, sizeLimitBytes);
    switch (read.error) {
    case 0:
        break;
    case FileSystem::notRegularFile:
        return FileError::notRegularFile(path);
    case FileSystem::tooLarge: {
        FileError error = FileError::fileTooLarge(sizeLimitMB);
        error.path = path;
        return error;
    }
    case FileSystem::changedWhileRead:
        return FileError::changedWhileReading(path);
    default:
        if (!read.lookedUp && (read.error == ENOENT || read.error == ENOTDIR) && hasUndecodableName(path))
            return FileError::nameNotUTF8(path);
        return FileError::fromErrno(read.error, path);
    }
    const QByteArray bytes = std::move(read.bytes);

    Outcome<LoadedText> result = decodeBytes(bytes, forcedEncoding);
    if (!result.ok()) {
        FileError error = result.error();
        error.path = path;
        return error;
    }
    LoadedText loaded = std::move(result.value());
    loaded.stamp = read.stamp;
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
        if (!isUnicode(encoding) && !isSingleByte(encoding)) {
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
        if (index == latin1Preset && hasC1Bytes(bytes))
            index = windows1252Preset;
        // GB 18030 accepts nearly every byte sequence of Big5, Shift_JIS and EUC-KR too: where
        // its start reads clearly better in one of those, the file is decoded in that one first.
        if (index == gb18030Preset) {
            if (auto result = plausibleEastAsianReading(bytes, presets, mark))
                return checked(std::move(*result));
        }
        if (auto result = decodeWith(bytes, presets[index], mark)) {
            if ((index == shiftJISPreset || index == eucKRPreset) && !hasCharacterBeyondControls(result->content))
                continue;
            return checked(std::move(*result));
        }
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
    return path.contains(QChar::ReplacementCharacter) && FileSystem::isMissing(QFile::encodeName(path));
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

StringEncoding EncodingHelper::plausibleEastAsianEncoding(const QByteArray &bytes)
{
    // GB 18030 accepts nearly every byte sequence of Big5, Shift_JIS and EUC-KR too, so the
    // reading is chosen by the text each encoding makes of the first non-ASCII stretch of the
    // file: a bounded cost, whatever the file's size.
    constexpr qsizetype sampleBytes = 65536;
    const char *data = bytes.constData();
    const char *const end = data + bytes.size();
    // Every byte before the first one above 0x7F is a character of its own in all four
    // encodings, so the sample starts on a character in each.
    const char *start = std::find_if(data, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (start == end)
        return StringEncoding::gb18030;
    const qsizetype sampleSize = std::min<qsizetype>(end - start, sampleBytes);
    const bool wholeRest = start + sampleSize == end;
    QString text(sampleSize + 1, Qt::Uninitialized);
    // The sample's evidence in one encoding, or nothing when it is invalid there. A character cut
    // at the sample's end is left out, not counted as an error.
    const auto evidenceIn = [&](StringEncoding encoding) -> std::optional<int> {
        const Converter converter = openStrictConverter(encoding);
        if (!converter)
            return std::nullopt;
        UChar *const begin = reinterpret_cast<UChar *>(text.data());
        UChar *target = begin;
        const char *source = start;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, begin + text.size(), &source, start + sampleSize, nullptr, wholeRest,
                       &status);
        if (U_FAILURE(status))
            return std::nullopt;
        return CjkPlausibility::evidence(QStringView(begin, target - begin), encoding);
    };
    const std::optional<int> incumbent = evidenceIn(StringEncoding::gb18030);
    if (!incumbent)
        return StringEncoding::gb18030;
    int best = *incumbent;
    StringEncoding bestEncoding = StringEncoding::gb18030;
    for (StringEncoding challenger : {StringEncoding::big5, StringEncoding::shiftJIS, StringEncoding::eucKR}) {
        const std::optional<int> evidence = evidenceIn(challenger);
        if (evidence && *evidence > best) {
            best = *evidence;
            bestEncoding = challenger;
        }
    }
    return CjkPlausibility::clearlyBetter(best, *incumbent) ? bestEncoding : StringEncoding::gb18030;
}
