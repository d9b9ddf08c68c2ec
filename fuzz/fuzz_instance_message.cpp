// The hand-over message reader on arbitrary pieces: it must never crash, never hold more than its
// limit, and never take a message longer than that. How the bytes are cut up changes nothing:
// the same bytes in one piece give the same answer.
//
// The input is a series of pieces, each three bytes of header then its bytes: two bytes of length
// (little-endian) and a repeat byte (below 200 the piece goes once, above it that many kibi-times
// over, so that runs reach past the limit).
#include <QCoreApplication>
#include <QDir>

#include <cstddef>
#include <cstdint>

#include "app/InstanceMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_instance_message";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    using State = InstanceMessageReader::State;
    InstanceMessageReader reader;
    QByteArray fed; // everything handed over while the reader still took bytes
    qsizetype offered = 0;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 3);
        const int repeat = data[at + 2] < 200 ? 1 : (data[at + 2] - 199) * 1024;
        const QByteArrayView piece(reinterpret_cast<const char *>(data + at + 3), qsizetype(length));
        at += 3 + length;
        for (int i = 0; i < repeat; ++i) {
            const State before = reader.state();
            const State state = reader.feed(piece);
            if (before != State::incomplete && state != before)
                __builtin_trap(); // an answer never changes
            if (before == State::incomplete) {
                offered += piece.size();
                if (fed.size() <= InstanceMessageReader::maximumBytes)
                    fed.append(piece);
            }
            if (reader.bufferedBytes() > InstanceMessageReader::maximumBytes)
                __builtin_trap();
            if (state != State::incomplete)
                break;
        }
    }
    if (reader.state() == State::complete) {
        if (offered > InstanceMessageReader::maximumBytes)
            __builtin_trap();
        if (reader.paths().size() > InstanceMessageReader::maximumPaths)
            __builtin_trap();
        for (const QString &path : reader.paths())
            if (!QDir::isAbsolutePath(path))
                __builtin_trap();
        if (!reader.token().isEmpty() && !InstanceMessageReader::isUsableToken(reader.token()))
            __builtin_trap();
    }
    // The same bytes in one piece.
    if (offered <= InstanceMessageReader::maximumBytes) {
        InstanceMessageReader whole;
        whole.feed(fed);
        if (whole.state() != reader.state() || whole.paths() != reader.paths() || whole.token() != reader.token())
            __builtin_trap();
    }
    return 0;
}
