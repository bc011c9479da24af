// The converter on real files: exact output bytes, exact console text, and
// what lies in the folder afterwards.
#include <gtest/gtest.h>

#include <string>

#include "convert/sample_pack.h"
#include "convert/wav_convert.h"
#include "test_files.h"

namespace {

const char CONVERTED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf\x8a\xb7\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
const char NOT_24BIT[] = "24bit WAV\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n";
const char OPEN_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";
const char WRITE_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// Six sample values: the four of the sample mapping and two more.
const bytes SAMPLES = {0x12, 0x34, 0x56, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF,
                       0xFF, 0x00, 0x00, 0xAB, 0xCD, 0x7F, 0x01, 0x02, 0x03};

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
    std::uint32_t tag_out;
};

TEST_F(ConvertTest, HeaderLayouts) {
    const bytes pcm = format_body(1, 2, 48000, 24, 6);
    const bytes extensible = format_body(0xFFFE, 2, 48000, 24, 6) + le16(22) + le16(24) + le32(3) +
                             bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
    const bytes data = chunk_header("data", static_cast<std::uint32_t>(SAMPLES.size())) + SAMPLES;
    const layout_case cases[] = {
        {"extensible with fact and LIST", riff(chunk("fmt ", extensible) + chunk("fact", le32(3)) +
                                               chunk("LIST", text("INFOISFT") + le32(13) + text("Lavf60.3.100") + bytes{0, 0}) + data,
                                           0),
         1},
        {"bext and JUNK before fmt, iXML before data",
         riff(chunk("bext", bytes(602, 0x20)) + chunk("JUNK", bytes(28, 0)) + chunk("fmt ", pcm) +
                  chunk("iXML", text("<BWFXML/>")) + data,
              0),
         1},
        {"odd-sized chunk followed by its pad byte", riff(chunk("fmt ", pcm) + chunk("odd ", text("abc")) + data, 0), 1},
        {"fmt of 18 bytes", riff(chunk("fmt ", pcm + le16(0)) + data, 0), 1},
        {"RIFF size 0xFFFFFFFF", riff(chunk("fmt ", pcm) + data, 0xFFFFFFFF), 1},
        {"RIFF size too small", riff(chunk("fmt ", pcm) + data, 4), 1},
        {"second fmt ignored", riff(chunk("fmt ", pcm) + chunk("fmt ", format_body(1, 1, 8000, 16, 2)) + data, 0), 1},
        {"format tag copied", riff(chunk("fmt ", format_body(3, 2, 48000, 24, 6)) + data, 0), 3},
        {"chunks after data not copied", riff(chunk("fmt ", pcm) + data + chunk("LIST", bytes(40, 1)), 0), 1},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(input, c.file);
        expect_converted(expected_header(c.tag_out, 2, 48000, 12) + top_two_bytes(SAMPLES));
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

TEST_F(ConvertTest, RefusesWhatIsNotPacked24Bit) {
    const bytes data = chunk_header("data", 6) + bytes(6, 0x11);
    const bytes format24 = format_body(1, 1, 8000, 24, 3);
    const bytes short_format(format24.begin(), format24.begin() + 14);
    const bytes canonical = canonical_wav(1, 8000, 24, SAMPLES);
    const struct {
        const char *name;
        bytes file;
    } cases[] = {
        {"16-bit", canonical_wav(2, 44100, 16, bytes(8, 1))},
        {"32-bit", canonical_wav(2, 44100, 32, bytes(8, 1))},
        {"8-bit", canonical_wav(1, 44100, 8, bytes(8, 1))},
        {"24 valid bits in 4-byte containers", riff(chunk("fmt ", format_body(1, 2, 44100, 24, 8)) + data, 0)},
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

}  // namespace
