// The loader on arbitrary bytes, automatic and with each preset forced: it must never crash,
// hang or read out of bounds, and whatever it accepts comes with a well-formed description of
// its encoding.
#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "codec/EncodingHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_loader";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto automatic = EncodingHelper::decodeBytes(bytes);
    if (automatic.ok()) {
        // Text the loader produced has a well-formed encoding description.
        const auto &info = automatic.value().encodingInfo;
        if (info.lineEnding != LineEnding::lf && info.lineEnding != LineEnding::crlf)
            __builtin_trap();
        // A CRLF ending is only ever found in text that holds one.
        if (info.lineEnding == LineEnding::crlf && !automatic.value().content.contains(QLatin1String("\r\n")))
            __builtin_trap();
    }
    for (const TextFileEncoding &preset : TextFileEncoding::supportedPresets())
        (void)EncodingHelper::decodeBytes(bytes, preset);
    return 0;
}
