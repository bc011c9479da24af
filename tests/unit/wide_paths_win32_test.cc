// The converter on Windows with names outside the ANSI code page: each name
// names its own file, and one that cannot be converted exactly names none.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/utf16_win32.h"
#include "convert/wav_convert.h"
#include "front/argument_win32.h"
#include "test_files.h"

namespace {

// The text constants are raw bytes, because the tests compare captured output byte for byte. The
// literals are split before "C" since C is a hex digit: unsplit, "\x83C" would be read as one
// oversized escape. A SUFFIX follows the path and ends the line; a PREFIX comes before the path,
// and the test adds the closing ")\n" itself.
const char CONVERTED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x95\xcf\x8a\xb7\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
const char OPEN_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";
const char PATH_TOO_LONG_PREFIX[] = "\x83p\x83X\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7(";
const char BAD_EXTENSION_PREFIX[] = "\x95s\x90\xb3\x82\xc8\x8ag\x92\xa3\x8eq\x82\xc5\x82\xb7(";
const char WRITE_FAILED_SUFFIX[] = "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n";

// Two mono frames of three bytes each. Keeping the top two bytes of each little-endian sample
// leaves 34 56 CD 7F, the four data bytes the tests expect. SAMPLES_B differs, so output made from
// the wrong file shows up.
const bytes SAMPLES_A = {0x12, 0x34, 0x56, 0xAB, 0xCD, 0x7F};
const bytes SAMPLES_B = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

// café, and U+FFFD: what a lenient conversion makes of a byte that is not
// UTF-8.
const char CAFE_ACCENT[] = "caf\xc3\xa9";
const char REPLACEMENT[] = "\xef\xbf\xbd";

// A path that does not convert fails the test here. So names that no UTF-8 can carry are built by
// adding the odd unit to an already converted string.
std::wstring wide(const std::string &utf8) {
    wchar_t buffer[1024];
    EXPECT_EQ(0, utf8_to_utf16(utf8.c_str(), buffer, 1024)) << utf8;
    return buffer;
}

// ASSERT needs a void function and leaves only this helper; the calling test goes on after the
// recorded failure.
void write_wide(const std::string &utf8_path, const bytes &content) {
    std::FILE *file = _wfopen(wide(utf8_path).c_str(), L"wb");
    ASSERT_NE(nullptr, file) << utf8_path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// False means the file could not be opened, and then the content is left as it was; otherwise the
// old content is replaced.
bool read_wide(const std::string &utf8_path, bytes *content) {
    std::FILE *file = _wfopen(wide(utf8_path).c_str(), L"rb");
    if (file == nullptr) {
        return false;
    }
    unsigned char block[4096];
    std::size_t got;
    content->clear();
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        content->insert(content->end(), block, block + got);
    }
    std::fclose(file);
    return true;
}

// Names in `folder`, in UTF-8, sorted.
std::vector<std::string> list_wide(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide(folder + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileW has already filled in the first entry, so it is handled before the next one
    // is asked for.
    do {
        char name[1024];
        if (utf16_to_utf8(entry.cFileName, name, sizeof name) == 0 && std::string(name) != "." &&
            std::string(name) != "..") {
            names.push_back(name);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // The search promises no order. Sorting by bytes puts "cafe.wav" before the accented name,
    // since 0x65 is less than 0xC3.
    std::sort(names.begin(), names.end());
    return names;
}

class WidePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = make_scratch();
        ASSERT_FALSE(folder.empty());
    }
    // Files go first, through the wide calls, because their names may have no ANSI spelling; the
    // scratch folder is removed after them.
    void TearDown() override {
        for (const std::string &name : list_wide(folder)) {
            DeleteFileW(wide(folder + "/" + name).c_str());
        }
        remove_scratch(folder);
    }

    // Zero is expected even where the conversion is refused, so the tests tell the outcomes apart
    // by the printed text. EXPECT does not return early, so the capture is always ended.
    std::string convert(const std::string &input, const std::string &output) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(0, convert_to_16bit(input.c_str(), output.c_str()));
        return ::testing::internal::GetCapturedStdout();
    }

    std::string folder;
};

TEST_F(WidePathTest, NameOutsideTheAnsiCodePageConvertsAsItself) {
    const std::string accented = folder + "/" + CAFE_ACCENT + ".wav";
    write_wide(accented, canonical_wav(1, 44100, 24, SAMPLES_A));
    // The decoy: a best-fit conversion that turns é into e would open this file and yield
    // SAMPLES_B.
    write_wide(folder + "/cafe.wav", canonical_wav(1, 44100, 24, SAMPLES_B));

    // Shown in code page 932, which has no é.
    EXPECT_EQ(folder + "/caf?.wav" + CONVERTED_SUFFIX,
              convert(accented, folder + "/" + CAFE_ACCENT + "_16.wav"));
    bytes written;
    ASSERT_TRUE(read_wide(folder + "/" + CAFE_ACCENT + "_16.wav", &written));
    EXPECT_EQ(expected_header(1, 1, 44100, 4) + top_two_bytes(SAMPLES_A), written);
    EXPECT_EQ((std::vector<std::string>{"cafe.wav", std::string(CAFE_ACCENT) + ".wav",
                                        std::string(CAFE_ACCENT) + "_16.wav"}),
              list_wide(folder));
}

TEST_F(WidePathTest, InputNameThatIsNotUtf8OpensNothing) {
    // The file a lenient conversion of "in\xff.wav" would open.
    write_wide(folder + "/in" + REPLACEMENT + ".wav", canonical_wav(1, 44100, 24, SAMPLES_A));
    // The byte that is not UTF-8 is shown as a question mark.
    EXPECT_EQ(folder + "/in?.wav" + OPEN_FAILED_SUFFIX, convert(folder + "/in\xff.wav", folder + "/in\xff_16.wav"));
    // Only the decoy remains, so no output was created under a substitute name either.
    EXPECT_EQ(std::vector<std::string>{std::string("in") + REPLACEMENT + ".wav"}, list_wide(folder));
}

TEST_F(WidePathTest, OutputNameThatIsNotUtf8IsNotWritten) {
    write_wide(folder + "/in.wav", canonical_wav(1, 44100, 24, SAMPLES_A));
    // The input is readable here, so the message names the output path instead.
    EXPECT_EQ(folder + "/out?_16.wav" + WRITE_FAILED_SUFFIX, convert(folder + "/in.wav", folder + "/out\xff_16.wav"));
    EXPECT_EQ(std::vector<std::string>{"in.wav"}, list_wide(folder));
}

// Command-line arguments as wmain receives them.
TEST_F(WidePathTest, Arguments) {
    const std::string accented = folder + "/" + CAFE_ACCENT + ".wav";
    write_wide(accented, canonical_wav(1, 44100, 24, SAMPLES_A));
    write_wide(folder + "/cafe.wav", canonical_wav(1, 44100, 24, SAMPLES_B));
    // The file a conversion putting U+FFFD for a lone surrogate would open.
    write_wide(folder + "/a" + REPLACEMENT + ".wav", canonical_wav(1, 44100, 24, SAMPLES_B));

    // Half of a surrogate pair, which has no UTF-8 form.
    const std::wstring lone = wide(folder + "/a") + L'\xD800' + L".wav";
    // Both too long and unconvertible: the length message is the one expected.
    const std::wstring lone_and_long = wide(folder + "/") + std::wstring(300, L'x') + L'\xDC00' + L".wav";
    // Not .wav names: the extension text, whatever the length, also for one
    // no UTF-8 can carry.
    const std::wstring lone_text = wide(folder + "/a") + L'\xD800' + L".txt";
    const std::wstring long_text = wide(folder + "/") + std::wstring(300, L'y') + L".txt";
    // The capital letters matter: .WAV is refused as an extension, ahead of the length and the
    // lone surrogate.
    const std::wstring lone_long_text = wide(folder + "/") + std::wstring(300, L'z') + L'\xDC00' + L".WAV";
    ::testing::internal::CaptureStdout();
    process_wide_argument(wide(accented).c_str());
    process_wide_argument(lone.c_str());
    process_wide_argument(lone_and_long.c_str());
    process_wide_argument(lone_text.c_str());
    process_wide_argument(long_text.c_str());
    process_wide_argument(lone_long_text.c_str());
    const std::string printed = ::testing::internal::GetCapturedStdout();

    // One line for each argument, in the order of the calls; every é or lone surrogate appears as
    // a single question mark.
    EXPECT_EQ(folder + "/caf?.wav" + CONVERTED_SUFFIX + folder + "/a?.wav" + OPEN_FAILED_SUFFIX +
                  PATH_TOO_LONG_PREFIX + folder + "/" + std::string(300, 'x') + "?.wav)\n" +
                  BAD_EXTENSION_PREFIX + folder + "/a?.txt)\n" +
                  BAD_EXTENSION_PREFIX + folder + "/" + std::string(300, 'y') + ".txt)\n" +
                  BAD_EXTENSION_PREFIX + folder + "/" + std::string(300, 'z') + "?.WAV)\n",
              printed);
    bytes written;
    ASSERT_TRUE(read_wide(folder + "/" + CAFE_ACCENT + "_16.wav", &written));
    EXPECT_EQ(expected_header(1, 1, 44100, 4) + top_two_bytes(SAMPLES_A), written);
    // The accented file gained the only _16 output, so neither decoy was converted.
    EXPECT_EQ((std::vector<std::string>{std::string("a") + REPLACEMENT + ".wav", "cafe.wav",
                                        std::string(CAFE_ACCENT) + ".wav", std::string(CAFE_ACCENT) + "_16.wav"}),
              list_wide(folder));
}

}  // namespace
