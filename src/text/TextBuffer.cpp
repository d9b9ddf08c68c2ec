#include "text/TextBuffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The text is a sequence of pieces, each a slice of some shared string: the string handed in, cut
// where the pieces end, or a small string of its own made by an edit. Pieces are grouped in chunks
// of at most maxChunkPieces, and both levels keep cumulative lengths and line feed counts, so that
// finding a position or a line is two binary searches and a scan of one piece, and an edit rewrites
// one piece, one chunk's sums and the list of chunks' sums. A snapshot shares the chunks; what an
// edit changes is copied first only while a snapshot still holds it.

namespace TextBufferStorage {

// The longest piece. An edit rewrites its piece, and a line lookup scans one, so this bounds both.
constexpr qsizetype maxPiece = 4096;
// A piece shorter than this that an edit makes is joined to a neighbour, so that typing never
// leaves a trail of tiny pieces behind.
constexpr qsizetype minPiece = 1024;
// Pieces per chunk: a chunk made whole holds fillChunk, one grown past maxChunk is cut in two,
// one shrunk below minChunk is joined to a neighbour.
constexpr size_t maxChunk = 128;
constexpr size_t fillChunk = 64;
constexpr size_t minChunk = 16;

#if defined(__SSE2__)
// Eight code units at a time: a loaded file is read once this way, whole, and a line lookup reads
// part of a piece.
qsizetype countLineFeeds(QStringView text)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i ones = _mm_set1_epi16(1);
    qsizetype count = 0;
    qsizetype i = 0;
    while (i + 8 <= size) {
        // Each 16-bit lane counts at most 32767 before it is added up.
        const qsizetype blockEnd = std::min(size, i + 8 * 32767);
        __m128i lanes = _mm_setzero_si128();
        for (; i + 8 <= blockEnd; i += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(units, lineFeed)); // a match is -1
        }
        alignas(16) qint32 sums[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(sums), _mm_madd_epi16(lanes, ones));
        count += qsizetype(sums[0]) + sums[1] + sums[2] + sums[3];
    }
    for (; i < size; ++i)
        count += data[i] == u'\n';
    return count;
}

// Where the `n`th line feed (from 1) of `text` is; `text` holds at least `n`.
qsizetype nthLineFeed(QStringView text, qsizetype n)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, lineFeed)));
        if (mask == 0)
            continue;
        const qsizetype here = std::popcount(mask) / 2; // two mask bits a unit
        if (here < n) {
            n -= here;
            continue;
        }
        for (;; mask &= mask - 1, mask &= mask - 1)
            if (--n == 0)
                return i + std::countr_zero(mask) / 2;
    }
    for (;; ++i)
        if (data[i] == u'\n' && --n == 0)
            return i;
}
#else
qsizetype countLineFeeds(QStringView text)
{
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i)
        count += data[i] == u'\n';
    return count;
}

qsizetype nthLineFeed(QStringView text, qsizetype n)
{
    const char16_t *data = text.utf16();
    for (qsizetype i = 0;; ++i)
        if (data[i] == u'\n' && --n == 0)
            return i;
}
#endif

bool splitsPair(QStringView left, QStringView right)
{
    return !left.isEmpty() && !right.isEmpty() && left.back().isHighSurrogate() && right.front().isLowSurrogate();
}

struct Piece {
    QString storage;
    qsizetype offset = 0;
    qsizetype length = 0;
    qsizetype lineFeeds = 0;

    QStringView view() const { return QStringView(storage).mid(offset, length); }
    // Part of this piece, sharing its storage.
    Piece slice(qsizetype from, qsizetype count) const
    {
        Piece part{storage, offset + from, count, 0};
        part.lineFeeds = countLineFeeds(part.view());
        return part;
    }
};
using Pieces = std::vector<Piece>;

qsizetype totalLength(const Pieces &pieces)
{
    qsizetype length = 0;
    for (const Piece &piece : pieces)
        length += piece.length;
    return length;
}

// Appends storage[offset, offset + length) as pieces of at most maxPiece, of about equal length,
// never cutting between the two halves of a surrogate pair.
void appendCut(Pieces &out, const QString &storage, qsizetype offset, qsizetype length)
{
    if (length <= 0)
        return;
    // Balanced pieces of at most maxPiece - 1, so that a cut moved back by one to keep a pair
    // whole still leaves every piece within maxPiece.
    const qsizetype count = (length + maxPiece - 2) / (maxPiece - 1);
    const QStringView text = QStringView(storage).mid(offset, length);
    qsizetype start = 0;
    for (qsizetype k = 1; k <= count; ++k) {
        qsizetype cut = k == count ? length : length * k / count;
        if (cut < length && cut > start + 1 && splitsPair(text.left(cut), text.mid(cut)))
            --cut;
        Piece piece{storage, offset + start, cut - start, 0};
        piece.lineFeeds = countLineFeeds(piece.view());
        out.push_back(std::move(piece));
        start = cut;
    }
}

// The characters of `parts` in one string of their own, cut into pieces.
void appendJoined(Pieces &out, const Pieces &parts)
{
    const qsizetype length = totalLength(parts);
    if (length == 0)
        return;
    if (parts.size() == 1 && parts.front().length <= maxPiece) {
        out.push_back(parts.front());
        return;
    }
    QString joined;
    joined.reserve(length);
    for (const Piece &part : parts)
        joined.append(part.view());
    appendCut(out, joined, 0, joined.size());
}

// `text` copied into pieces: one string of its own, shared by the pieces cut from it.
Pieces piecesOf(QStringView text)
{
    Pieces pieces;
    if (!text.isEmpty()) {
        const QString copy = text.toString();
        appendCut(pieces, copy, 0, copy.size());
    }
    return pieces;
}

// `a` followed by `b`, the piece where they meet joined when that keeps it short (the history's
// record of a run of typing grows by a character at a time).
void appendPieces(Pieces &a, const Pieces &b)
{
    if (b.empty())
        return;
    if (!a.empty() && a.back().length + b.front().length <= maxPiece) {
        const Pieces meeting{a.back(), b.front()};
        a.pop_back();
        appendJoined(a, meeting);
        a.insert(a.end(), b.begin() + 1, b.end());
        return;
    }
    a.insert(a.end(), b.begin(), b.end());
}

struct Chunk {
    Pieces pieces;
    // Cumulative over the chunk's pieces: ends[k] is where piece k ends, lineEnds[k] how many
    // line feeds the pieces up to it hold.
    std::vector<qsizetype> ends;
    std::vector<qsizetype> lineEnds;

    qsizetype length() const { return ends.empty() ? 0 : ends.back(); }
    qsizetype lineFeeds() const { return lineEnds.empty() ? 0 : lineEnds.back(); }
    qsizetype startOf(size_t piece) const { return piece == 0 ? 0 : ends[piece - 1]; }
    qsizetype lineFeedsBefore(size_t piece) const { return piece == 0 ? 0 : lineEnds[piece - 1]; }
    void recount()
    {
        ends.resize(pieces.size());
        lineEnds.resize(pieces.size());
        qsizetype length = 0;
        qsizetype lines = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            length += pieces[k].length;
            lines += pieces[k].lineFeeds;
            ends[k] = length;
            lineEnds[k] = lines;
        }
    }
};

// A piece's place: its chunk, its index there, and where it starts in the text.
struct Place {
    size_t chunk = 0;
    size_t piece = 0;
    qsizetype start = 0;
};

class PieceTable {
public:
    PieceTable() = default;
    explicit PieceTable(const QString &text)
    {
        Pieces pieces;
        appendCut(pieces, text, 0, text.size());
        for (const Piece &piece : pieces)
            m_ownUnits += ownUnits(piece);
        m_chunks = chunked(std::move(pieces));
        recountFrom(0);
    }

    qsizetype length() const { return m_ends.empty() ? 0 : m_ends.back(); }
    qsizetype lineFeeds() const { return m_lineEnds.empty() ? 0 : m_lineEnds.back(); }
    size_t chunkCount() const { return m_chunks.size(); }
    const Chunk &chunk(size_t index) const { return *m_chunks[index]; }
    qsizetype chunkStart(size_t index) const { return index == 0 ? 0 : m_ends[index - 1]; }
    qsizetype chunkLineFeedsBefore(size_t index) const { return index == 0 ? 0 : m_lineEnds[index - 1]; }
    const Piece &piece(const Place &place) const { return m_chunks[place.chunk]->pieces[place.piece]; }

    // The piece holding `position` (0 <= position < length), or, at the end, the last piece.
    // The text must not be empty.
    Place locate(qsizetype position) const
    {
        size_t c = size_t(std::upper_bound(m_ends.begin(), m_ends.end(), position) - m_ends.begin());
        if (c == m_chunks.size())
            --c;
        const Chunk &ch = *m_chunks[c];
        const qsizetype inChunk = position - chunkStart(c);
        size_t p = size_t(std::upper_bound(ch.ends.begin(), ch.ends.end(), inChunk) - ch.ends.begin());
        if (p == ch.pieces.size())
            --p;
        return {c, p, chunkStart(c) + ch.startOf(p)};
    }

    // Line feeds before `position` (0 <= position <= length).
    qsizetype lineFeedsBefore(qsizetype position) const
    {
        if (position >= length())
            return lineFeeds();
        if (position <= 0)
            return 0;
        const Place place = locate(position);
        const Chunk &ch = *m_chunks[place.chunk];
        // The shorter side of the position is read: the piece knows its own count.
        const Piece &p = piece(place);
        const qsizetype offset = position - place.start;
        const qsizetype inPiece = offset <= p.length / 2 ? countLineFeeds(p.view().left(offset))
                                                         : p.lineFeeds - countLineFeeds(p.view().mid(offset));
        return chunkLineFeedsBefore(place.chunk) + ch.lineFeedsBefore(place.piece) + inPiece;
    }

    // Where the `n`th line feed (from 1; at most lineFeeds()) is.
    qsizetype lineFeedPosition(qsizetype n) const
    {
        const size_t c = size_t(std::lower_bound(m_lineEnds.begin(), m_lineEnds.end(), n) - m_lineEnds.begin());
        const Chunk &ch = *m_chunks[c];
        const qsizetype inChunk = n - chunkLineFeedsBefore(c);
        const size_t p =
            size_t(std::lower_bound(ch.lineEnds.begin(), ch.lineEnds.end(), inChunk) - ch.lineEnds.begin());
        return chunkStart(c) + ch.startOf(p) + nthLineFeed(ch.pieces[p].view(), inChunk - ch.lineFeedsBefore(p));
    }

    Place next(Place place) const
    {
        place.start += piece(place).length;
        if (++place.piece == m_chunks[place.chunk]->pieces.size()) {
            ++place.chunk;
            place.piece = 0;
        }
        return place;
    }
    bool isEnd(const Place &place) const { return place.chunk >= m_chunks.size(); }

    // Calls visit(view, start) for each piece overlapping [from, to), clipped to it.
    template <class Visit> void forEach(qsizetype from, qsizetype to, Visit &&visit) const
    {
        if (from >= to)
            return;
        for (Place place = locate(from); !isEnd(place) && place.start < to; place = next(place)) {
            const QStringView view = piece(place).view();
            const qsizetype begin = std::max(from, place.start);
            const qsizetype end = std::min(to, place.start + view.size());
            if (!visit(view.mid(begin - place.start, end - begin), begin))
                return;
        }
    }

    // The pieces of [from, to): slices sharing storage, or for a short range a copy of its own (the
    // undo history keeps these, and should not keep a whole piece alive for a character).
    Pieces extract(qsizetype from, qsizetype to) const
    {
        Pieces out;
        if (from >= to)
            return out;
        if (to - from <= maxPiece) {
            QString copy;
            copy.reserve(to - from);
            forEach(from, to, [&](QStringView view, qsizetype) {
                copy.append(view);
                return true;
            });
            appendCut(out, copy, 0, copy.size());
            return out;
        }
        for (Place place = locate(from); !isEnd(place) && place.start < to; place = next(place)) {
            const Piece &p = piece(place);
            const qsizetype begin = std::max(from, place.start);
            const qsizetype end = std::min(to, place.start + p.length);
            out.push_back(
                begin == place.start && end == place.start + p.length ? p : p.slice(begin - place.start, end - begin));
        }
        return out;
    }

    // Replaces [position, position + removed) by `inserted` (pieces of at most maxPiece).
    void replace(qsizetype position, qsizetype removed, const Pieces &inserted)
    {
        const qsizetype insertedLength = totalLength(inserted);
        if (m_chunks.empty()) {
            m_chunks = chunked(inserted);
            recountFrom(0);
            m_ownUnits = 0;
            for (const Piece &piece : inserted)
                m_ownUnits += ownUnits(piece);
            return;
        }
        const qsizetype end = position + removed;
        // The pieces the edit touches, first to last, and their neighbours.
        Place first = locate(position);
        Place last = removed > 0 ? locate(end - 1) : first;
        const Piece firstPiece = piece(first);
        const Piece lastPiece = piece(last);
        const Piece left = firstPiece.slice(0, position - first.start);
        const Piece right = lastPiece.slice(end - last.start, last.start + lastPiece.length - end);

        Pieces work;
        if (left.length + insertedLength + right.length <= 2 * maxPiece) {
            // An edit of a few characters: the piece written again, with its neighbour when it
            // would be short.
            Pieces parts{left};
            parts.insert(parts.end(), inserted.begin(), inserted.end());
            parts.push_back(right);
            const qsizetype length = left.length + insertedLength + right.length;
            if (length < minPiece) {
                const std::optional<Place> before = previous(first);
                const Place after = next(last);
                const qsizetype beforeLength = before ? piece(*before).length : -1;
                const qsizetype afterLength = isEnd(after) ? -1 : piece(after).length;
                if (before && (afterLength < 0 || beforeLength <= afterLength)) {
                    parts.insert(parts.begin(), piece(*before));
                    first = *before;
                } else if (afterLength >= 0) {
                    parts.push_back(piece(after));
                    last = after;
                }
            }
            appendJoined(work, nonEmpty(parts));
        } else {
            // A long text: its pieces go in as they are, the ends of the pieces around them
            // joined to them when short.
            work = inserted;
            if (left.length > 0)
                work.insert(work.begin(), left);
            if (right.length > 0)
                work.push_back(right);
            joinShortEnds(work);
        }
        keepPairsWhole(work, first, last);
        for (Place place = first;; place = next(place)) {
            m_ownUnits -= ownUnits(piece(place));
            if (place.chunk == last.chunk && place.piece == last.piece)
                break;
        }
        for (const Piece &piece : work)
            m_ownUnits += ownUnits(piece);
        splice(first, last, std::move(work));
    }

    // Whether enough of the text has moved into the small strings of edits (its first storage
    // still held for the rest) that the pieces are worth pointing into a flat copy of the text.
    bool isWorthRebasing() const { return length() >= 16 * maxPiece && m_ownUnits > length() / 4; }

    // Points every piece into `flat`, this table's own text in one string: what the pieces held
    // before (the string first handed in, strings of earlier edits) goes when nothing else holds
    // it, so that edits spread over the whole text do not keep two copies of it.
    void rebase(const QString &flat)
    {
        m_ownUnits = 0;
        qsizetype position = 0;
        for (std::shared_ptr<Chunk> &slot : m_chunks) {
            if (slot.use_count() != 1)
                slot = std::make_shared<Chunk>(*slot);
            else
                std::atomic_thread_fence(std::memory_order_acquire);
            for (Piece &piece : slot->pieces) {
                piece.storage = flat;
                piece.offset = position;
                position += piece.length;
            }
        }
    }

    // The chunks, for a copy of this table that an edit may change: each is copied itself only
    // when the edit reaches it while another table still holds it.
    PieceTable(const PieceTable &) = default;

private:
    std::optional<Place> previous(Place place) const
    {
        if (place.piece > 0) {
            --place.piece;
        } else if (place.chunk > 0) {
            --place.chunk;
            place.piece = m_chunks[place.chunk]->pieces.size() - 1;
        } else {
            return std::nullopt;
        }
        place.start -= piece(place).length;
        return place;
    }

    static Pieces nonEmpty(const Pieces &pieces)
    {
        Pieces out;
        for (const Piece &piece : pieces)
            if (piece.length > 0)
                out.push_back(piece);
        return out;
    }

    static void joinShortEnds(Pieces &work)
    {
        if (work.size() >= 2 && work[0].length < minPiece && work[0].length + work[1].length <= maxPiece) {
            Pieces joined;
            appendJoined(joined, {work[0], work[1]});
            work.erase(work.begin(), work.begin() + 2);
            work.insert(work.begin(), joined.begin(), joined.end());
        }
        const size_t n = work.size();
        if (n >= 2 && work[n - 1].length < minPiece && work[n - 1].length + work[n - 2].length <= maxPiece) {
            Pieces joined;
            appendJoined(joined, {work[n - 2], work[n - 1]});
            work.erase(work.end() - 2, work.end());
            work.insert(work.end(), joined.begin(), joined.end());
        }
    }

    // Where two pieces would part the halves of a surrogate pair (an edit put one half beside the
    // other), the two are written again as one text, cut elsewhere. The neighbours of the work
    // are taken in when the pair lies across its edge.
    void keepPairsWhole(Pieces &work, Place &first, Place &last) const
    {
        if (work.empty())
            return; // the whole text went: a short edit always takes a neighbour in
        if (const std::optional<Place> before = previous(first);
            before && splitsPair(piece(*before).view(), work.front().view())) {
            work.insert(work.begin(), piece(*before));
            first = *before;
        }
        if (const Place after = next(last); !isEnd(after) && splitsPair(work.back().view(), piece(after).view())) {
            work.push_back(piece(after));
            last = after;
        }
        for (size_t k = 0; k + 1 < work.size(); ++k) {
            if (!splitsPair(work[k].view(), work[k + 1].view()))
                continue;
            Pieces joined;
            appendJoined(joined, {work[k], work[k + 1]});
            work.erase(work.begin() + qsizetype(k), work.begin() + qsizetype(k) + 2);
            work.insert(work.begin() + qsizetype(k), joined.begin(), joined.end());
        }
    }

    static std::vector<std::shared_ptr<Chunk>> chunked(const Pieces &pieces)
    {
        std::vector<std::shared_ptr<Chunk>> chunks;
        const size_t n = pieces.size();
        if (n == 0)
            return chunks;
        const size_t count = (n + fillChunk - 1) / fillChunk;
        size_t start = 0;
        for (size_t k = 1; k <= count; ++k) {
            const size_t cut = n * k / count;
            auto chunk = std::make_shared<Chunk>();
            chunk->pieces.assign(pieces.begin() + qsizetype(start), pieces.begin() + qsizetype(cut));
            chunk->recount();
            chunks.push_back(std::move(chunk));
            start = cut;
        }
        return chunks;
    }

    // Puts `work` in place of the pieces from `first` to `last` (both included).
    void splice(const Place &first, const Place &last, Pieces work)
    {
        const Chunk &firstChunk = *m_chunks[first.chunk];
        const Chunk &lastChunk = *m_chunks[last.chunk];
        const size_t kept = first.piece + (lastChunk.pieces.size() - last.piece - 1);
        const size_t total = kept + work.size();
        if (first.chunk == last.chunk && total <= maxChunk && (total >= minChunk || m_chunks.size() == 1) &&
            total > 0) {
            // The usual edit: within one chunk, which is copied first if a snapshot holds it.
            std::shared_ptr<Chunk> &slot = m_chunks[first.chunk];
            if (slot.use_count() != 1)
                slot = std::make_shared<Chunk>(*slot);
            else
                std::atomic_thread_fence(std::memory_order_acquire); // the last other holder is done
            Pieces &pieces = slot->pieces;
            pieces.erase(pieces.begin() + qsizetype(first.piece), pieces.begin() + qsizetype(last.piece) + 1);
            pieces.insert(pieces.begin() + qsizetype(first.piece), std::make_move_iterator(work.begin()),
                          std::make_move_iterator(work.end()));
            slot->recount();
            recountFrom(first.chunk);
            return;
        }
        // Across chunks, or a chunk grown too long or too short: the chunks concerned made again.
        size_t from = first.chunk;
        size_t to = last.chunk + 1;
        Pieces gathered(firstChunk.pieces.begin(), firstChunk.pieces.begin() + qsizetype(first.piece));
        gathered.insert(gathered.end(), std::make_move_iterator(work.begin()), std::make_move_iterator(work.end()));
        gathered.insert(gathered.end(), lastChunk.pieces.begin() + qsizetype(last.piece) + 1, lastChunk.pieces.end());
        if (gathered.size() < minChunk) {
            if (from > 0) {
                const Pieces &before = m_chunks[--from]->pieces;
                gathered.insert(gathered.begin(), before.begin(), before.end());
            } else if (to < m_chunks.size()) {
                const Pieces &after = m_chunks[to++]->pieces;
                gathered.insert(gathered.end(), after.begin(), after.end());
            }
        }
        std::vector<std::shared_ptr<Chunk>> made = chunked(gathered);
        m_chunks.erase(m_chunks.begin() + qsizetype(from), m_chunks.begin() + qsizetype(to));
        m_chunks.insert(m_chunks.begin() + qsizetype(from), std::make_move_iterator(made.begin()),
                        std::make_move_iterator(made.end()));
        recountFrom(from);
    }

    void recountFrom(size_t index)
    {
        m_ends.resize(m_chunks.size());
        m_lineEnds.resize(m_chunks.size());
        qsizetype length = index == 0 ? 0 : m_ends[index - 1];
        qsizetype lines = index == 0 ? 0 : m_lineEnds[index - 1];
        for (size_t k = index; k < m_chunks.size(); ++k) {
            length += m_chunks[k]->length();
            lines += m_chunks[k]->lineFeeds();
            m_ends[k] = length;
            m_lineEnds[k] = lines;
        }
    }

    // The characters of a piece held in a string of an edit's own, not in a long one shared by
    // many pieces.
    static qsizetype ownUnits(const Piece &piece) { return piece.storage.size() <= 4 * maxPiece ? piece.length : 0; }

    std::vector<std::shared_ptr<Chunk>> m_chunks;
    qsizetype m_ownUnits = 0;          // characters in pieces of edits' own strings
    std::vector<qsizetype> m_ends;     // where each chunk ends
    std::vector<qsizetype> m_lineEnds; // line feeds up to each chunk's end
};

std::atomic<quint64> nextRevision{1};

} // namespace TextBufferStorage

using namespace TextBufferStorage;

// ---- Snapshots

struct TextSnapshot::State {
    PieceTable table;
    quint64 revision = nextRevision++;
    // A string that is the whole text, every piece a slice of it (the string handed in, or a
    // flat copy the pieces moved into): toString() gives it back without a copy.
    std::optional<QString> whole;
    // The one flat copy, made by the first toString() that needs it.
    mutable std::mutex flatLock;
    mutable std::optional<QString> flat;

    State() = default;
    explicit State(QString text) : table(text), whole(std::move(text)) {}
    State(const State &other) : table(other.table) {} // a new state: a new revision, no copies yet
};

TextSnapshot::TextSnapshot()
{
    static const std::shared_ptr<const State> empty = std::make_shared<const State>();
    m_state = empty;
}

TextSnapshot::TextSnapshot(std::shared_ptr<const State> state) : m_state(std::move(state)) {}

qsizetype TextSnapshot::length() const
{
    return m_state->table.length();
}

qsizetype TextSnapshot::lineCount() const
{
    return m_state->table.lineFeeds() + 1;
}

qsizetype TextSnapshot::lineStart(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    return line == 0 ? 0 : m_state->table.lineFeedPosition(line) + 1;
}

TextRange TextSnapshot::lineRange(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, lineCount() - 1);
    const qsizetype start = lineStart(line);
    const qsizetype end = line + 1 < lineCount() ? m_state->table.lineFeedPosition(line + 1) : length();
    return {start, end - start};
}

qsizetype TextSnapshot::lineAt(qsizetype position) const
{
    return m_state->table.lineFeedsBefore(std::clamp<qsizetype>(position, 0, length()));
}

QChar TextSnapshot::at(qsizetype position) const
{
    Q_ASSERT(position >= 0 && position < length());
    const PieceTable &table = m_state->table;
    const Place place = table.locate(position);
    return table.piece(place).view()[position - place.start];
}

QString TextSnapshot::text(TextRange range) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length());
    if (start == 0 && end == length())
        return toString();
    QString out;
    out.reserve(end - start);
    m_state->table.forEach(start, end, [&](QStringView view, qsizetype) {
        out.append(view);
        return true;
    });
    return out;
}

QString TextSnapshot::toString() const
{
    const State &state = *m_state;
    if (state.whole)
        return *state.whole;
    if (state.table.chunkCount() == 0)
        return QString();
    std::lock_guard lock(state.flatLock);
    if (!state.flat) {
        QString flat;
        flat.reserve(length());
        state.table.forEach(0, length(), [&](QStringView view, qsizetype) {
            flat.append(view);
            return true;
        });
        state.flat = std::move(flat);
    }
    return *state.flat;
}

void TextSnapshot::forEachPiece(TextRange range, const std::function<bool(QStringView, qsizetype)> &visit) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, length());
    m_state->table.forEach(start, end, visit);
}

quint64 TextSnapshot::revision() const
{
    return m_state->revision;
}

// ---- The undo history

namespace {

// One change as the history keeps it: enough to make it and to take it back. The texts are pieces
// sharing storage, so that taking back the deletion of a whole file copies nothing.
struct RecordedChange {
    qsizetype position = 0;
    Pieces removed;
    Pieces added;
    qsizetype removedLength = 0;
    qsizetype addedLength = 0;
};

// What the typing step under way is, so that the next typed edit knows whether it goes on with it.
enum class TypingRun { none, inserting, removing, backspacing, deleting };

struct Step {
    std::vector<RecordedChange> changes;
    TextRange selectionBefore;
    TextRange selectionAfter;
};

bool hasLineFeed(const Pieces &pieces)
{
    return std::any_of(pieces.begin(), pieces.end(), [](const Piece &piece) { return piece.lineFeeds > 0; });
}

} // namespace

struct TextBuffer::History {
    std::vector<Step> undo;
    std::vector<Step> redo;
    // The typing step under way (the last of `undo`) and where it goes on: inserting, where the
    // last typed text ends; removing, where the last removal was.
    TypingRun typing = TypingRun::none;
    qsizetype typingPosition = 0;
    int groupDepth = 0;
    Step group;
    std::optional<std::pair<TextRange, TextRange>> nextSelections;
    // How many steps `undo` holds at the clean point; -1 when no state reachable is clean.
    qsizetype cleanDepth = 0;

    void pushStep(Step step)
    {
        if (cleanDepth > qsizetype(undo.size()))
            cleanDepth = -1; // the clean state was among the steps undone, which go now
        redo.clear();
        undo.push_back(std::move(step));
    }
};

TextBuffer::TextBuffer(QString text)
    : m_current(TextSnapshot(std::make_shared<const TextSnapshot::State>(std::move(text)))),
      m_history(std::make_unique<History>())
{
}

TextBuffer::~TextBuffer() = default;

namespace {

void notify(const std::vector<std::pair<int, TextBuffer::ChangeListener>> &listeners, const TextChange &change)
{
    // A copy: a listener may add or remove listeners.
    const auto called = listeners;
    for (const auto &entry : called)
        entry.second(change);
}

} // namespace

void TextBuffer::setText(QString text)
{
    const qsizetype oldLength = length();
    const qsizetype oldLines = lineCount();
    m_current = TextSnapshot(std::make_shared<const TextSnapshot::State>(std::move(text)));
    *m_history = History();
    m_history->cleanDepth = -1;
    notify(m_listeners, TextChange{0, oldLength, length(), 0, lineCount() - oldLines});
}

// What the buffer does to its snapshot's state: edits made in place when nothing else holds the
// state, else on a copy of its list of chunks.
struct TextBufferAccess {
    static TextSnapshot::State &editable(TextSnapshot &current)
    {
        std::shared_ptr<const TextSnapshot::State> &state = current.m_state;
        // A flat copy made of this state (a save, a search) becomes the pieces' storage, once
        // edits have copied enough of the text that holding the old storage costs.
        std::optional<QString> flat;
        if (!state->whole && state->table.isWorthRebasing()) {
            std::lock_guard lock(state->flatLock);
            flat = state->flat;
        }
        if (state.use_count() != 1)
            state = std::make_shared<const TextSnapshot::State>(*state);
        else
            std::atomic_thread_fence(std::memory_order_acquire); // the last other holder is done
        // Made by make_shared as a State of its own: not const in truth.
        auto &mutableState = const_cast<TextSnapshot::State &>(*state);
        mutableState.revision = nextRevision++;
        mutableState.whole.reset();
        mutableState.flat.reset();
        if (flat)
            mutableState.table.rebase(*flat);
        return mutableState;
    }

    static const PieceTable &table(const TextSnapshot &snapshot) { return snapshot.m_state->table; }

    // The current state again with its pieces in its flat copy, which is its whole string now.
    static void moveIntoFlatCopy(TextSnapshot &current)
    {
        const TextSnapshot::State &state = *current.m_state;
        if (state.whole)
            return; // the pieces are slices of one string already
        std::optional<QString> flat;
        {
            std::lock_guard lock(state.flatLock);
            flat = state.flat;
        }
        if (!flat)
            return;
        // A new state for the same text (other threads may read the old one meanwhile).
        auto moved = std::make_shared<TextSnapshot::State>(state);
        moved->revision = state.revision;
        moved->table.rebase(*flat);
        moved->whole = std::move(flat);
        current = TextSnapshot(std::move(moved));
    }

    // Replaces [position, position + removed) by `inserted`, reporting the change.
    static TextChange apply(TextSnapshot &current, qsizetype position, qsizetype removed, const Pieces &inserted)
    {
        const PieceTable &before = table(current);
        TextChange change;
        change.position = position;
        change.removed = removed;
        change.added = totalLength(inserted);
        change.firstLine = before.lineFeedsBefore(position);
        qsizetype addedLines = 0;
        for (const Piece &piece : inserted)
            addedLines += piece.lineFeeds;
        change.lineDelta = addedLines - (before.lineFeedsBefore(position + removed) - change.firstLine);
        editable(current).table.replace(position, removed, inserted);
        return change;
    }
};

void TextBuffer::releaseFlatCopy()
{
    TextBufferAccess::moveIntoFlatCopy(m_current);
}

TextChange TextBuffer::replace(TextRange range, QStringView replacement, EditKind kind)
{
    const qsizetype position = std::clamp<qsizetype>(range.location, 0, length());
    const qsizetype end = std::clamp<qsizetype>(range.end(), position, length());
    const qsizetype removedLength = end - position;
    const qsizetype addedLength = replacement.size();
    if (removedLength == 0 && addedLength == 0)
        return {position, 0, 0, lineAt(position), 0};

    RecordedChange recorded{position, TextBufferAccess::table(m_current).extract(position, end), piecesOf(replacement),
                            removedLength, addedLength};
    const TextChange change = TextBufferAccess::apply(m_current, position, removedLength, recorded.added);

    History &h = *m_history;
    if (h.groupDepth > 0) {
        h.group.changes.push_back(std::move(recorded));
        notify(m_listeners, change);
        return change;
    }
    const std::optional<std::pair<TextRange, TextRange>> selections = std::exchange(h.nextSelections, std::nullopt);
    const TextRange before = selections ? selections->first : TextRange{position, removedLength};
    const TextRange after = selections ? selections->second : TextRange{position + addedLength, 0};

    // Does this typed edit go on with the typing step under way? A typed line break, and a removed
    // one, is a step of its own and ends the run.
    TypingRun run = TypingRun::none;
    bool joins = false;
    if (kind == EditKind::typing && !hasLineFeed(recorded.added) && !hasLineFeed(recorded.removed)) {
        const bool removing =
            h.typing == TypingRun::removing || h.typing == TypingRun::backspacing || h.typing == TypingRun::deleting;
        if (removedLength == 0) {
            run = TypingRun::inserting;
            // A run of typing, spaces and all, is one step, as the text views of the desktop
            // take it back.
            joins = h.typing == TypingRun::inserting && position == h.typingPosition;
        } else if (addedLength == 0) {
            if (removing && end == h.typingPosition && h.typing != TypingRun::deleting) {
                run = TypingRun::backspacing;
                joins = true;
            } else if (removing && position == h.typingPosition && h.typing != TypingRun::backspacing) {
                run = TypingRun::deleting;
                joins = true;
            } else {
                run = TypingRun::removing;
            }
        } else {
            run = TypingRun::inserting; // typed over a selection: the typing after it joins it
        }
    }
    if (joins && (h.undo.empty() || h.cleanDepth == qsizetype(h.undo.size())))
        joins = false; // the clean state ends the step before: it stays reachable
    if (joins) {
        Step &step = h.undo.back();
        step.selectionAfter = after;
        RecordedChange &last = step.changes.back();
        if (run == TypingRun::inserting && last.position + last.addedLength == position) {
            appendPieces(last.added, recorded.added);
            last.addedLength += addedLength;
        } else if (run == TypingRun::backspacing && last.addedLength == 0 && end == last.position) {
            appendPieces(recorded.removed, last.removed);
            last.removed = std::move(recorded.removed);
            last.position = position;
            last.removedLength += removedLength;
        } else if (run == TypingRun::deleting && last.addedLength == 0 && position == last.position) {
            appendPieces(last.removed, recorded.removed);
            last.removedLength += removedLength;
        } else {
            step.changes.push_back(std::move(recorded));
        }
    } else {
        h.pushStep(Step{{std::move(recorded)}, before, after});
    }
    h.typing = run;
    h.typingPosition = run == TypingRun::inserting ? position + addedLength : position;
    notify(m_listeners, change);
    return change;
}

void TextBuffer::beginEditGroup(TextRange selectionBefore)
{
    History &h = *m_history;
    if (h.groupDepth++ == 0) {
        h.group = Step{{}, selectionBefore, selectionBefore};
        h.typing = TypingRun::none;
    }
}

void TextBuffer::endEditGroup(TextRange selectionAfter)
{
    History &h = *m_history;
    if (h.groupDepth == 0 || --h.groupDepth > 0)
        return;
    Step step = std::exchange(h.group, Step());
    step.selectionAfter = selectionAfter;
    h.typing = TypingRun::none;
    if (!step.changes.empty())
        h.pushStep(std::move(step));
}

void TextBuffer::setSelectionsForNextStep(TextRange before, TextRange after)
{
    m_history->nextSelections = std::make_pair(before, after);
}

bool TextBuffer::canUndo() const
{
    return !m_history->undo.empty() && m_history->groupDepth == 0;
}

bool TextBuffer::canRedo() const
{
    return !m_history->redo.empty() && m_history->groupDepth == 0;
}

std::optional<TextRange> TextBuffer::undo()
{
    if (!canUndo())
        return std::nullopt;
    History &h = *m_history;
    h.typing = TypingRun::none;
    Step step = std::move(h.undo.back());
    h.undo.pop_back();
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it)
        notify(m_listeners, TextBufferAccess::apply(m_current, it->position, it->addedLength, it->removed));
    const TextRange selection = step.selectionBefore;
    h.redo.push_back(std::move(step));
    return selection;
}

std::optional<TextRange> TextBuffer::redo()
{
    if (!canRedo())
        return std::nullopt;
    History &h = *m_history;
    h.typing = TypingRun::none;
    Step step = std::move(h.redo.back());
    h.redo.pop_back();
    for (const RecordedChange &change : step.changes)
        notify(m_listeners, TextBufferAccess::apply(m_current, change.position, change.removedLength, change.added));
    const TextRange selection = step.selectionAfter;
    h.undo.push_back(std::move(step));
    return selection;
}

void TextBuffer::breakTypingStep()
{
    m_history->typing = TypingRun::none;
}

void TextBuffer::clearHistory()
{
    History &h = *m_history;
    const bool clean = isClean();
    h.undo.clear();
    h.redo.clear();
    h.typing = TypingRun::none;
    h.cleanDepth = clean ? 0 : -1;
}

void TextBuffer::markClean()
{
    m_history->cleanDepth = qsizetype(m_history->undo.size());
    m_history->typing = TypingRun::none;
}

bool TextBuffer::isClean() const
{
    // A group under way that changed the text has left the clean state already, before its step
    // is made.
    const History &h = *m_history;
    return h.cleanDepth == qsizetype(h.undo.size()) && h.group.changes.empty();
}

void TextBuffer::forgetCleanPoint()
{
    m_history->cleanDepth = -1;
}

int TextBuffer::addChangeListener(ChangeListener listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void TextBuffer::removeChangeListener(int id)
{
    std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
}
