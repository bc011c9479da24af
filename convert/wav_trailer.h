// What writers leave behind the samples of a WAV file whose sizes they could
// not fill in: a writer streaming to a pipe cannot go back to the header, so
// its data chunk runs to the end of the file, and whatever it appends at the
// end (a tag chunk, a copy of its header) would be taken for samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The RIFF header ("RIFF", size, "WAVE") and a chunk's header (id, size),
// as both the header reader and the search of the file's end walk them.
const std::uint64_t RIFF_HEADER_SIZE = 12;
const std::uint64_t CHUNK_HEADER_SIZE = 8;

// How far back from the end of the file appended chunks are looked for. A
// tag chunk can hold a picture.
const std::uint64_t WAV_TRAILER_WINDOW = 16 * 1024 * 1024;
// The search keeps two bits for every position of the window.
const std::size_t WAV_TRAILER_CHAIN_BITS_SIZE = WAV_TRAILER_WINDOW / 4;
// The window is read backwards in pieces of 64 KiB, through a block that
// also holds the first bytes of the piece after the one being read.
const std::size_t WAV_TRAILER_BLOCK_MIN = 64 * 1024 + RIFF_HEADER_SIZE;

// Memory the search is given, so that it takes none of its own: `block`
// (WAV_TRAILER_BLOCK_MIN bytes at least) to read the window through, and
// `chain_bits` (WAV_TRAILER_CHAIN_BITS_SIZE bytes at least) for what is
// known of the chunks at each position. Neither needs to be cleared; either
// one smaller is refused.
struct wav_scratch {
    unsigned char *block;
    std::size_t block_size;
    unsigned char *chain_bits;
    std::size_t chain_bits_size;
};

// Reads exactly `count` bytes at `offset`. Returns 0 on success; nonzero
// when they cannot be read, also when the file ends sooner (it changed since
// its length was taken).
int read_bytes_at(std::FILE *file, std::uint64_t offset, unsigned char *bytes, std::size_t count);

// For samples that start at `data_offset` and run to the end of the file
// (`file_size` bytes long): finds where something a writer appended begins,
// at the earliest position within the last WAV_TRAILER_WINDOW bytes that is
// a whole number of `frame_size`-byte frames past the data start (or one
// byte after such a position, for a pad byte) and that starts either
//   - a chain of chunks whose first one has a known metadata id (`LIST`,
//     `id3 `, `bext`, ...) and that runs exactly to the end of the file:
//     each id four printable characters, each size within the file, a pad
//     byte after an odd size (the very last one may be missing); or
//   - a copy of a WAV header running exactly to the end of the file:
//     `RIFF`/`RF64`/`BW64`, four bytes, `WAVE`, then chunks as above, the
//     last of them a `data` chunk's 8-byte header at the very end.
// Sets `sample_bytes` to the whole frames before it, or to everything from
// the data start when there is none. Reads the window once, backwards, and
// nothing else. Returns a wav_trailer_status: with scratch memory smaller
// than stated above, WAV_TRAILER_SCRATCH_TOO_SMALL before reading the file
// or touching the memory.
enum wav_trailer_status {
    WAV_TRAILER_OK = 0,
    WAV_TRAILER_READ_ERROR,
    WAV_TRAILER_SCRATCH_TOO_SMALL,
};
int find_appended_chunks(std::FILE *file, std::uint64_t file_size, std::uint64_t data_offset,
                         std::uint64_t frame_size, const wav_scratch *scratch, std::uint64_t *sample_bytes);

// Whether chunks really follow at `position`, where a data size that may be
// a streaming writer's placeholder says the samples end, at least 8 bytes
// before the end of the file: chunks chain from there exactly to the end (as
// above, any printable id first), or the first one there has a known
// metadata id and a size that fits in what remains. Returns 0 with the
// answer in `follows`, or nonzero on a read error.
int chunks_follow(std::FILE *file, std::uint64_t file_size, std::uint64_t position, bool *follows);
