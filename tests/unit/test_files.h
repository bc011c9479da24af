// Helpers for the unit tests: WAV files built chunk by chunk, a scratch
// folder, whole-file reads, and environment variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<unsigned char> bytes;

bytes le16(std::uint32_t value);
bytes le32(std::uint32_t value);
bytes le64(std::uint64_t value);
bytes operator+(bytes a, const bytes &b);
bytes text(const char *ascii);

// One chunk: id, stated size, body, and a pad byte after an odd body.
bytes chunk(const char *id, const bytes &body);
// A chunk header stating `size` whatever the body that follows.
bytes chunk_header(const char *id, std::uint32_t size);
// A 16-byte `fmt ` body.
bytes format_body(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                  std::uint32_t block_align);
// "RIFF", `riff_size`, "WAVE" followed by `chunks`.
bytes riff(const bytes &chunks, std::uint32_t riff_size);
// `id` ("RF64" or "BW64"), the 32-bit placeholder size, "WAVE", `chunks`.
bytes rf64(const char *id, const bytes &chunks);
// A 28-byte `ds64` body: the three 64-bit sizes and an empty table.
bytes ds64_body(std::uint64_t riff_size, std::uint64_t data_size, std::uint64_t sample_count);
// A canonical 44-byte header, then `data` (the data size states data.size()).
bytes canonical_wav(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, const bytes &data);

// The 44-byte header the converter writes for 16-bit PCM.
bytes expected_header(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t data_size);
// The 80-byte RF64 header the converter writes for 16-bit PCM too large for
// 32-bit sizes.
bytes expected_rf64_header(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate,
                           std::uint64_t data_size, std::uint64_t frames);
// The two top bytes of each 3-byte sample value.
bytes top_two_bytes(const bytes &samples24);

// The helpers below are implemented per platform (test_files_posix.cc,
// test_files_win32.cc). Paths may use "/" between names on both.

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it by `remove_scratch`.
std::string make_scratch();
void remove_scratch(const std::string &folder);

void write_file(const std::string &path, const bytes &content);
bool read_file(const std::string &path, bytes *content);
// Writes each piece at its offset, leaving holes (sparse where the file
// system allows) in between; the file ends where the furthest piece ends.
// Returns 0 when every piece was written.
struct file_piece {
    std::uint64_t offset;
    bytes content;
};
int write_sparse_file(const std::string &path, const std::vector<file_piece> &pieces);
bool exists(const std::string &path);
// Returns 0 when the folder was made.
int make_folder(const std::string &path);
// Names in `folder`, sorted, without "." and "..".
std::vector<std::string> list_folder(const std::string &folder);

// Whether `make_symbolic_link` works here. Not on Windows, where making one
// takes a privilege or developer mode that a test run cannot count on.
bool can_make_symbolic_links();
// Makes `path` a symbolic link to `target`. Returns 0 when it was made.
int make_symbolic_link(const std::string &target, const std::string &path);

// Sets the environment variable `name` to `value`, or removes it when
// `value` is nullptr. Returns 0 when done.
int set_environment(const char *name, const char *value);
