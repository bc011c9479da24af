// Fuzzes the header reader and the converter through the converter's entry
// point, on real files.
//
// Every input becomes the file `in.wav` in a scratch folder (in RAM when
// /dev/shm exists), `convert_to_16bit` turns it into `in_16.wav`, and the
// outcome is checked against a small reference reader written here from the
// chunk rules, independently of the one in convert/:
//   - refused: exactly the "not 24-bit" text printed, nothing written, and
//     the file already at the output path left as it was;
//   - accepted: exactly the completion text, and an output of 44 + data size
//     bytes whose header states that size (RIFF size = 36 + data size) and
//     whose samples are the two top bytes of every 3-byte sample value of
//     the whole frames the input holds (inputs here are far too small for
//     the RF64 form of the output);
//   - either way, no temporary file left in the folder.
// A mismatch aborts, which libFuzzer reports as a crash with the input saved.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/wav_convert.h"

namespace {

const char NOT_24BIT[] = "24bit WAV\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
const char CONVERTED_SUFFIX[] =
    "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf\x8a\xb7\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

const std::size_t PATH_SIZE = 512;
// The longest output: 44 header bytes and 2 bytes for every 3 input bytes.
const std::size_t MAX_OUTPUT = 44 + (1u << 21);
const std::size_t MAX_PRINTED = 4096;

char folder[PATH_SIZE];
char input_path[PATH_SIZE];
char output_path[PATH_SIZE];
int printed_fd = -1;  // where standard output goes while the fuzzer runs
unsigned char output[MAX_OUTPUT + 1];
char printed[MAX_PRINTED + 1];

void fail(const char *what) {
    std::fprintf(stderr, "wav_convert_fuzzer: %s\n", what);
    std::abort();
}

std::uint32_t u16(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t u32(const std::uint8_t *p) {
    return u16(p) | u16(p + 2) << 16;
}

std::uint64_t u64(const std::uint8_t *p) {
    return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32;
}

// What the converter should make of a file, derived straight from the rules:
// "RIFF", "RF64" or "BW64", 4 ignored bytes, "WAVE"; from offset 12 chunks of
// id, size, body and a pad byte after an odd body, until a chunk header no
// longer fits; the first "fmt " (at least 16 bytes, all in the file) counts;
// in RF64/BW64 the first "ds64" (at least 24 bytes, all in the file) counts
// and must come before "data"; the walk ends at the first "data"; PCM only
// (tag 1, or 0xFFFE with a "fmt " of at least 40 bytes whose GUID at 24 is
// PCM's); 24 bits in blocks other than 4 bytes per channel, and at least one
// channel, only.
// The stated size (the ds64 one behind 0xFFFFFFFF in RF64/BW64) holds unless
// it is 0, beyond what the file holds, 0xFFFFFFFF in RIFF, or, from
// 0x7FFF0000 up in RIFF with at least 8 bytes after its end (and pad byte)
// and a RIFF size that does not state the file's exact length, neither
// followed by chunks chaining exactly to the end nor by a first chunk of a
// known metadata id that fits. When it does not hold, the samples end
// at the first position in the last 16 MiB, a whole number of frames (or
// that and one byte) past the data start, where either a chain of chunks
// starting with a known metadata id or a header copy ("RIFF"/"RF64"/"BW64",
// 4 bytes, "WAVE", chunks, a "data" header as the last 8 bytes) runs exactly
// to the end; or at the end of the file. Whole frames only.
struct expectation {
    bool accepted;
    const std::uint8_t *format;  // the 16 bytes of the first "fmt " body
    std::size_t data_at;         // where the first sample lies
    std::size_t samples;         // 3-byte sample values converted
};

bool printable(const std::uint8_t *id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) {
            return false;
        }
    }
    return true;
}

bool one_of(const std::uint8_t *id, const char *const *ids, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::memcmp(id, ids[i], 4) == 0) {
            return true;
        }
    }
    return false;
}

const char *const METADATA_IDS[] = {"LIST", "id3 ", "ID3 ", "bext", "iXML", "cue ", "smpl",
                                    "inst", "acid", "cart", "PEAK", "_PMX", "JUNK"};
const char *const HEADER_IDS[] = {"RIFF", "RF64", "BW64"};
const std::uint8_t PCM_GUID[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const std::uint64_t WINDOW = 16 * 1024 * 1024;

bool known_metadata(const std::uint8_t *id) {
    return one_of(id, METADATA_IDS, sizeof METADATA_IDS / sizeof METADATA_IDS[0]);
}

// Whether chunks from `at` chain exactly to the end of the file: the last
// one ending there (its pad byte may be missing), or, for a header copy,
// the last one a "data" header that is the file's last 8 bytes.
bool chains_to_end(const std::uint8_t *file, std::uint64_t size, std::uint64_t at, bool header_copy) {
    for (;;) {
        if (at > size || size - at < 8) {
            return false;
        }
        const std::uint64_t room = size - at - 8;
        if (header_copy && room == 0) {
            return std::memcmp(file + at, "data", 4) == 0;
        }
        const std::uint64_t length = u32(file + at + 4);
        if (!printable(file + at) || length > room) {
            return false;
        }
        if (!header_copy && (length == room || (length % 2 == 1 && length + 1 == room))) {
            return true;
        }
        at += 8 + length + length % 2;
    }
}

// How many bytes from `data_at` on are samples when they run to the end of
// the file: up to whatever a writer appended there.
std::uint64_t sample_bytes_to_end(const std::uint8_t *file, std::uint64_t size, std::uint64_t data_at,
                                  std::uint64_t frame) {
    const std::uint64_t from = size - data_at > WINDOW ? size - WINDOW : data_at;
    for (std::uint64_t at = from; at + 8 <= size; ++at) {
        const std::uint64_t past_frame = (at - data_at) % frame;
        if (past_frame > 1) {
            continue;
        }
        const bool metadata = known_metadata(file + at) && chains_to_end(file, size, at, false);
        const bool header_copy = size - at >= 20 &&
                                 one_of(file + at, HEADER_IDS, sizeof HEADER_IDS / sizeof HEADER_IDS[0]) &&
                                 std::memcmp(file + at + 8, "WAVE", 4) == 0 && chains_to_end(file, size, at + 12, true);
        if (metadata || header_copy) {
            return at - data_at - past_frame;
        }
    }
    return size - data_at;
}

expectation expect(const std::uint8_t *file, std::size_t size) {
    expectation result = {false, nullptr, 0, 0};
    if (size < 12 || std::memcmp(file + 8, "WAVE", 4) != 0) {
        return result;
    }
    const bool riff = std::memcmp(file, "RIFF", 4) == 0;
    const bool rf64 = std::memcmp(file, "RF64", 4) == 0 || std::memcmp(file, "BW64", 4) == 0;
    if (!riff && !rf64) {
        return result;
    }
    const std::uint8_t *format = nullptr;
    bool pcm = false;
    const std::uint8_t *ds64 = nullptr;
    std::uint64_t at = 12;
    while (at + 8 <= size) {
        const std::uint8_t *id = file + at;
        const std::uint64_t length = u32(file + at + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(id, "data", 4) == 0) {
            if (format == nullptr || !pcm || (rf64 && ds64 == nullptr)) {
                return result;
            }
            const std::uint32_t channels = u16(format + 2);
            const std::uint32_t block_align = u16(format + 12);
            const std::uint32_t bits = u16(format + 14);
            if (bits != 24 || channels == 0 || block_align == 4 * channels) {
                return result;
            }
            const std::uint64_t present = size - body;
            const std::uint64_t stated = rf64 && length == 0xFFFFFFFF ? u64(ds64 + 8) : length;
            bool to_end = stated == 0 || stated > present || (riff && length == 0xFFFFFFFF);
            // A RIFF size that states the file's exact length (or one byte
            // less, the final pad byte missing) vouches for the data size.
            const std::uint64_t riff_size = u32(file + 4);
            const bool riff_states_length = riff_size + 8 == size || riff_size + 7 == size;
            if (!to_end && riff && stated >= 0x7FFF0000 && stated < present && !riff_states_length) {
                const std::uint64_t next = body + stated + stated % 2;
                const std::uint64_t rest = size - next;
                if (rest >= 8) {
                    const bool follows = chains_to_end(file, size, next, false) ||
                                         (known_metadata(file + next) && u32(file + next + 4) <= rest - 8);
                    to_end = !follows;
                }
            }
            const std::uint64_t usable = to_end ? sample_bytes_to_end(file, size, body, 3 * channels) : stated;
            result.accepted = true;
            result.format = format;
            result.data_at = static_cast<std::size_t>(body);
            result.samples = static_cast<std::size_t>(usable / (3 * channels) * channels);
            return result;
        }
        if (std::memcmp(id, "fmt ", 4) == 0 && format == nullptr) {
            if (length < 16 || body + 16 > size) {
                return result;
            }
            format = file + body;
            const std::uint32_t tag = u16(format);
            pcm = tag == 1 || (tag == 0xFFFE && length >= 40 && body + 40 <= size &&
                               std::memcmp(format + 24, PCM_GUID, sizeof PCM_GUID) == 0);
        }
        if (rf64 && std::memcmp(id, "ds64", 4) == 0 && ds64 == nullptr) {
            if (length < 24 || body + 24 > size) {
                return result;
            }
            ds64 = file + body;
        }
        at = body + length + length % 2;
    }
    return result;
}

void put16(unsigned char *p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The canonical 16-bit header for `e`.
void expected_header(const expectation &e, unsigned char header[44]) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(2 * e.samples);
    // Only PCM is accepted; the output states plain PCM.
    const std::uint32_t tag = 1;
    const std::uint32_t channels = u16(e.format + 2);
    const std::uint32_t rate = u32(e.format + 4);
    const std::uint16_t block_align = static_cast<std::uint16_t>(channels * 2);
    // The byte rate has always been the rate times the block align read as
    // a signed 16-bit number (it matters only for absurd channel counts).
    const std::int32_t signed_align = block_align >= 0x8000 ? static_cast<std::int32_t>(block_align) - 0x10000
                                                            : static_cast<std::int32_t>(block_align);
    const std::uint32_t byte_rate = rate * static_cast<std::uint32_t>(signed_align);
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + data_size);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, tag);
    put16(header + 22, channels);
    put32(header + 24, rate);
    put32(header + 28, byte_rate);
    put16(header + 32, block_align);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, data_size);
}

// Reads at most `capacity` bytes of the file at `path`; returns the count, or
// -1 when it cannot be opened.
long read_whole(const char *path, unsigned char *bytes, std::size_t capacity) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t got = read(fd, bytes + total, capacity - total);
        if (got <= 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    close(fd);
    return static_cast<long>(total);
}

// Counts (and reports) the names in the scratch folder other than "in.wav"
// and "in_16.wav".
int stray_names() {
    DIR *dir = opendir(folder);
    if (dir == nullptr) {
        fail("scratch folder vanished");
    }
    int strays = 0;
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "in.wav") == 0 ||
            std::strcmp(name, "in_16.wav") == 0) {
            continue;
        }
        std::fprintf(stderr, "wav_convert_fuzzer: left in the folder: %s\n", name);
        ++strays;
    }
    closedir(dir);
    return strays;
}

void write_whole(const char *path, const void *data, std::size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        fail("cannot write a file");
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, static_cast<const char *>(data) + done, size - done);
        if (put <= 0) {
            fail("cannot write a file");
        }
        done += static_cast<std::size_t>(put);
    }
    close(fd);
}

// Lies at the output path before every run.
const char EARLIER_OUTPUT[] = "an earlier output";

// Removes the scratch folder when the fuzzer ends normally (a finding ends
// it with an abort, which leaves the files to look at).
void remove_scratch() {
    unlink(input_path);
    unlink(output_path);
    rmdir(folder);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    if (base == nullptr) {
        base = "/tmp";
    }
    std::snprintf(folder, sizeof folder, "%s/wav16_fuzz_XXXXXX", base);
    if (mkdtemp(folder) == nullptr) {
        fail("cannot make a scratch folder");
    }
    std::snprintf(input_path, sizeof input_path, "%s/in.wav", folder);
    std::snprintf(output_path, sizeof output_path, "%s/in_16.wav", folder);
    std::atexit(remove_scratch);

    // Standard output goes to a file, emptied before every input, so that
    // what the converter printed can be compared byte for byte. libFuzzer
    // reports on standard error, which stays as it is.
    char printed_path[PATH_SIZE];
    std::snprintf(printed_path, sizeof printed_path, "%s.printed", folder);
    printed_fd = open(printed_path, O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (printed_fd < 0 || dup2(printed_fd, STDOUT_FILENO) < 0) {
        fail("cannot redirect standard output");
    }
    unlink(printed_path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > MAX_OUTPUT) {
        return 0;  // beyond what the buffers here check; -max_len keeps inputs far smaller
    }
    write_whole(input_path, data, size);
    write_whole(output_path, EARLIER_OUTPUT, sizeof EARLIER_OUTPUT);
    std::fflush(stdout);
    if (ftruncate(printed_fd, 0) != 0) {
        fail("cannot empty the captured output");
    }

    if (convert_to_16bit(input_path, output_path) != 0) {
        fail("convert_to_16bit returned nonzero");
    }
    std::fflush(stdout);
    const ssize_t printed_size = pread(printed_fd, printed, MAX_PRINTED, 0);
    if (printed_size < 0) {
        fail("cannot read the captured output");
    }
    printed[printed_size] = '\0';

    const expectation e = expect(data, size);
    if (!e.accepted) {
        if (std::strcmp(printed, NOT_24BIT) != 0) {
            fail("refused file: not exactly the not-24-bit text");
        }
        if (stray_names() != 0) {
            fail("refused file: something was written");
        }
        const long kept = read_whole(output_path, output, sizeof output);
        if (kept != static_cast<long>(sizeof EARLIER_OUTPUT) ||
            std::memcmp(output, EARLIER_OUTPUT, sizeof EARLIER_OUTPUT) != 0) {
            fail("refused file: the earlier output changed");
        }
        return 0;
    }

    char converted[PATH_SIZE + sizeof CONVERTED_SUFFIX];
    std::snprintf(converted, sizeof converted, "%s%s", input_path, CONVERTED_SUFFIX);
    if (std::strcmp(printed, converted) != 0) {
        fail("accepted file: not exactly the completion text");
    }
    if (stray_names() != 0) {
        fail("accepted file: a stray file in the folder");
    }
    const long written = read_whole(output_path, output, sizeof output);
    const std::size_t data_size = 2 * e.samples;
    if (written < 0 || static_cast<std::size_t>(written) != 44 + data_size) {
        fail("accepted file: output size is not 44 + data size");
    }
    unsigned char header[44];
    expected_header(e, header);
    if (u32(output + 4) != 36 + data_size || u32(output + 40) != data_size) {
        fail("accepted file: RIFF or data size field wrong");
    }
    if (std::memcmp(output, header, sizeof header) != 0) {
        fail("accepted file: header differs");
    }
    for (std::size_t i = 0; i < e.samples; ++i) {
        const std::uint8_t *in = data + e.data_at + 3 * i;
        if (output[44 + 2 * i] != in[1] || output[44 + 2 * i + 1] != in[2]) {
            fail("accepted file: a sample is not the input's two top bytes");
        }
    }
    return 0;
}
