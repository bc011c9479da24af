// pack_24_to_16 and each of its paths against the byte rule written out as
// plainly as possible, for every length up to a few rounds of the fastest
// path and from unaligned addresses, so that each tail length is covered.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "convert/sample_pack.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define WAV16_TEST_X86 1
#endif

namespace {

const std::size_t MAX_SAMPLES = 200;
// Room before the data, to start at every alignment up to 16 bytes.
const std::size_t MAX_OFFSET = 16;
// A byte that pack_24_to_16 never writes around the output, to catch writes
// past either end.
const unsigned char GUARD = 0xA5;

using pack_function = void (*)(const unsigned char *, unsigned char *, std::size_t);

// The value of byte i of the input: never the same for neighbouring bytes, and
// never GUARD, so a byte taken from the wrong place shows.
unsigned char input_byte(std::size_t i) {
    const unsigned char value = static_cast<unsigned char>(i * 7 + i / 3 + 1);
    return value == GUARD ? 0 : value;
}

void check_all_lengths(pack_function pack) {
    std::vector<unsigned char> input(3 * MAX_SAMPLES + MAX_OFFSET);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = input_byte(i);
    }
    for (std::size_t in_offset = 0; in_offset < MAX_OFFSET; in_offset += 5) {
        for (std::size_t out_offset = 0; out_offset < MAX_OFFSET; out_offset += 3) {
            for (std::size_t samples = 0; samples <= MAX_SAMPLES; ++samples) {
                const unsigned char *in = input.data() + in_offset;
                std::vector<unsigned char> expected(2 * samples + 2 * MAX_OFFSET, GUARD);
                for (std::size_t s = 0; s < samples; ++s) {
                    expected[out_offset + 2 * s] = in[3 * s + 1];
                    expected[out_offset + 2 * s + 1] = in[3 * s + 2];
                }
                std::vector<unsigned char> output(expected.size(), GUARD);
                pack(in, output.data() + out_offset, samples);
                ASSERT_EQ(expected, output)
                    << samples << " samples, input offset " << in_offset << ", output offset " << out_offset;
            }
        }
    }
}

TEST(SamplePack, EveryLengthAndAlignment) { check_all_lengths(pack_24_to_16); }

TEST(SamplePack, PortableLoopEveryLengthAndAlignment) { check_all_lengths(pack_24_to_16_portable); }

// Each faster path on its own (with the slower ones taking its tail), on a
// processor that has it: pack_24_to_16 only ever runs the fastest one.
void pack_vbmi(const unsigned char *input, unsigned char *output, std::size_t sample_count) {
    pack_24_to_16_using(PACK_PATH_VBMI, input, output, sample_count);
}

void pack_ssse3(const unsigned char *input, unsigned char *output, std::size_t sample_count) {
    pack_24_to_16_using(PACK_PATH_SSSE3, input, output, sample_count);
}

void pack_portable_path(const unsigned char *input, unsigned char *output, std::size_t sample_count) {
    pack_24_to_16_using(PACK_PATH_PORTABLE, input, output, sample_count);
}

TEST(SamplePack, VbmiPathEveryLengthAndAlignment) {
    if (!pack_path_available(PACK_PATH_VBMI)) {
        GTEST_SKIP() << "no AVX-512 VBMI path in this build or on this processor";
    }
    check_all_lengths(pack_vbmi);
}

TEST(SamplePack, Ssse3PathEveryLengthAndAlignment) {
    if (!pack_path_available(PACK_PATH_SSSE3)) {
        GTEST_SKIP() << "no SSSE3 path in this build or on this processor";
    }
    check_all_lengths(pack_ssse3);
}

TEST(SamplePack, PortablePathEveryLengthAndAlignment) {
    ASSERT_TRUE(pack_path_available(PACK_PATH_PORTABLE));
    check_all_lengths(pack_portable_path);
}

#ifdef WAV16_TEST_X86

// The paths an x86 build holds, as sample_pack.cpp says: SSSE3 always, the
// AVX-512 one everywhere but Windows.
#ifdef _WIN32
const bool BUILD_HAS_VBMI = false;
#else
const bool BUILD_HAS_VBMI = true;
#endif

// Which paths the processor's own flags call for, read here straight from
// CPUID, apart from the C runtime's reading of them that the code under test
// asks (__builtin_cpu_supports). An emulated processor (QEMU) answers CPUID
// as the processor it emulates. AVX-512 counts only where the system also
// saves its registers on a task switch (XCR0: the opmask and the upper
// halves of all 32 vector registers, besides the SSE and AVX state).
void processor_paths(bool available[PACK_PATH_COUNT]) {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    const bool has_leaf1 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0;
    const bool ssse3 = has_leaf1 && (ecx & (1u << 9)) != 0;
    const bool osxsave = has_leaf1 && (ecx & (1u << 27)) != 0;
    bool avx512_state = false;
    if (osxsave) {
        unsigned xcr0_low = 0;
        unsigned xcr0_high = 0;
        __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        avx512_state = (xcr0_low & 0xE6u) == 0xE6u;
    }
    const bool has_leaf7 = __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0;
    const bool avx512f = has_leaf7 && (ebx & (1u << 16)) != 0;
    const bool avx512bw = has_leaf7 && (ebx & (1u << 30)) != 0;
    const bool avx512vbmi = has_leaf7 && (ecx & (1u << 1)) != 0;
    available[PACK_PATH_VBMI] = BUILD_HAS_VBMI && avx512_state && avx512f && avx512bw && avx512vbmi;
    available[PACK_PATH_SSSE3] = ssse3;
    available[PACK_PATH_PORTABLE] = true;
}

#else

// Other processors and compilers have the portable loop alone.
void processor_paths(bool available[PACK_PATH_COUNT]) {
    for (int path = 0; path < PACK_PATH_COUNT; ++path) {
        available[path] = path == PACK_PATH_PORTABLE;
    }
}

#endif

// pack_24_to_16 takes the fastest path that this build and processor have:
// a path the processor lacks dies on its first instruction, a slower one
// costs speed. Checked on every run against the processor's flags as read
// above. On an emulated processor whose instruction sets are known
// (scripts/test_native.sh), WAV16_EXPECT_PACK_PATH also names the path it
// must take, so that each run is known to cover the path it is meant for.
TEST(SamplePack, TakesTheFastestPathAvailable) {
    const char *const names[PACK_PATH_COUNT] = {"vbmi", "ssse3", "portable"};
    bool flags_call_for[PACK_PATH_COUNT];
    processor_paths(flags_call_for);
    int fastest = PACK_PATH_PORTABLE;
    for (int path = PACK_PATH_COUNT - 1; path >= 0; --path) {
        EXPECT_EQ(pack_path_available(path), flags_call_for[path]) << names[path];
        if (flags_call_for[path]) {
            fastest = path;
        }
    }
    const int taken = fastest_pack_path();
    ASSERT_GE(taken, 0);
    ASSERT_LT(taken, PACK_PATH_COUNT);
    EXPECT_STREQ(names[taken], names[fastest]) << "the processor's flags call for " << names[fastest];
    const char *expected = std::getenv("WAV16_EXPECT_PACK_PATH");
    if (expected != nullptr) {
        EXPECT_STREQ(expected, names[taken]);
    }
}

TEST(SamplePack, SignedValues) {
    // 12 34 56 -> 34 56; the most negative value; -1; FF 00 00 -> 00 00; then
    // the same again, eight times over, to reach the fastest path.
    const unsigned char pattern[] = {0x12, 0x34, 0x56, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    const unsigned char packed[] = {0x34, 0x56, 0x00, 0x80, 0xFF, 0xFF, 0x00, 0x00};
    const std::size_t repeats = 8;
    unsigned char input[sizeof pattern * repeats];
    unsigned char expected[sizeof packed * repeats];
    for (std::size_t r = 0; r < repeats; ++r) {
        for (std::size_t i = 0; i < sizeof pattern; ++i) {
            input[r * sizeof pattern + i] = pattern[i];
        }
        for (std::size_t i = 0; i < sizeof packed; ++i) {
            expected[r * sizeof packed + i] = packed[i];
        }
    }
    unsigned char output[sizeof expected];
    pack_24_to_16(input, output, sizeof input / 3);
    EXPECT_EQ(std::vector<unsigned char>(expected, expected + sizeof expected),
              std::vector<unsigned char>(output, output + sizeof output));
}

}  // namespace
