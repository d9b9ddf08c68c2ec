// Loading and saving 20 MB files through the codec, each against the least work that could do
// the same job, measured in the same run: the ratios hold on a busy machine.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <malloc.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include "BenchSupport.h"
#include "codec/EncodingHelper.h"

namespace {

// Measures the codec's load and save on generated text of about 20 MB, with one block in main()
// for each kind of file. A block makes its text with prose(), encodes it, writes it to a temporary
// folder, takes the median time of the codec's work and of a simpler baseline, and prints both
// with a goal ratio. The blocks share that folder: the UTF-8 file written first is loaded again
// for the save and memory figures. Checks run inside the timed work, so a wrong result marks the
// next figure FAILED and fails the run, while a missed goal only prints OVER.
constexpr qsizetype targetBytes = 20 * 1000 * 1000;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, which the UTF-8 baseline then reports
    // through its check for empty text.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate matters because the save baseline writes the same path again and again. A short
    // write counts as a failure, as does a refused open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Lines of Markdown-like prose, repeated with small variations until `bytes` is reached.
QString prose(const QStringList &words, qsizetype units)
{
    // Sizes are in UTF-16 units, not bytes, so callers scale `units` to what their encoding needs.
    // The loop stops only after a whole line, so the text can run past `units`, and callers that
    // need a bound cut the encoded bytes.
    QString text;
    text.reserve(units + 200);
    // The fixed seed makes the same text on each run, so figures can be compared between runs.
    quint32 state = 12345;
    int line = 0;
    while (text.size() < units) {
        if (line % 40 == 0)
            text += QStringLiteral("## ") + words[line % words.size()] + u'\n';
        for (int w = 0; w < 14; ++w) {
            // Unsigned arithmetic wraps at 32 bits, which is the modulus of this generator. The
            // low bits of such a generator repeat after short cycles, so the word is picked from
            // the upper 16.
            state = state * 1103515245u + 12345u;
            text += words[(state >> 16) % words.size()];
            text += u' ';
        }
        text += u'\n';
        ++line;
    }
    return text;
}

QByteArray encodeWithIcu(const QString &text, const char *converterName)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(converterName, &status);
    // Four bytes for each UTF-16 unit is the most GB 18030 needs, and the other encodings used
    // here need less. 10 million units therefore reserve about 40 MB, within the int32_t lengths
    // ICU takes.
    QByteArray out(text.size() * 4 + 16, Qt::Uninitialized);
    const int32_t length =
        ucnv_fromUChars(converter, out.data(), int32_t(out.size()), reinterpret_cast<const UChar *>(text.utf16()),
                        int32_t(text.size()), &status);
    ucnv_close(converter);
    // ICU calls do nothing once `status` holds an error, so a converter that failed to open also
    // ends here, with an empty result.
    out.resize(U_SUCCESS(status) ? length : 0);
    return out;
}

// ICU's conversion of the bytes alone, into a string of the right size.
QString decodeWithIcu(const QByteArray &bytes, const char *converterName)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(converterName, &status);
    // In the encodings used here a byte gives at most one UTF-16 unit, and one more leaves room
    // for ICU's terminator. Leaving the string uninitialized keeps a needless fill out of the
    // baseline's time.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar *>(text.data()), int32_t(text.size()),
                                         bytes.constData(), int32_t(bytes.size()), &status);
    ucnv_close(converter);
    // An error gives an empty string, which is what the callers' checks look for.
    text.resize(U_SUCCESS(status) ? length : 0);
    return text;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void check(bool ok, const char *what)
{
    Bench::check(ok, what); // the figure after it says FAILED, and so does the exit status
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Bench::printMachine();

    const QStringList latinWords{"le",    "café",    "était", "très", "crème",      "à",     "côté",
                                 "de",    "l'hôtel", "où",    "nous", "déjeunions", "après", "la",
                                 "pluie", "garçon",  "naïf",  "Noël", "fête"};
    const QStringList mixedWords{"the",    "quick", "brown",  "fox",  "*jumps*", "over",
                                 "`lazy`", "dogs",  "naïve",  "café", "中文",    "[link](https://example.org)",
                                 "- item", "😀",     "résumé", "data"};
    const QStringList chineseWords{"中文", "文本", "编辑器", "快速",     "打开", "文件", "保存", "编码",
                                   "。",   "，",   "测试",   "Markdown", "预览", "标题", "内容", "段落"};

    // 1. UTF-8: load against reading the file and QString::fromUtf8.
    const QString utf8Path = dir.filePath("utf8.md");
    // Words outside ASCII take more bytes than units in UTF-8 (中文 is 2 units and 6 bytes), so
    // fewer units than the target are asked for.
    writeAll(utf8Path, prose(mixedWords, targetBytes * 9 / 10).toUtf8().left(targetBytes));
    {
        const double load = Bench::medianMs([&] { check(EncodingHelper::load(utf8Path).ok(), "utf8 load"); });
        const double baseline = Bench::medianMs([&] {
            const QString text = QString::fromUtf8(readAll(utf8Path));
            check(!text.isEmpty(), "utf8 baseline");
        });
        Bench::report("load 20 MB UTF-8 vs read + QString::fromUtf8", load, baseline, 1.5);
    }

    // 2. GB 18030: load (UTF-8 fails first) against ICU's conversion of the bytes in memory.
    const QString gbPath = dir.filePath("gb18030.txt");
    // These words take at most two bytes a unit in GB 18030, so half as many units as bytes are
    // enough.
    const QByteArray gbBytes = encodeWithIcu(prose(chineseWords, targetBytes / 2), "GB18030").left(targetBytes);
    writeAll(gbPath, gbBytes);
    {
        double loaded = 0;
        const double load = Bench::medianMs([&] {
            const auto result = EncodingHelper::load(gbPath);
            // The detected name is checked as well as success: a load that settled on another
            // encoding would have timed a different path.
            check(result.ok() && result.value().encodingInfo.name == QLatin1String("GB18030"), "gb18030 load");
            loaded = double(result.ok() ? result.value().content.size() : 0);
        });
        const double baseline = Bench::medianMs([&] { check(!decodeWithIcu(gbBytes, "GB18030").isEmpty(), "gb"); });
        Bench::report("load 20 MB GB 18030 vs ICU conversion of the bytes", load, baseline, 2.0);
        (void)loaded;
    }

    // 3. Latin-1: every other candidate refuses it at its first invalid byte.
    const QString latinPath = dir.filePath("latin1.txt");
    // Latin-1 has one byte for each of these units, so the full count is asked for and only the
    // overrun of the last line is cut.
    const QByteArray latinBytes = prose(latinWords, targetBytes).toLatin1().left(targetBytes);
    writeAll(latinPath, latinBytes);
    {
        const double load = Bench::medianMs([&] {
            const auto result = EncodingHelper::load(latinPath);
            check(result.ok() && result.value().encodingInfo.name == QLatin1String("Latin-1"), "latin1 load");
        });
        const double baseline =
            Bench::medianMs([&] { check(!decodeWithIcu(latinBytes, "ISO-8859-1").isEmpty(), "latin1"); });
        Bench::report("load 20 MB Latin-1 (whole chain) vs one conversion", load, baseline, 3.0);
    }

    // 4. Saving: encode, write atomically and sync, against encoding plus a plain write.
    {
        const auto loaded = EncodingHelper::load(utf8Path);
        const QString text = loaded.value().content;
        const QString savePath = dir.filePath("saved.md");
        const QString plainPath = dir.filePath("plain.md");
        const double save = Bench::medianMs(
            [&] { check(EncodingHelper::save(text, savePath, TextFileEncoding::utf8()).ok(), "save"); });
        const double baseline = Bench::medianMs([&] { writeAll(plainPath, text.toUtf8()); });
        Bench::report("save 20 MB UTF-8 vs toUtf8 + plain write", save, baseline, 1.5);
        TextFileEncoding crlf = TextFileEncoding::utf8();
        crlf.lineEnding = LineEnding::crlf;
        const double saveCrlf =
            Bench::medianMs([&] { check(EncodingHelper::save(text, savePath, crlf).ok(), "save crlf"); });
        Bench::report("save 20 MB UTF-8 as CRLF vs toUtf8 + plain write", saveCrlf, baseline, 1.5);
        // The same write made durable: what a save must wait for before it can report success.
        const double durable = Bench::medianMs([&] {
            const QByteArray bytes = text.toUtf8();
            QFile file(plainPath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size())
                ::fsync(file.handle());
        });
        Bench::report("save 20 MB UTF-8 vs toUtf8 + write + fsync", save, durable, 1.5);
    }

    // 5. Shift_JIS: the check for alternative character codes (a save would rewrite them)
    // scans every byte of a file in the standard codes, against the decode it follows.
    int failures = 0;
    {
        const QStringList japaneseWords{"日本語", "テキスト", "ｱｲｳ",    "編集", "保存", "文字", "、",   "。",
                                        "①",      "Ⅱ",        "見出し", "段落", "東京", "漢字", "表示", "Markdown"};
        // Three half-width letters and a space are no GB 18030, so the chain reaches Shift_JIS.
        QByteArray sjisBytes = encodeWithIcu(prose(japaneseWords, targetBytes * 7 / 10), "Shift_JIS");
        // Cuts after the last newline within the first 20,000,000 bytes, so no two-byte character
        // is split: the newline byte is never the second byte of one in Shift_JIS. Without a
        // newline, -1 + 1 leaves an empty sample, which the size test below rejects.
        sjisBytes.truncate(sjisBytes.lastIndexOf('\n', targetBytes - 1) + 1);
        QElapsedTimer first;
        first.start();
        // Timed by itself before medianMs(), whose warm-up call would otherwise absorb the cost of
        // the first scan and leave it out of the figures.
        const bool firstFound = EncodingHelper::hasAlternativeCodes(sjisBytes, StringEncoding::shiftJIS);
        const double firstMs = first.nsecsElapsed() / 1e6;
        bool found = firstFound;
        const double scan = Bench::medianMs(
            [&] { found = found || EncodingHelper::hasAlternativeCodes(sjisBytes, StringEncoding::shiftJIS); });
        const double decode =
            Bench::medianMs([&] { check(!decodeWithIcu(sjisBytes, "Shift_JIS").isEmpty(), "sjis decode"); });
        std::printf("Shift_JIS sample: %.1f MB\n", double(sjisBytes.size()) / 1e6);
        // The sample must hold at least 18,000,000 bytes and no alternative codes.
        if (sjisBytes.size() < targetBytes * 9 / 10 || found) {
            std::fprintf(stderr, "the Shift_JIS sample is wrong (size %lld, alternative codes found: %d)\n",
                         static_cast<long long>(sjisBytes.size()), int(found));
            // Counted apart from the failed steps of Bench::check(); the return at the end joins
            // the two.
            ++failures;
        } else {
            Bench::report("scan 20 MB Shift_JIS for alternative codes vs its decode", scan, decode, 0.35);
            // The goal moves with the machine: with a median scan of 8 ms the first one may take
            // 38 ms.
            Bench::reportAbsolute("first scan, with the table of codes worked out", firstMs, "ms", scan + 30);
        }
        // The whole load, the check included, against the same decode.
        const QString sjisPath = dir.filePath("sjis.txt");
        writeAll(sjisPath, sjisBytes);
        const double load = Bench::medianMs([&] {
            const auto result = EncodingHelper::load(sjisPath);
            check(result.ok() && result.value().encodingInfo.name == QLatin1String("Shift-JIS") &&
                      result.value().savesBackExactly,
                  "sjis load");
        });
        Bench::report("load 20 MB Shift_JIS (chain and check) vs its decode", load, decode, 3.0);
    }

    // 6. East Asian text that GB 18030 decodes too: the choice of the plausible reading on its
    // own, and the whole load, each against the decode of the bytes in their own encoding.
    {
        // `converter` is the name ICU knows and also names the file; `preset` is the codec's own
        // name, compared with what load() reports. The two can differ, as in Shift_JIS and
        // Shift-JIS.
        struct Sample {
            const char *label;
            const char *converter;
            const char *preset;
            QStringList words;
        };
        const Sample samples[] = {
            {"GB 18030", "GB18030", "GB18030", chineseWords},
            {"Shift_JIS",
             "Shift_JIS",
             "Shift-JIS",
             {"日本語", "テキスト", "の", "を", "編集", "保存", "文字", "、", "。", "見出し", "段落", "です"}},
            {"EUC-KR",
             "EUC-KR",
             "EUC-KR",
             {"한국어", "텍스트", "입니다", "파일을", "저장", "편집", "문서", "의", "는", "제목", "내용", "."}},
            {"Big5",
             "Big5",
             "Big5",
             {"繁體", "中文", "的", "文字", "檔案", "編輯", "儲存", "。", "，", "標題", "內容", "段落"}},
        };
        for (const Sample &sample : samples) {
            QByteArray bytes = encodeWithIcu(prose(sample.words, targetBytes / 2), sample.converter);
            bytes.truncate(bytes.lastIndexOf('\n', targetBytes - 1) + 1);
            const QString path = dir.filePath(QLatin1String(sample.converter) + QStringLiteral(".txt"));
            writeAll(path, bytes);
            const StringEncoding expected = TextFileEncoding::preset(QLatin1String(sample.preset)).encoding;
            const double decode =
                Bench::medianMs([&] { check(!decodeWithIcu(bytes, sample.converter).isEmpty(), sample.label); });
            // Works on the bytes in memory, so its ratio holds the choice alone, without reading
            // or decoding the file.
            const double rule = Bench::medianMs(
                [&] { check(EncodingHelper::plausibleEastAsianEncoding(bytes) == expected, sample.label); });
            const double load = Bench::medianMs([&] {
                const auto result = EncodingHelper::load(path);
                check(result.ok() && result.value().encodingInfo.name == QLatin1String(sample.preset), sample.label);
            });
            // Named variables keep the joined text alive while report() uses the pointers.
            const QByteArray ruleLabel = QByteArray("choose the reading of 20 MB ") + sample.label + " vs its decode";
            const QByteArray loadLabel = QByteArray("load 20 MB ") + sample.label + " (chain and choice) vs its decode";
            Bench::report(ruleLabel.constData(), rule, decode, 0.1);
            Bench::report(loadLabel.constData(), load, decode, 3.0);
        }
    }

    // 7. Memory: the peak growth of one load, against the file's size.
    {
        // Gives freed heap pages back to the system first. Otherwise the load could reuse pages
        // already counted in `before`, and its growth would look smaller.
        malloc_trim(0);
        const long long before = Bench::residentBytes();
        resetPeakResident();
        {
            const auto result = EncodingHelper::load(utf8Path);
            check(result.ok(), "memory load");
        }
        // The result is already destroyed here, but the kernel's peak still includes it.
        const long long peak = Bench::peakResidentBytes();
        // With 60 MB before, a peak of 120 MB and a 20 MB file this gives 3.0, within the goal of
        // 3.5.
        const double ratio = double(peak - before) / double(QFileInfo(utf8Path).size());
        Bench::reportAbsolute("peak memory growth of a 20 MB UTF-8 load / file size", ratio, "x", 3.5);
    }
    return failures == 0 ? Bench::exitStatus() : 1;
}
