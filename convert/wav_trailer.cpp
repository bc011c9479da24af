// find_appended_chunks is one backward dynamic-programming pass over the
// window, from its end to its start, that gives each position p the two
// bits B(p) (REACHES_END, ENDS_IN_DATA_HEADER, see below) by
//   B(p) = 0                   if the id at p is not printable, else
//          D(p) | REACHES_END  if s == a, or s is odd and s + 1 == a,
//          D(p) | B(n(p))      if n(p) <= end - 8 (so s < a),
//          D(p)                otherwise (s > a, or no header fits at n(p)),
// where s is the size at p, a = end - p - 8 the bytes after its header,
// n(p) = p + 8 + s + (s & 1) > p the next chunk's position, and D(p) is
// ENDS_IN_DATA_HEADER when a == 0 and the id is `data`, 0 otherwise; each
// B(p) thus needs only one B further on, already known. A trailer then
// starts at the earliest frame position p holding a metadata id with
// REACHES_END in B(p), or a header copy with ENDS_IN_DATA_HEADER in
// B(p + 12).
#include "wav_trailer.h"

#include <cstring>

#include "file_ops.h"
#include "little_endian.h"

namespace {

// Chunks that writers put after the samples: tags, broadcast and
// sampler data, padding.
const char METADATA_IDS[][5] = {"LIST", "id3 ", "ID3 ", "bext", "iXML", "cue ", "smpl",
                                "inst", "acid", "cart", "PEAK", "_PMX", "JUNK"};
const char HEADER_IDS[][5] = {"RIFF", "RF64", "BW64"};

// What is known of the bytes at a position of the window, taken as a chunk
// header: a chain of chunks from there runs exactly to the end of the file
// (the last one ending there, its pad byte possibly missing), or it ends
// with a `data` chunk's header as the file's last 8 bytes, as a copy of a
// WAV header does. Each position's bits follow from its own header and the
// bits of the position its chunk points to, which lies further on: walking
// the window backwards, those are always known already.
const unsigned REACHES_END = 1;
const unsigned ENDS_IN_DATA_HEADER = 2;
const std::uint64_t POSITIONS_PER_BYTE = 4;

// The window is read backwards in pieces of this size, each starting at a
// multiple of it past the window's start. Behind each piece the block keeps
// the first bytes of the one after it, enough for a candidate's RIFF header.
const std::uint64_t READ_PIECE = 64 * 1024;
const std::size_t LOOKAHEAD = RIFF_HEADER_SIZE;
static_assert(READ_PIECE + LOOKAHEAD <= WAV_TRAILER_BLOCK_MIN, "a piece and the bytes after it fit the block");

const std::uint64_t NOT_FOUND = ~static_cast<std::uint64_t>(0);

// A chain that chunks_follow checks is followed through a small piece of the
// file of its own, read from a chunk header on: a chain of small chunks then
// costs one read for many headers, and every further read starts past the
// piece before it, so the chain is read at most once.
const std::size_t CHAIN_PIECE_SIZE = 4096;

bool is_printable_id(const unsigned char *id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
bool is_one_of(const unsigned char *id, const char (&ids)[N][5]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (std::memcmp(id, ids[i], 4) == 0) {
            return true;
        }
    }
    return false;
}

// Whether a chunk of `size` bytes whose header lies `after` bytes before the
// end of the file, less its own 8, is the last of a chain: it ends exactly
// at the end, or one byte short where only its pad byte is missing.
bool ends_at_end(std::uint64_t size, std::uint64_t after) {
    return size == after || ((size & 1) != 0 && size + 1 == after);
}

// Where the chunk after one of `size` bytes at `position` starts.
std::uint64_t next_chunk(std::uint64_t position, std::uint64_t size) {
    return position + CHUNK_HEADER_SIZE + size + (size & 1);
}

unsigned bits_at(const unsigned char *chain_bits, std::uint64_t index) {
    return (chain_bits[index / POSITIONS_PER_BYTE] >> (2 * (index % POSITIONS_PER_BYTE))) & 3u;
}

// The bits of the chunk header `header` at `position` (at least 8 bytes
// before `end`), from those of the position its chunk points to.
unsigned chain_bits_of(const unsigned char *header, std::uint64_t position, std::uint64_t end,
                       std::uint64_t window_start, const unsigned char *chain_bits) {
    // Most sample bytes fail here.
    if (!is_printable_id(header)) {
        return 0;
    }
    const std::uint64_t after = end - position - CHUNK_HEADER_SIZE;
    unsigned bits = after == 0 && std::memcmp(header, "data", 4) == 0 ? ENDS_IN_DATA_HEADER : 0;
    const std::uint64_t size = read_u32le(header + 4);
    if (size > after) {
        return bits;
    }
    if (ends_at_end(size, after)) {
        return bits | REACHES_END;
    }
    // Short of the end, so the next chunk starts before it.
    const std::uint64_t next = next_chunk(position, size);
    if (end - next < CHUNK_HEADER_SIZE) {
        return bits;
    }
    return bits | bits_at(chain_bits, next - window_start);
}

// Whether something a writer appended starts at `position`, whose bits are
// `bits`; `at` holds the LOOKAHEAD bytes there, or those up to the end.
bool starts_trailer(const unsigned char *at, std::uint64_t position, std::uint64_t end, unsigned bits,
                    std::uint64_t window_start, const unsigned char *chain_bits) {
    if (is_one_of(at, METADATA_IDS)) {
        return (bits & REACHES_END) != 0;
    }
    // A header copy: its chunks start 12 bytes on, and end in the 8 bytes of
    // a `data` chunk's header.
    return end - position >= RIFF_HEADER_SIZE + CHUNK_HEADER_SIZE && is_one_of(at, HEADER_IDS) &&
           std::memcmp(at + 8, "WAVE", 4) == 0 &&
           (bits_at(chain_bits, position + RIFF_HEADER_SIZE - window_start) & ENDS_IN_DATA_HEADER) != 0;
}

// 0x80 in each byte of the 8 little-endian bytes `word` that is printable
// (0x20 to 0x7E), 0 in the others: eight bytes judged at once, without a
// branch. Each byte's low 7 bits plus 0x60 reach 0x80 from 0x20 up, plus 1
// from 0x7F up, and neither carries into the next byte.
std::uint64_t printable_bytes(std::uint64_t word) {
    const std::uint64_t low7 = word & 0x7F7F7F7F7F7F7F7Full;
    return ~word & (low7 + 0x6060606060606060ull) & ~(low7 + 0x0101010101010101ull) & 0x8080808080808080ull;
}

// What find_appended_chunks walks through: the window, and the bytes of
// the piece of it being read.
struct window_walk {
    std::uint64_t end;
    std::uint64_t last;  // the last position a chunk header fits at
    std::uint64_t window_start;
    std::uint64_t frame_size;
    unsigned char *chain_bits;
    const unsigned char *piece;
    std::uint64_t piece_start;
    std::uint64_t found;
};

// Judges the positions of one byte of chain_bits, from `group` (a multiple
// of POSITIONS_PER_BYTE past the window's start) on, the highest first;
// `phase` is how far `group` lies past the start of a frame. Positions past
// the last one are no chunk's.
void judge_group(window_walk *walk, std::uint64_t group, std::uint64_t phase) {
    const unsigned char *at = walk->piece + (group - walk->piece_start);
    if (group + POSITIONS_PER_BYTE - 1 <= walk->last) {
        // Most groups of sample bytes hold no four printable bytes in a row,
        // so nothing there can be a chunk's header.
        const std::uint64_t printable = printable_bytes(read_u64le(at));
        if ((printable & (printable >> 8) & (printable >> 16) & (printable >> 24) & 0x80808080u) == 0) {
            walk->chain_bits[(group - walk->window_start) / POSITIONS_PER_BYTE] = 0;
            return;
        }
    }
    unsigned group_bits = 0;
    for (std::uint64_t offset = POSITIONS_PER_BYTE; offset-- > 0;) {
        const std::uint64_t position = group + offset;
        if (position > walk->last) {
            continue;
        }
        const unsigned bits = chain_bits_of(at + offset, position, walk->end, walk->window_start, walk->chain_bits);
        group_bits |= bits << (2 * offset);
        std::uint64_t position_phase = phase + offset;
        if (position_phase >= walk->frame_size) {
            position_phase -= walk->frame_size;
        }
        // Every later candidate has been judged: the last one found is the
        // earliest.
        if (position_phase <= 1 && starts_trailer(at + offset, position, walk->end, bits, walk->window_start,
                                                  walk->chain_bits)) {
            walk->found = position;
        }
    }
    walk->chain_bits[(group - walk->window_start) / POSITIONS_PER_BYTE] = static_cast<unsigned char>(group_bits);
}

bool holds(std::uint64_t at, std::size_t length, std::uint64_t offset, std::size_t count) {
    return offset >= at && offset - at <= length && length - (offset - at) >= count;
}

}  // namespace

int read_bytes_at(std::FILE *file, std::uint64_t offset, unsigned char *bytes, std::size_t count) {
    if (seek_to(file, offset) != 0) {
        return -1;
    }
    return std::fread(bytes, 1, count, file) == count ? 0 : -1;
}

int find_appended_chunks(std::FILE *file, std::uint64_t file_size, std::uint64_t data_offset,
                         std::uint64_t frame_size, const wav_scratch *scratch, std::uint64_t *sample_bytes) {
    // The walk writes a piece and its lookahead into the block and up to a
    // whole window's bits, and only a file whose trailer is far back goes
    // that far: memory too small for that is refused on every call, before
    // any of it is touched, so that a caller's mistake shows on the first
    // file and not on a rare large one.
    if (scratch->block_size < WAV_TRAILER_BLOCK_MIN || scratch->chain_bits_size < WAV_TRAILER_CHAIN_BITS_SIZE) {
        return WAV_TRAILER_SCRATCH_TOO_SMALL;
    }
    *sample_bytes = file_size - data_offset;
    if (frame_size == 0 || file_size - data_offset < CHUNK_HEADER_SIZE) {
        return WAV_TRAILER_OK;
    }
    window_walk walk;
    walk.end = file_size;
    walk.last = file_size - CHUNK_HEADER_SIZE;
    walk.window_start = file_size - data_offset > WAV_TRAILER_WINDOW ? file_size - WAV_TRAILER_WINDOW : data_offset;
    walk.frame_size = frame_size;
    walk.chain_bits = scratch->chain_bits;
    walk.piece = scratch->block;
    walk.found = NOT_FOUND;
    unsigned char *block = scratch->block;

    // Pieces and groups both start at multiples of their sizes past the
    // window's start, so that no group straddles two pieces.
    std::uint64_t group = walk.last - (walk.last - walk.window_start) % POSITIONS_PER_BYTE;
    std::uint64_t phase = (group - data_offset) % frame_size;
    std::uint64_t piece_end = file_size;
    std::size_t kept = 0;  // bytes of the later piece kept behind this one
    while (piece_end > walk.window_start) {
        walk.piece_start = walk.window_start + (piece_end - 1 - walk.window_start) / READ_PIECE * READ_PIECE;
        const std::size_t length = static_cast<std::size_t>(piece_end - walk.piece_start);
        std::memmove(block + length, block, kept);
        if (read_bytes_at(file, walk.piece_start, block, length) != 0) {
            return WAV_TRAILER_READ_ERROR;
        }
        kept = length + kept < LOOKAHEAD ? length + kept : LOOKAHEAD;
        for (; group >= walk.piece_start && group < piece_end; group -= POSITIONS_PER_BYTE) {
            judge_group(&walk, group, phase);
            while (phase < POSITIONS_PER_BYTE) {
                phase += frame_size;
            }
            phase -= POSITIONS_PER_BYTE;
            if (group == walk.window_start) {
                break;
            }
        }
        piece_end = walk.piece_start;
    }
    if (walk.found != NOT_FOUND) {
        *sample_bytes = (walk.found - data_offset) / frame_size * frame_size;
    }
    return WAV_TRAILER_OK;
}

int chunks_follow(std::FILE *file, std::uint64_t file_size, std::uint64_t position, bool *follows) {
    unsigned char piece[CHAIN_PIECE_SIZE];
    std::uint64_t piece_at = 0;
    std::size_t piece_length = 0;
    for (bool first = true;; first = false) {
        if (!holds(piece_at, piece_length, position, CHUNK_HEADER_SIZE)) {
            const std::uint64_t left = file_size - position;
            piece_length = left < CHAIN_PIECE_SIZE ? static_cast<std::size_t>(left) : CHAIN_PIECE_SIZE;
            piece_at = position;
            if (read_bytes_at(file, position, piece, piece_length) != 0) {
                return -1;
            }
        }
        const unsigned char *header = piece + (position - piece_at);
        const std::uint64_t after = file_size - position - CHUNK_HEADER_SIZE;
        const std::uint64_t size = read_u32le(header + 4);
        // A first chunk of a known metadata id that fits is taken on its own.
        if (first && is_one_of(header, METADATA_IDS) && size <= after) {
            *follows = true;
            return 0;
        }
        if (!is_printable_id(header) || size > after) {
            *follows = false;
            return 0;
        }
        if (ends_at_end(size, after)) {
            *follows = true;
            return 0;
        }
        position = next_chunk(position, size);
        if (file_size - position < CHUNK_HEADER_SIZE) {
            *follows = false;
            return 0;
        }
    }
}
