// The converter on real files: exact output bytes, exact console text, and
// what lies in the folder afterwards.
#include <gtest/gtest.h>

#include <string>

#include "convert/file_ops.h"
#include "convert/sample_pack.h"
#include "convert/wav_convert.h"
#include "convert/wav_header.h"
#include "test_files.h"

namespace {

const char CONVERTED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf\x8a\xb7\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
const char NOT_24BIT[] = "24bit WAV\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
const char OPEN_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";
const char WRITE_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// Six sample values: the four of the sample mapping and two more.
const bytes SAMPLES = {0x12, 0x34, 0x56, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
                       0xFF, 0x00, 0x00, 0xAB, 0xCD, 0x7F, 0x01, 0x02, 0x03};

// The sub-format GUIDs of the extensible format: PCM, IEEE float.
const bytes PCM_GUID = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const bytes FLOAT_GUID = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A 40-byte extensible `fmt ` body for packed 24-bit samples of `guid`.
bytes extensible_body(std::uint32_t channels, std::uint32_t rate, const bytes &guid) {
    return format_body(0xFFFE, channels, rate, 24, 3 * channels) + le16(22) + le16(24) + le32(3) + guid;
}

// The header reader on its own, the way the converter calls it, with
// scratch memory of the converter's sizes.
int read_layout(const std::string &path, std::uint64_t *file_size, wav_layout *layout) {
    static std::vector<unsigned char> block(BLOCK_SAMPLES * 3);
    // Not cleared: the search must not depend on what the memory held.
    static std::vector<unsigned char> chain_bits(WAV_TRAILER_CHAIN_BITS_SIZE, 0xA5);
    const wav_scratch scratch = {block.data(), block.size(), chain_bits.data(), chain_bits.size()};
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return -1;
    }
    int status = WAV_LAYOUT_READ_ERROR;
    if (regular_file_size(file, file_size) == 0) {
        status = read_wav_layout(file, *file_size, &scratch, layout);
    }
    std::fclose(file);
    return status;
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_scratch();
        ASSERT_FALSE(folder.empty());
        input = folder + "/in.wav";
        output = folder + "/in_16.wav";
    }
    void TearDown() override { remove_scratch(folder); }

    // Runs the converter, returning what it printed.
    std::string convert() {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(0, convert_to_16bit(input.c_str(), output.c_str()));
        return ::testing::internal::GetCapturedStdout();
    }

    void expect_converted(const bytes &expected) {
        EXPECT_EQ(input + CONVERTED_SUFFIX, convert());
        bytes written;
        ASSERT_TRUE(read_file(output, &written));
        EXPECT_EQ(expected, written);
        EXPECT_EQ((std::vector<std::string>{"in.wav", "in_16.wav"}), list_folder(folder));
    }

    void expect_refused() {
        EXPECT_EQ(NOT_24BIT, convert());
        EXPECT_EQ(std::vector<std::string>{"in.wav"}, list_folder(folder));
    }

    std::string folder, input, output;
};

TEST_F(ConvertTest, SampleMappingKeepsTheTwoTopBytes) {
    write_file(input, canonical_wav(1, 44100, 24, SAMPLES));
    const bytes samples16 = {0x34, 0x56, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0xCD, 0x7F, 0x02, 0x03};
    expect_converted(expected_header(1, 1, 44100, 12) + samples16);
}

TEST_F(ConvertTest, StereoHeaderFields) {
    write_file(input, canonical_wav(2, 96000, 24, SAMPLES));
    // Block align 4, byte rate 4 x 96000.
    expect_converted(text("RIFF") + le32(48) + text("WAVEfmt ") + le32(16) + le16(1) + le16(2) + le32(96000) +
                     le32(384000) + le16(4) + le16(16) + text("data") + le32(12) + top_two_bytes(SAMPLES));
}

// Files laid out the way real writers lay them out; each converts to the
// same canonical 16-bit file.
struct layout_case {
    const char *name;
    bytes file;
};

TEST_F(ConvertTest, HeaderLayouts) {
    const bytes pcm = format_body(1, 2, 48000, 24, 6);
    const bytes extensible = extensible_body(2, 48000, PCM_GUID);
    const bytes data = chunk_header("data", static_cast<std::uint32_t>(SAMPLES.size())) + SAMPLES;
    const layout_case cases[] = {
        {"extensible with fact and LIST", riff(chunk("fmt ", extensible) + chunk("fact", le32(3)) +
                                               chunk("LIST", text("INFOISFT") + le32(13) + text("Lavf60.3.100") + bytes{0, 0}) + data,
                                           0)},
        {"extensible fmt longer than 40 bytes", riff(chunk("fmt ", extensible + le16(0)) + data, 0)},
        {"bext and JUNK before fmt, iXML before data",
         riff(chunk("bext", bytes(602, 0x20)) + chunk("JUNK", bytes(28, 0)) + chunk("fmt ", pcm) +
                  chunk("iXML", text("<BWFXML/>")) + data,
              0)},
        {"odd-sized chunk followed by its pad byte", riff(chunk("fmt ", pcm) + chunk("odd ", text("abc")) + data, 0)},
        {"fmt of 18 bytes", riff(chunk("fmt ", pcm + le16(0)) + data, 0)},
        {"RIFF size 0xFFFFFFFF", riff(chunk("fmt ", pcm) + data, 0xFFFFFFFF)},
        {"RIFF size too small", riff(chunk("fmt ", pcm) + data, 4)},
        {"second fmt ignored", riff(chunk("fmt ", pcm) + chunk("fmt ", format_body(1, 1, 8000, 16, 2)) + data, 0)},
        {"chunks after data not copied", riff(chunk("fmt ", pcm) + data + chunk("LIST", bytes(40, 1)), 0)},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.file);
        expect_converted(expected_header(1, 2, 48000, 12) + top_two_bytes(SAMPLES));
    }
}

// What the data size states against what the file holds.
struct size_case {
    const char *name;
    std::uint32_t stated;
    std::size_t present;   // data bytes in the file
    std::size_t samples;   // sample values expected in the output
};

TEST_F(ConvertTest, DataSizes) {
    const size_case cases[] = {
        {"empty", 0, 0, 0},
        {"one byte", 1, 1, 0},
        {"two bytes", 2, 2, 0},
        {"ten bytes, the tenth unread", 10, 10, 3},
        {"ten stated, more present", 10, 18, 3},
        {"truncated recording", 18, 10, 3},
        {"streaming placeholder 0xFFFFFFFF", 0xFFFFFFFF, 18, 6},
        {"streaming placeholder 0x7FFFF000", 0x7FFFF000, 17, 5},
        {"above 2^31", 0x80000003, 18, 6},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes data(SAMPLES.begin(), SAMPLES.begin() + static_cast<long>(c.present));
        write_file(input, riff(chunk("fmt ", format_body(1, 1, 8000, 24, 3)) + chunk_header("data", c.stated) + data, 0));
        const bytes kept(SAMPLES.begin(), SAMPLES.begin() + static_cast<long>(3 * c.samples));
        expect_converted(expected_header(1, 1, 8000, static_cast<std::uint32_t>(2 * c.samples)) + top_two_bytes(kept));
    }
}

// Where the samples end, in RIFF, RF64 and BW64 files: the stated size, or
// everything the file holds when the stated size cannot be the real one;
// whole frames only.
struct end_case {
    const char *name;
    bytes file;
    std::size_t kept;  // bytes of the data whose samples are converted
};

TEST_F(ConvertTest, WhereTheSamplesEnd) {
    // Five stereo frames of 24-bit samples.
    bytes data(30);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(0x11 + 7 * i);
    }
    const bytes fmt = chunk("fmt ", format_body(1, 2, 8000, 24, 6));
    const bytes placeholder = chunk_header("data", 0xFFFFFFFF);
    const bytes ds64_18 = chunk("ds64", ds64_body(0x1000000A0ull, 18, 3));
    // A table entry: a chunk id and its 64-bit size.
    const bytes with_table = chunk("ds64", le64(0x1000000A0ull) + le64(18) + le64(3) + le32(1) + text("JUNK") +
                                               le64(0x100000000ull));
    const bytes cut(data.begin(), data.begin() + 28);
    const end_case cases[] = {
        {"stated size, more data present", riff(fmt + chunk_header("data", 12) + data, 0), 12},
        {"size 0 (written to a pipe)", riff(fmt + chunk_header("data", 0) + data, 0), 30},
        {"size 0xFFFFFFFF in RIFF", riff(fmt + placeholder + data, 0xFFFFFFFF), 30},
        {"stated size equal to what is present", riff(fmt + chunk_header("data", 30) + data, 0), 30},
        {"stated size past the end", riff(fmt + chunk_header("data", 0x1000) + data, 0), 30},
        {"last frame cut short", riff(fmt + chunk_header("data", 28) + cut, 0), 24},
        {"size 0, last frame cut short", riff(fmt + chunk_header("data", 0) + cut, 0), 24},
        {"stated size cuts a frame", riff(fmt + chunk_header("data", 16) + data, 0), 12},
        {"ds64 means nothing in RIFF", riff(ds64_18 + fmt + placeholder + data, 0), 30},
        {"nor does a short one", riff(chunk("ds64", bytes(4, 0)) + fmt + chunk_header("data", 12) + data, 0), 12},
        {"RF64: ds64 size behind the placeholder", rf64("RF64", ds64_18 + fmt + placeholder + data), 18},
        {"BW64: ds64 size behind the placeholder", rf64("BW64", ds64_18 + fmt + placeholder + data), 18},
        {"RF64 with a ds64 table", rf64("RF64", with_table + fmt + placeholder + data), 18},
        {"RF64, ds64 of the three sizes alone, no table count",
         rf64("RF64", chunk("ds64", le64(0x1000000A0ull) + le64(18) + le64(3)) + fmt + placeholder + data), 18},
        {"RF64, ds64 after fmt", rf64("RF64", fmt + ds64_18 + chunk("JUNK", bytes(3, 0)) + placeholder + data), 18},
        {"RF64, a real 32-bit size wins over ds64", rf64("RF64", ds64_18 + fmt + chunk_header("data", 12) + data), 12},
        {"RF64, size 0", rf64("RF64", ds64_18 + fmt + chunk_header("data", 0) + data), 30},
        {"RF64, ds64 size 0", rf64("RF64", chunk("ds64", ds64_body(0, 0, 0)) + fmt + placeholder + data), 30},
        {"RF64, ds64 size past the end",
         rf64("RF64", chunk("ds64", ds64_body(0, 0x100000006ull, 0)) + fmt + placeholder + data), 30},
        {"RF64, ds64 size cuts a frame",
         rf64("RF64", chunk("ds64", ds64_body(0, 16, 0)) + fmt + placeholder + data), 12},
    };
    for (const end_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.file);
        const bytes kept(data.begin(), data.begin() + static_cast<long>(c.kept));
        expect_converted(expected_header(1, 2, 8000, static_cast<std::uint32_t>(2 * c.kept / 3)) +
                         top_two_bytes(kept));
    }
}

// Sizes from 0x7FFF0000 up in a RIFF file that goes on past them: a real
// data chunk is followed by another chunk, a streaming writer's placeholder
// by more samples. And sizes past 4 GiB. The files are sparse and only their
// layout is read.
struct large_size_case {
    const char *name;
    const char *container;
    std::uint32_t size_field;
    std::uint64_t stated;  // the size field, or the ds64 size behind it
    bytes after;           // what lies at the stated end (after its pad byte)
    std::uint64_t pad;     // 1 for an odd stated size
    bool stated_holds;
    std::uint64_t appended;  // when it does not: bytes at the end that are not samples
};

TEST_F(ConvertTest, LargeStatedSizes) {
    const bytes fmt = chunk("fmt ", format_body(1, 2, 48000, 24, 6));
    const bytes zeros(600, 0);
    const std::uint64_t above_4gib = 0x100000006ull;
    const bytes list = chunk("LIST", text("INFO"));
    // Chains longer than the 4 KiB the header reader follows a chain
    // through at a time: one chunk larger than that, and many small ones
    // whose headers straddle the ends of those pieces.
    const bytes long_chunk = chunk("abcd", bytes(5000, 1));
    bytes small_chunks;
    for (int i = 0; i < 600; ++i) {
        small_chunks = small_chunks + chunk("abcd", bytes(4, 1));
    }
    const large_size_case cases[] = {
        {"placeholder 0x7FFF0000, samples go on", "RIFF", 0x7FFF0000, 0x7FFF0000, zeros, 0, false, 0},
        {"sox placeholder 0x7FFFEFFC", "RIFF", 0x7FFFEFFC, 0x7FFFEFFC, zeros, 0, false, 0},
        {"arecord placeholder 0x80000000", "RIFF", 0x80000000, 0x80000000, zeros, 0, false, 0},
        {"just below 0x7FFF0000 holds", "RIFF", 0x7FFEFFFE, 0x7FFEFFFE, zeros, 0, true, 0},
        {"a chunk follows", "RIFF", 0x7FFF0000, 0x7FFF0000, list, 0, true, 0},
        {"a chunk follows whose odd body has no pad byte", "RIFF", 0x7FFF0000, 0x7FFF0000,
         text("id3 ") + le32(3) + text("abc"), 0, true, 0},
        {"a chunk follows after the pad byte", "RIFF", 0x7FFF0001, 0x7FFF0001, list, 1, true, 0},
        {"a known id that fits, though nothing chains after it", "RIFF", 0x7FFF0000, 0x7FFF0000,
         list + bytes(100, 0), 0, true, 0},
        {"unknown ids chaining exactly to the end", "RIFF", 0x7FFF0000, 0x7FFF0000,
         chunk("abcd", bytes(16, 1)) + chunk("efgh", text("xyz")), 0, true, 0},
        {"unknown ids chaining to the end, the last pad byte missing", "RIFF", 0x7FFF0000, 0x7FFF0000,
         chunk("abcd", bytes(4, 1)) + text("efgh") + le32(3) + text("xyz"), 0, true, 0},
        {"a chain past 4 KiB: a chunk larger than that, then one more", "RIFF", 0x7FFF0000, 0x7FFF0000,
         long_chunk + chunk("efgh", text("xyz")), 0, true, 0},
        {"a chain past 4 KiB of small chunks", "RIFF", 0x7FFF0000, 0x7FFF0000, small_chunks, 0, true, 0},
        {"a chain that breaks past 4 KiB", "RIFF", 0x7FFF0000, 0x7FFF0000, long_chunk + bytes(8, 0), 0, false, 0},
        // Samples that happen to spell a printable id and a size that fits:
        // a 2.7 GB sox stream must not stop at its placeholder.
        {"sox stream whose samples look like a chunk there", "RIFF", 0x7FFFEFFC, 0x7FFFEFFC,
         text("a7%Q") + le32(16) + bytes(16, 0x80) + zeros, 0, false, 0},
        {"a chunk just after an odd size, no pad byte", "RIFF", 0x7FFF0001, 0x7FFF0001, list + bytes(1, 0), 0, false,
         0},
        {"id not printable", "RIFF", 0x7FFF0000, 0x7FFF0000, text("LI\x7FT") + le32(4) + text("INFO"), 0, false, 0},
        {"id with a byte below space", "RIFF", 0x7FFF0000, 0x7FFF0000, text("LI\x1FT") + le32(4) + text("INFO"), 0,
         false, 0},
        {"size larger than what remains", "RIFF", 0x7FFF0000, 0x7FFF0000, text("LIST") + le32(5) + text("INFO"), 0,
         false, 0},
        // No chunk after the placeholder, but a tag at the end of the stream.
        {"samples go on up to a tag at the end", "RIFF", 0x7FFF0000, 0x7FFF0000, bytes(602, 0) + list, 0, false,
         list.size()},
        {"fewer than 8 bytes remain", "RIFF", 0x7FFF0000, 0x7FFF0000, bytes(7, 0), 0, true, 0},
        // Room for a chunk header, but what lies there is samples.
        {"exactly 8 bytes of samples remain", "RIFF", 0x7FFF0000, 0x7FFF0000, bytes(8, 0), 0, false, 0},
        {"0xFFFFFFFF in RIFF over more than 4 GiB", "RIFF", 0xFFFFFFFF, 0xFFFFFFFF, list, 1, false, 0},
        {"RF64 keeps a stated size near 2 GiB", "RF64", 0x7FFF0000, 0x7FFF0000, zeros, 0, true, 0},
        {"RF64 keeps a ds64 size past 4 GiB", "RF64", 0xFFFFFFFF, above_4gib, zeros, 0, true, 0},
    };
    for (const large_size_case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool is_rf64 = std::string(c.container) == "RF64";
        const bytes ds64 = chunk("ds64", ds64_body(0, c.size_field == 0xFFFFFFFF ? c.stated : 0, 0));
        const bytes header = is_rf64 ? rf64("RF64", ds64 + fmt + chunk_header("data", c.size_field))
                                     : riff(fmt + chunk_header("data", c.size_field), 0);
        const std::uint64_t end = header.size() + c.stated + c.pad;
        ASSERT_EQ(0, write_sparse_file(input, {{0, header}, {end, c.after}}));
        const std::uint64_t present = end + c.after.size() - header.size();

        std::uint64_t file_size = 0;
        wav_layout layout;
        EXPECT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
        EXPECT_EQ(header.size(), layout.data_offset);
        const std::uint64_t data_size = c.stated_holds ? c.stated : present - c.appended;
        EXPECT_EQ(data_size, layout.data_size);
        EXPECT_EQ(data_size / 6 * 2, available_sample_count(&layout, file_size));
    }

    // An odd size near 2 GiB that the file holds exactly: nothing lies after
    // it, not even its pad byte, and it holds.
    const bytes header = riff(fmt + chunk_header("data", 0x7FFF0001), 0);
    ASSERT_EQ(0, write_sparse_file(input, {{0, header}, {header.size() + 0x7FFF0000, bytes(1, 0)}}));
    std::uint64_t file_size = 0;
    wav_layout layout;
    EXPECT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
    EXPECT_EQ(0x7FFF0001u, layout.data_size);
}

// A real data chunk of 2 GiB or more followed by a chunk of an unknown id
// and a few stray bytes looks like a placeholder followed by samples. A RIFF
// size that states the file's exact length tells them apart: a writer that
// left a placeholder could not have written it. The files are sparse.
TEST_F(ConvertTest, RiffSizeVouchesForADataSizeNear2GiB) {
    const bytes fmt = chunk("fmt ", format_body(1, 2, 48000, 24, 6));
    const std::uint64_t stated = 0x80000010;
    const bytes after = chunk("abcd", bytes(6, 1)) + bytes(3, 0);
    // The file's length less the 8 bytes the RIFF size leaves out.
    const std::uint64_t riff_body = 12 + fmt.size() + 8 + stated + after.size() - 8;
    const struct {
        const char *name;
        std::uint32_t size_field;
        std::uint64_t riff_size;
        bool stated_holds;
    } cases[] = {
        {"the RIFF size states the length", 0x80000010, riff_body, true},
        {"one byte more: the final pad byte missing", 0x80000010, riff_body + 1, true},
        {"one byte less", 0x80000010, riff_body - 1, false},
        {"two bytes more", 0x80000010, riff_body + 2, false},
        {"a placeholder RIFF size", 0x80000010, 0xFFFFFFFF, false},
        {"0xFFFFFFFF in the data size is never vouched for", 0xFFFFFFFF, riff_body, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bytes header = riff(fmt + chunk_header("data", c.size_field), static_cast<std::uint32_t>(c.riff_size));
        ASSERT_EQ(0, write_sparse_file(input, {{0, header}, {header.size() + stated, after}}));
        std::uint64_t file_size = 0;
        wav_layout layout;
        ASSERT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
        ASSERT_EQ(riff_body + 8, file_size);
        EXPECT_EQ(c.stated_holds ? stated : file_size - header.size(), layout.data_size);
    }
}

// What writers that stream to a pipe append after samples that run to the
// end of the file is not converted: a chain of chunks that starts with a
// known metadata id, or a copy of the header ending in a `data` chunk
// header, at a whole number of frames from the data's start (or one byte
// after, for a pad byte), running exactly to the end. The earliest such
// position ends the samples; anything else stays samples.
struct trailer_case {
    const char *name;
    std::uint32_t channels;
    bytes header;  // up to and with the data chunk's header
    bytes rest;    // everything after it
    std::size_t kept;  // bytes of `rest` that are samples
};

TEST_F(ConvertTest, WhatWritersAppendAfterTheSamples) {
    // Five stereo frames.
    bytes data(30);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(0x21 + 5 * i);
    }
    const bytes stereo = chunk("fmt ", format_body(1, 2, 8000, 24, 6));
    const bytes mono = chunk("fmt ", format_body(1, 1, 8000, 24, 3));
    const bytes list = chunk("LIST", text("INFO"));
    const bytes size0 = riff(stereo + chunk_header("data", 0), 0);
    const bytes ds64_0 = chunk("ds64", ds64_body(0, 0, 0));
    // soundstretch's header, which it writes again at the end of a stream.
    const bytes soundstretch = text("RIFF") + le32(48) + text("WAVE") + stereo + chunk("fact", le32(5)) +
                               chunk_header("data", 30);
    // Samples whose first frames spell a chunk that chains nowhere.
    const bytes spelling = text("LIST") + le32(4) + bytes(data.begin() + 8, data.end());
    const bytes junk_spelling = text("JUNK") + le32(0xFFFFFF) + bytes(data.begin() + 8, data.end());
    // A mono header copy whose RIFF size, read as a chunk's, runs to the end;
    // and one holding a tag, three frames after a pad byte, that runs to the
    // end through the data chunk header of size 0.
    const bytes soundstretch_mono = text("RIFF") + le32(36) + text("WAVE") + mono + chunk_header("data", 0);
    const bytes mono_copy_with_tag = text("RIFF") + le32(0) + text("WAVE") + mono + chunk_header("abcd", 0) +
                                     chunk_header("JUNK", 0) + chunk_header("data", 0);
    const trailer_case cases[] = {
        {"size 0, then LIST", 2, size0, data + list, 30},
        {"0xFFFFFFFF in RIFF, then LIST", 2, riff(stereo + chunk_header("data", 0xFFFFFFFF), 0), data + list, 30},
        {"size past the end, then LIST", 2, riff(stereo + chunk_header("data", 0x1000), 0), data + list, 30},
        {"GStreamer's placeholder, then LIST", 2, riff(stereo + chunk_header("data", 0x7FFF0000), 0x7FFF0024),
         data + list, 30},
        {"RF64, ds64 size 0, then LIST", 2, rf64("RF64", ds64_0 + stereo + chunk_header("data", 0xFFFFFFFF)),
         data + list, 30},
        {"after a pad byte", 2, size0, data + bytes(1, 0) + list, 30},
        {"mono, after the pad byte of an odd size", 1, riff(mono + chunk_header("data", 0), 0),
         bytes(data.begin(), data.begin() + 15) + bytes(1, 0) + list, 15},
        {"a chain of two, the last with its pad byte", 2, size0, data + list + chunk("id3 ", text("ID3")), 30},
        {"a chain of two, the last pad byte missing", 2, size0, data + list + text("id3 ") + le32(3) + text("ID3"),
         30},
        {"a known id, then any printable id", 2, size0, data + chunk("JUNK", bytes(4, 0)) + chunk("abcd", text("xy")),
         30},
        {"ids at the edges of printable: space and tilde", 2, size0,
         data + chunk("JUNK", bytes(4, 0)) + chunk(" ~~ ", text("xy")), 30},
        {"the header again at the end", 2, riff(stereo + chunk("fact", le32(0)) + chunk_header("data", 0), 0),
         data + soundstretch, 30},
        {"the earliest of two ends wins", 2, size0, data + chunk("JUNK", bytes(4, 0)) + list, 30},
        {"nothing but a tag", 2, size0, list, 0},
        {"a candidate of another kind first", 2, size0, junk_spelling + soundstretch, 30},
        {"a candidate of the other parity first", 1, riff(mono + chunk_header("data", 0), 0),
         bytes(spelling.begin(), spelling.begin() + 12) + bytes(1, 0) + list, 12},
        {"a header copy after a pad byte, then a tag at a frame inside it", 1, riff(mono + chunk_header("data", 0), 0),
         bytes(data.begin(), data.begin() + 15) + bytes(1, 0) + mono_copy_with_tag, 15},
        {"a tag at a frame, then a header copy after a pad byte", 1, riff(mono + chunk_header("data", 0), 0),
         bytes(data.begin(), data.begin() + 15) + chunk("JUNK", bytes(2, 0)) + soundstretch_mono, 15},
        {"a single chunk whose final pad byte is missing", 2, size0, data + text("LIST") + le32(5) + text("INFOx"), 30},
        {"a placeholder, then exactly 8 bytes of samples", 2, riff(stereo + chunk_header("data", 0x7FFF0000), 0),
         bytes(data.begin(), data.begin() + 8), 6},
        {"a placeholder, then exactly 8 bytes: a tag", 2, riff(stereo + chunk_header("data", 0x7FFF0000), 0),
         chunk_header("LIST", 0), 0},
        // Still samples.
        {"samples that spell LIST but chain nowhere", 2, size0, spelling, 30},
        {"a chain that is not at a frame boundary", 2, size0, data + bytes(2, 0) + list, 42},
        {"a chain through an id with a DEL byte", 2, size0,
         data + chunk("JUNK", bytes(4, 0)) + chunk("ab\x7f" "d", text("xy")), 48},
        {"a chain through an id with a byte from 0x80 up", 2, size0,
         data + chunk("JUNK", bytes(4, 0)) + chunk("ab\xc1" "d", text("xy")), 48},
        {"a chain whose first id is not known", 2, size0, data + chunk("abcd", text("INFO")), 42},
        {"a LIST whose size runs past the end", 2, size0, data + text("LIST") + le32(100) + text("INFO"), 42},
        {"a header copy that does not end in a data chunk header", 2, size0,
         data + text("RIFF") + le32(0) + text("WAVE") + stereo, 66},
        {"a chain whose next chunk would start less than 8 bytes before the end", 2, size0,
         data + list + bytes(4, 0), 42},
        {"a header copy whose last 8 bytes are not a data chunk header", 2, size0,
         data + text("RIFF") + le32(0) + text("WAVE") + stereo + chunk_header("abcd", 0), 72},
        {"a header copy without WAVE", 2, size0,
         data + text("RIFF") + le32(48) + text("WAVX") + stereo + chunk_header("data", 30), 72},
        {"a header copy whose chunks pass over the data chunk header: only the tag in it counts", 2, size0,
         data + text("RF64") + le32(0) + text("WAVE") + chunk_header("JUNK", 8) + chunk_header("data", 30), 42},
        {"a size that holds is taken as it is", 2, riff(stereo + chunk_header("data", 42), 0), data + list, 42},
    };
    for (const trailer_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.header + c.rest);
        const bytes kept(c.rest.begin(), c.rest.begin() + static_cast<long>(c.kept));
        expect_converted(expected_header(1, c.channels, 8000, static_cast<std::uint32_t>(2 * c.kept / 3)) +
                         top_two_bytes(kept));
    }
}

// Appended chunks are looked for within the last 16 MiB: a chain that starts
// further back is samples. The files are sparse.
TEST_F(ConvertTest, AppendedChunksWithinTheLast16MiB) {
    const bytes header = riff(chunk("fmt ", format_body(1, 2, 48000, 24, 6)) + chunk_header("data", 0), 0);
    const std::uint64_t window = 16 * 1024 * 1024;
    const struct {
        const char *name;
        std::uint64_t frames_before;  // frames before the chunk
        std::uint64_t from_end;       // where the chunk starts, from the end of the file
        bool found;
    } cases[] = {
        {"exactly 16 MiB before the end", 1000, window, true},
        {"a frame further back", 1000, window + 6, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t at = header.size() + 6 * c.frames_before;
        const bytes junk = chunk_header("JUNK", static_cast<std::uint32_t>(c.from_end - 8));
        ASSERT_EQ(0, write_sparse_file(input, {{0, header}, {at, junk}, {at + c.from_end - 1, bytes(1, 0)}}));
        std::uint64_t file_size = 0;
        wav_layout layout;
        ASSERT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
        EXPECT_EQ(at + c.from_end, file_size);
        EXPECT_EQ(c.found ? 6 * c.frames_before : file_size - header.size(), layout.data_size);
    }

    // A tag a frame before the window whose chain enters it, at a position
    // that is no frame's: nothing in the window starts a trailer.
    const std::uint64_t at = header.size() + 6 * 1000;
    const std::uint64_t end = at + 6 + window;
    const bytes into_window = chunk("JUNK", bytes(2, 0)) + chunk_header("abcd", static_cast<std::uint32_t>(end - at - 18));
    ASSERT_EQ(0, write_sparse_file(input, {{0, header}, {at, into_window}, {end - 1, bytes(1, 0)}}));
    std::uint64_t file_size = 0;
    wav_layout layout;
    ASSERT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
    EXPECT_EQ(end, file_size);
    EXPECT_EQ(file_size - header.size(), layout.data_size);
}

// The end of the file is read backwards in pieces of 64 KiB counted from
// the start of the window searched (here the data's start): a trailer whose
// first bytes lie in one piece and the rest in the next is found all the
// same, at every position across the boundary.
TEST_F(ConvertTest, AppendedChunksAcrossReadPieces) {
    const bytes mono = chunk("fmt ", format_body(1, 1, 8000, 24, 3));
    const bytes header = riff(mono + chunk_header("data", 0), 0);
    const bytes header_copy = text("RIFF") + le32(36) + text("WAVE") + mono + chunk_header("data", 0);
    const bytes tags = chunk("LIST", text("INFO")) + chunk("id3 ", text("ID3"));
    const std::uint64_t boundary = header.size() + 64 * 1024;
    const bytes *trailers[] = {&header_copy, &tags};
    for (const bytes *trailer : trailers) {
        for (std::uint64_t at = boundary - 21; at <= boundary + 1; ++at) {
            const std::uint64_t past_frame = (at - header.size()) % 3;
            if (past_frame > 1) {
                continue;
            }
            SCOPED_TRACE(at);
            write_file(input, header + bytes(at - header.size(), 0x11) + *trailer);
            std::uint64_t file_size = 0;
            wav_layout layout;
            ASSERT_EQ(WAV_LAYOUT_OK, read_layout(input, &file_size, &layout));
            EXPECT_EQ(at - header.size() - past_frame, layout.data_size);
        }
    }
}

// The output header's two forms, on each side of the 32-bit limit, without
// writing 4 GiB.
TEST(OutputHeader, CanonicalUpTo32BitsThenRF64) {
    const struct {
        const char *name;
        bytes format;
        std::uint64_t samples;
        bytes expected;
    } cases[] = {
        {"largest canonical", format_body(1, 1, 48000, 24, 3), 0x7FFFFFED,
         expected_header(1, 1, 48000, 0xFFFFFFDA)},
        {"smallest RF64", format_body(1, 1, 48000, 24, 3), 0x7FFFFFEE,
         expected_rf64_header(1, 1, 48000, 0xFFFFFFDC, 0x7FFFFFEE)},
        {"6.6 GB stereo input", format_body(1, 2, 48000, 24, 6), 2200000000ull,
         expected_rf64_header(1, 2, 48000, 4400000000ull, 1100000000ull)},
        {"extensible, 6 channels", format_body(0xFFFE, 6, 96000, 24, 18), 6ull * 500000000ull,
         expected_rf64_header(1, 6, 96000, 6000000000ull, 500000000ull)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        wav_layout layout;
        std::copy(c.format.begin(), c.format.end(), layout.format);
        unsigned char header[WAV_OUTPUT_HEADER_MAX];
        const std::size_t size = build_output_header(&layout, c.samples, header);
        EXPECT_EQ(c.expected, bytes(header, header + size));
    }
}

TEST_F(ConvertTest, RefusesWhatIsNotPacked24Bit) {
    const bytes data = chunk_header("data", 6) + bytes(6, 0x11);
    const bytes format24 = format_body(1, 1, 8000, 24, 3);
    const bytes short_format(format24.begin(), format24.begin() + 14);
    const bytes canonical = canonical_wav(1, 8000, 24, SAMPLES);
    const bytes extensible24 = extensible_body(1, 8000, PCM_GUID);
    const struct {
        const char *name;
        bytes file;
    } cases[] = {
        {"16-bit", canonical_wav(2, 44100, 16, bytes(8, 1))},
        {"32-bit", canonical_wav(2, 44100, 32, bytes(8, 1))},
        {"8-bit", canonical_wav(1, 44100, 8, bytes(8, 1))},
        {"24 valid bits in 4-byte containers", riff(chunk("fmt ", format_body(1, 2, 44100, 24, 8)) + data, 0)},
        {"float (tag 3)", riff(chunk("fmt ", format_body(3, 1, 8000, 24, 3)) + data, 0)},
        {"MP3 (tag 0x55)", riff(chunk("fmt ", format_body(0x55, 1, 8000, 24, 3)) + data, 0)},
        {"tag 0", riff(chunk("fmt ", format_body(0, 1, 8000, 24, 3)) + data, 0)},
        {"extensible float", riff(chunk("fmt ", extensible_body(1, 8000, FLOAT_GUID)) + data, 0)},
        {"extensible, all-zero GUID", riff(chunk("fmt ", extensible_body(1, 8000, bytes(16, 0))) + data, 0)},
        {"extensible, fmt of 18 bytes", riff(chunk("fmt ", format_body(0xFFFE, 1, 8000, 24, 3) + le16(0)) + data, 0)},
        {"extensible, fmt of 39 bytes with the PCM GUID cut short",
         riff(chunk("fmt ", bytes(extensible24.begin(), extensible24.begin() + 39)) + data, 0)},
        {"not RIFF", text("RIFX") + le32(40) + text("WAVE") + chunk("fmt ", format24) + data},
        {"not WAVE", text("RIFF") + le32(40) + text("AVI ") + chunk("fmt ", format24) + data},
        {"empty file", bytes()},
        {"shorter than the RIFF header", text("RIFF\x10\x00\x00")},
        {"header cut inside fmt", riff(chunk("fmt ", format24), 0) },
        {"no data chunk", riff(chunk("fmt ", format24) + chunk("LIST", bytes(4, 0)), 0)},
        {"data before fmt", riff(data + chunk("fmt ", format24), 0)},
        {"no fmt at all", riff(data, 0)},
        {"fmt of 14 bytes", riff(chunk("fmt ", short_format) + data, 0)},
        {"fmt body cut by the end of the file", riff(chunk_header("fmt ", 16) + bytes(10, 0), 0)},
        {"chunk size pointing past the end", riff(chunk("fmt ", format24) +
                                                  chunk_header("LIST", 0xFFFFFFF0) + data, 0)},
        {"canonical header cut at 30 bytes", bytes(canonical.begin(), canonical.begin() + 30)},
        {"canonical header cut before the data size", bytes(canonical.begin(), canonical.begin() + 42)},
        {"no channels", riff(chunk("fmt ", format_body(1, 0, 8000, 24, 3)) + data, 0)},
        {"RF64 without ds64", rf64("RF64", chunk("fmt ", format24) + data)},
        {"BW64 without ds64", rf64("BW64", chunk("fmt ", format24) + data)},
        {"RF64 with ds64 after data", rf64("RF64", chunk("fmt ", format24) + data + chunk("ds64", ds64_body(0, 6, 2)))},
        {"ds64 of 20 bytes", rf64("RF64", chunk("ds64", bytes(20, 0)) + chunk("fmt ", format24) + data)},
        {"ds64 body cut by the end of the file", rf64("RF64", chunk_header("ds64", 28) + bytes(20, 0))},
        {"RF64 not WAVE", text("RF64") + le32(0xFFFFFFFF) + text("AVI ") + chunk("ds64", ds64_body(0, 6, 2)) +
                              chunk("fmt ", format24) + data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.file);
        expect_refused();
    }
}

TEST_F(ConvertTest, RefusalLeavesAnExistingOutputAlone) {
    write_file(input, canonical_wav(1, 8000, 16, bytes(4, 1)));
    write_file(output, text("keep me"));
    EXPECT_EQ(NOT_24BIT, convert());
    bytes kept;
    ASSERT_TRUE(read_file(output, &kept));
    EXPECT_EQ(text("keep me"), kept);
}

TEST_F(ConvertTest, ReplacesAnExistingOutput) {
    write_file(output, bytes(1000, 0x55));
    write_file(input, canonical_wav(1, 8000, 24, SAMPLES));
    expect_converted(expected_header(1, 1, 8000, 12) + top_two_bytes(SAMPLES));
}

TEST_F(ConvertTest, LargeInputStreamsThroughSeveralBlocks) {
    // More than one block of samples, with a pattern that shows a misplaced
    // block boundary.
    bytes data(3 * 700001 + 2);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i * 7 + i / 3);
    }
    write_file(input, canonical_wav(1, 8000, 24, data));
    const bytes whole(data.begin(), data.end() - 2);
    expect_converted(expected_header(1, 1, 8000, 2 * 700001) + top_two_bytes(whole));
}

TEST_F(ConvertTest, BlockEdges) {
    // The output goes out in OUTPUT_BLOCK_BYTES pieces, the first holding the
    // 44-byte header, and the input comes in BLOCK_SAMPLES values at a time:
    // lengths just around each edge, with a pattern that shows a value lost,
    // doubled or misplaced there.
    const std::size_t first_piece = (OUTPUT_BLOCK_BYTES - 44) / 2;
    const std::size_t piece = OUTPUT_BLOCK_BYTES / 2;
    const std::size_t lengths[] = {
        BLOCK_SAMPLES - 1, BLOCK_SAMPLES, BLOCK_SAMPLES + 1,
        first_piece - 1, first_piece, first_piece + 1,
        first_piece + piece - 1, first_piece + piece, first_piece + piece + 1,
    };
    for (std::size_t samples : lengths) {
        SCOPED_TRACE(samples);
        bytes data(3 * samples);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<unsigned char>(i * 7 + i / 3 + i / 65536);
        }
        write_file(input, canonical_wav(1, 8000, 24, data));
        expect_converted(expected_header(1, 1, 8000, static_cast<std::uint32_t>(2 * samples)) + top_two_bytes(data));
    }
}

TEST_F(ConvertTest, MissingInput) {
    EXPECT_EQ(input + OPEN_FAILED_SUFFIX, convert());
    EXPECT_TRUE(list_folder(folder).empty());
}

TEST_F(ConvertTest, FolderAsInput) {
    input = folder + "/d.wav";
    output = folder + "/d_16.wav";
    ASSERT_EQ(0, make_folder(input));
    EXPECT_EQ(input + OPEN_FAILED_SUFFIX, convert());
    EXPECT_EQ(std::vector<std::string>{"d.wav"}, list_folder(folder));
}

TEST_F(ConvertTest, FolderInTheOutputsPlace) {
    write_file(input, canonical_wav(1, 8000, 24, SAMPLES));
    ASSERT_EQ(0, make_folder(output));
    write_file(output + "/inside", text("x"));
    EXPECT_EQ(output + WRITE_FAILED_SUFFIX, convert());
    EXPECT_EQ((std::vector<std::string>{"in.wav", "in_16.wav"}), list_folder(folder));
    EXPECT_EQ(std::vector<std::string>{"inside"}, list_folder(output));
}

// What may lie at the output's name when the conversion starts.
enum output_target { NOTHING, REGULAR_FILE, EMPTY_FOLDER, FOLDER_WITH_A_FILE, LINK_TO_A_FOLDER };

// Puts `target` at `output`, in `folder`. Returns 0 when it is there.
int make_output_target(output_target target, const std::string &folder, const std::string &output) {
    switch (target) {
    case NOTHING:
        return 0;
    case REGULAR_FILE:
        write_file(output, text("earlier"));
        return exists(output) ? 0 : -1;
    case EMPTY_FOLDER:
        return make_folder(output);
    case FOLDER_WITH_A_FILE:
        if (make_folder(output) != 0) {
            return -1;
        }
        write_file(output + "/inside", text("x"));
        return exists(output + "/inside") ? 0 : -1;
    case LINK_TO_A_FOLDER:
        if (make_folder(folder + "/elsewhere") != 0) {
            return -1;
        }
        return make_symbolic_link("elsewhere", output);
    }
    return -1;
}

// What lies at the output's name, as the check before any writing judges
// it: a folder there is refused before the temporary file is made, since the
// rename could never replace it; a symbolic link to a folder is a link, which
// the rename replaces like any other.
TEST_F(ConvertTest, OutputTargetFolders) {
    const struct {
        const char *name;
        output_target target;
        bool refused;
    } cases[] = {
        {"nothing", NOTHING, false},
        {"a regular file", REGULAR_FILE, false},
        {"an empty folder", EMPTY_FOLDER, true},
        {"a folder holding a file", FOLDER_WITH_A_FILE, true},
        {"a symbolic link to a folder", LINK_TO_A_FOLDER, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == LINK_TO_A_FOLDER && !can_make_symbolic_links()) {
            continue;
        }
        remove_scratch(folder);
        folder = make_scratch();
        ASSERT_FALSE(folder.empty());
        input = folder + "/in.wav";
        output = folder + "/in_16.wav";
        write_file(input, canonical_wav(1, 8000, 24, SAMPLES));
        ASSERT_EQ(0, make_output_target(c.target, folder, output));
        std::FILE *opened = open_input_file(input.c_str());
        ASSERT_NE(nullptr, opened);
        unsigned mode = 0;
        EXPECT_EQ(c.refused, check_output_target(output.c_str(), opened, &mode) != 0);
        std::fclose(opened);
    }
}

TEST_F(ConvertTest, MissingOutputFolder) {
    write_file(input, canonical_wav(1, 8000, 24, SAMPLES));
    output = folder + "/no/such/out_16.wav";
    EXPECT_EQ(output + WRITE_FAILED_SUFFIX, convert());
    EXPECT_EQ(std::vector<std::string>{"in.wav"}, list_folder(folder));
}

TEST_F(ConvertTest, OutputThatLinksToTheInputNeverTruncatesIt) {
    if (!can_make_symbolic_links()) {
        GTEST_SKIP() << "no symbolic links on this platform";
    }
    const bytes original = canonical_wav(1, 8000, 24, SAMPLES);
    write_file(input, original);
    ASSERT_EQ(0, make_symbolic_link("in.wav", output));
    expect_converted(expected_header(1, 1, 8000, 12) + top_two_bytes(SAMPLES));
    bytes still;
    ASSERT_TRUE(read_file(input, &still));
    EXPECT_EQ(original, still);
}

// The chunk walk stops at the first `data` chunk, wherever a `fmt ` comes;
// and a `fmt ` too short to hold the fields is never read past its end, even
// when the bytes after it would pass for a 24-bit format.
TEST_F(ConvertTest, RefusesWhatTheFirstDataChunkDecides) {
    const bytes format24 = format_body(1, 1, 8000, 24, 3);
    const bytes data = chunk_header("data", 24) + bytes(24, 0x11);
    const struct {
        const char *name;
        bytes file;
    } cases[] = {
        // A walk that skipped the first `data` for want of a format would
        // convert the second.
        {"data, fmt, data", riff(data + chunk("fmt ", format24) + data, 0)},
        // Read as 16 bytes, the 10 bytes and the data chunk's id and size
        // that follow state 24 bits (the size's low half) and a block align
        // of "ta".
        {"fmt of 10 bytes, then 24 bytes of data",
         riff(chunk("fmt ", bytes(format24.begin(), format24.begin() + 10)) + data, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.file);
        expect_refused();
    }
}

// From 16384 channels up, twice the channel count no longer fits a signed
// 16-bit block align: the byte rate is that of the block align taken as
// negative, modulo 2^32, the way such headers have always come out.
TEST_F(ConvertTest, ByteRateOfHugeChannelCounts) {
    const struct {
        std::uint32_t channels;
        std::uint32_t rate;
        std::uint32_t block_align;  // written: twice the channels, 16 bits
        std::uint32_t byte_rate;    // written
    } cases[] = {
        {16383, 8000, 0x7FFE, 0x0F9FC180},   // 8000 x 32766
        {16384, 8000, 0x8000, 0xF0600000},   // 8000 x -32768
        {16384, 48000, 0x8000, 0xA2400000},  // 48000 x -32768
        {21845, 44100, 0xAAAA, 0xC6938D28},  // 44100 x -21846
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.channels);
        // One whole frame of samples.
        bytes frame(3 * c.channels);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<unsigned char>(i * 5 + i / 7);
        }
        write_file(input, riff(chunk("fmt ", format_body(1, c.channels, c.rate, 24, 3 * c.channels)) +
                                   chunk("data", frame),
                               0));
        const std::uint32_t data_size = 2 * c.channels;
        expect_converted(text("RIFF") + le32(data_size + 36) + text("WAVEfmt ") + le32(16) + le16(1) +
                         le16(c.channels) + le32(c.rate) + le32(c.byte_rate) + le16(c.block_align) + le16(16) +
                         text("data") + le32(data_size) + top_two_bytes(frame));
    }
}

}  // namespace
