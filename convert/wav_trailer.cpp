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

enum trailer_kind { KIND_METADATA, KIND_HEADER_COPY };
// A chain is searched for per kind and per parity of its position: the
// chunks of one chain all lie at positions of the same parity (every chunk
// with its pad byte is of even length), so the marks need one bit for every
// other byte only.
const int CLASS_COUNT = 4;
const int NO_CLASS = -1;
const std::uint64_t NOT_FOUND = ~static_cast<std::uint64_t>(0);

enum walk_result { WALK_FAILS, WALK_REACHES_END, WALK_READ_ERROR };

// Chains are followed through a small piece of the file of their own, read
// from the chunk header on: the next chunks of a chain of small ones then
// come without another read, and a chain of far jumps costs no more than
// reading each header alone.
const std::size_t CHAIN_PIECE_SIZE = 4096;

struct trailer_search {
    std::FILE *file;
    std::uint64_t end;  // the file's length
    // The piece of the file in `block`.
    unsigned char *block;
    std::size_t block_size;
    std::uint64_t block_at;
    std::size_t block_length;
    // The piece of the file a chain is followed through.
    unsigned char *piece;
    std::uint64_t piece_at;
    std::size_t piece_length;
    // One bit for every other position from `marks_base` on: a chunk of the
    // kind and parity `marks_class` from which a chain was already followed
    // and did not reach the end. Each position is then followed at most
    // once, however many candidates lead to it.
    unsigned char *marks;
    std::size_t marks_size;
    std::uint64_t marks_base;
    int marks_class;
};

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

bool holds(std::uint64_t at, std::size_t length, std::uint64_t offset, std::size_t count) {
    return offset >= at && offset - at <= length && length - (offset - at) >= count;
}

// The `count` bytes at `offset` (within the file) for following a chain:
// from the block or the chain's piece when either holds them, else from a
// new piece read from `offset` on. Returns nullptr on a read error.
const unsigned char *chain_bytes(trailer_search *search, std::uint64_t offset, std::size_t count) {
    if (holds(search->block_at, search->block_length, offset, count)) {
        return search->block + (offset - search->block_at);
    }
    if (!holds(search->piece_at, search->piece_length, offset, count)) {
        const std::uint64_t left = search->end - offset;
        const std::size_t length = left < CHAIN_PIECE_SIZE ? static_cast<std::size_t>(left) : CHAIN_PIECE_SIZE;
        search->piece_length = 0;
        if (read_bytes_at(search->file, offset, search->piece, length) != 0) {
            return nullptr;
        }
        search->piece_at = offset;
        search->piece_length = length;
    }
    return search->piece + (offset - search->piece_at);
}

// Makes the block hold the `count` bytes at `offset`, or those up to the end
// of the file, reading the next piece from `offset` on when it does not.
int load_block(trailer_search *search, std::uint64_t offset, std::size_t count) {
    const std::uint64_t left = search->end - offset;
    if (left < count) {
        count = static_cast<std::size_t>(left);
    }
    if (holds(search->block_at, search->block_length, offset, count)) {
        return 0;
    }
    const std::size_t length = left < search->block_size ? static_cast<std::size_t>(left) : search->block_size;
    search->block_length = 0;
    if (read_bytes_at(search->file, offset, search->block, length) != 0) {
        return -1;
    }
    search->block_at = offset;
    search->block_length = length;
    return 0;
}

// Whether `position` was already followed in vain; marks it as followed.
bool seen_before(trailer_search *search, std::uint64_t position) {
    if (search->marks == nullptr) {
        return false;
    }
    const std::uint64_t bit = (position - search->marks_base) >> 1;
    if (bit / 8 >= search->marks_size) {
        return false;  // beyond the marks: followed again, only slower
    }
    unsigned char *byte = search->marks + bit / 8;
    const unsigned char mask = static_cast<unsigned char>(1u << (bit % 8));
    const bool seen = (*byte & mask) != 0;
    *byte = static_cast<unsigned char>(*byte | mask);
    return seen;
}

// Follows the chain of chunks that starts at `position` (a chunk header lies
// there, within the file) and tells whether it ends the way `kind` wants:
// the last chunk ending exactly at the end of the file (its pad byte may be
// missing), or, for a header copy, a `data` chunk's header as the last 8
// bytes of the file.
int follow_chain(trailer_search *search, std::uint64_t position, int kind) {
    for (;;) {
        if (seen_before(search, position)) {
            return WALK_FAILS;
        }
        const unsigned char *header = chain_bytes(search, position, CHUNK_HEADER_SIZE);
        if (header == nullptr) {
            return WALK_READ_ERROR;
        }
        const std::uint64_t after = search->end - position - CHUNK_HEADER_SIZE;
        if (kind == KIND_HEADER_COPY && after == 0) {
            return std::memcmp(header, "data", 4) == 0 ? WALK_REACHES_END : WALK_FAILS;
        }
        if (!is_printable_id(header)) {
            return WALK_FAILS;
        }
        const std::uint64_t size = read_u32le(header + 4);
        if (size > after) {
            return WALK_FAILS;
        }
        if (kind == KIND_METADATA && (size == after || ((size & 1) != 0 && size + 1 == after))) {
            return WALK_REACHES_END;
        }
        const std::uint64_t next = position + CHUNK_HEADER_SIZE + size + (size & 1);
        if (next > search->end || search->end - next < CHUNK_HEADER_SIZE) {
            return WALK_FAILS;
        }
        position = next;
    }
}

// Hands the marks to the candidates of `search_class`, all unmarked.
void take_marks(trailer_search *search, int search_class, std::uint64_t window_start) {
    const std::uint64_t parity = static_cast<std::uint64_t>(search_class) & 1;
    search->marks_class = search_class;
    search->marks_base = window_start - ((window_start ^ parity) & 1);
    if (search->marks == nullptr) {
        return;
    }
    // The last chunk header starts 8 bytes before the end at the latest.
    std::uint64_t used = ((search->end - CHUNK_HEADER_SIZE - search->marks_base) >> 4) + 1;
    if (used > search->marks_size) {
        used = search->marks_size;
    }
    std::memset(search->marks, 0, static_cast<std::size_t>(used));
}

// The kind of trailer that may start at `at` (`available` bytes there), or
// -1 when none can.
int candidate_kind(const unsigned char *at, std::size_t available) {
    // Most sample bytes start no id at all; the first letter decides that
    // without comparing against every id.
    switch (at[0]) {
    case 'L': case 'i': case 'I': case 'b': case 'c': case 's': case 'a': case 'P': case '_': case 'J':
    case 'R': case 'B':
        break;
    default:
        return -1;
    }
    if (is_one_of(at, METADATA_IDS)) {
        return KIND_METADATA;
    }
    if (available >= RIFF_HEADER_SIZE + CHUNK_HEADER_SIZE && is_one_of(at, HEADER_IDS) &&
        std::memcmp(at + 8, "WAVE", 4) == 0) {
        return KIND_HEADER_COPY;
    }
    return -1;
}

// Goes through the positions a trailer may start at, from `from` up to (not
// including) `limit`, in order, and follows the chains of the candidates of
// `only_class` (of any class when NO_CLASS). Only the class that holds the
// marks is followed; the first candidate of every other class goes to
// `deferred`, for a pass of its own. Sets `found` to the first position whose
// chain reaches the end, or leaves it. Returns 0, or nonzero on a read error.
int search_pass(trailer_search *search, std::uint64_t data_offset, std::uint64_t frame_size,
                std::uint64_t window_start, std::uint64_t from, std::uint64_t limit, int only_class,
                std::uint64_t deferred[CLASS_COUNT], std::uint64_t *found) {
    search->marks_class = NO_CLASS;
    for (std::uint64_t frame_at = data_offset + (from - data_offset) / frame_size * frame_size;;
         frame_at += frame_size) {
        for (std::uint64_t pad = 0; pad < 2; ++pad) {
            const std::uint64_t position = frame_at + pad;
            if (position < from) {
                continue;
            }
            if (position >= limit || search->end - position < CHUNK_HEADER_SIZE) {
                return 0;
            }
            if (load_block(search, position, RIFF_HEADER_SIZE + CHUNK_HEADER_SIZE) != 0) {
                return -1;
            }
            const std::size_t in_block = static_cast<std::size_t>(position - search->block_at);
            const int kind = candidate_kind(search->block + in_block, search->block_length - in_block);
            if (kind < 0) {
                continue;
            }
            const int candidate_class = 2 * kind + static_cast<int>(position & 1);
            if (only_class != NO_CLASS && candidate_class != only_class) {
                continue;
            }
            if (search->marks_class == NO_CLASS) {
                take_marks(search, candidate_class, window_start);
            }
            if (candidate_class != search->marks_class) {
                if (deferred[candidate_class] == NOT_FOUND) {
                    deferred[candidate_class] = position;
                }
                continue;
            }
            const std::uint64_t chain_at = kind == KIND_METADATA ? position : position + RIFF_HEADER_SIZE;
            const int result = follow_chain(search, chain_at, kind);
            if (result == WALK_READ_ERROR) {
                return -1;
            }
            if (result == WALK_REACHES_END) {
                *found = position;
                return 0;
            }
        }
    }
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
    *sample_bytes = file_size - data_offset;
    if (frame_size == 0 || file_size - data_offset < CHUNK_HEADER_SIZE) {
        return 0;
    }
    const std::uint64_t window_start =
        file_size - data_offset > WAV_TRAILER_WINDOW ? file_size - WAV_TRAILER_WINDOW : data_offset;
    // The block's last CHAIN_PIECE_SIZE bytes hold the chain's piece.
    trailer_search search = {file,
                             file_size,
                             scratch->block,
                             scratch->block_size - CHAIN_PIECE_SIZE,
                             0,
                             0,
                             scratch->block + scratch->block_size - CHAIN_PIECE_SIZE,
                             0,
                             0,
                             scratch->marks,
                             scratch->marks_size,
                             0,
                             NO_CLASS};
    std::uint64_t deferred[CLASS_COUNT] = {NOT_FOUND, NOT_FOUND, NOT_FOUND, NOT_FOUND};
    std::uint64_t found = NOT_FOUND;
    // One pass follows the class of the first candidate; in the files of
    // real writers there is no other. Each other class seen gets a pass of
    // its own from its first candidate, up to the earliest end found so far.
    if (search_pass(&search, data_offset, frame_size, window_start, window_start, file_size, NO_CLASS, deferred,
                    &found) != 0) {
        return -1;
    }
    for (int search_class = 0; search_class < CLASS_COUNT; ++search_class) {
        const std::uint64_t from = deferred[search_class];
        if (from == NOT_FOUND || (found != NOT_FOUND && from >= found)) {
            continue;
        }
        const std::uint64_t limit = found != NOT_FOUND ? found : file_size;
        if (search_pass(&search, data_offset, frame_size, window_start, from, limit, search_class, deferred,
                        &found) != 0) {
            return -1;
        }
    }
    if (found != NOT_FOUND) {
        *sample_bytes = (found - data_offset) / frame_size * frame_size;
    }
    return 0;
}

int chunks_follow(std::FILE *file, std::uint64_t file_size, std::uint64_t position, bool *follows) {
    unsigned char header[CHUNK_HEADER_SIZE];
    if (read_bytes_at(file, position, header, sizeof header) != 0) {
        return -1;
    }
    if (is_one_of(header, METADATA_IDS) && read_u32le(header + 4) <= file_size - position - CHUNK_HEADER_SIZE) {
        *follows = true;
        return 0;
    }
    // One chain, followed once: nothing to remember.
    unsigned char piece[CHAIN_PIECE_SIZE];
    trailer_search search = {file, file_size, nullptr, 0, 0, 0, piece, 0, 0, nullptr, 0, 0, NO_CLASS};
    const int result = follow_chain(&search, position, KIND_METADATA);
    if (result == WALK_READ_ERROR) {
        return -1;
    }
    *follows = result == WALK_REACHES_END;
    return 0;
}
