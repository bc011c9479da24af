#include "sample_pack.h"

// On x86 processors one byte-shuffle instruction packs several sample values
// at once. The build only assumes the x86-64 baseline (SSE2), so each faster
// path is compiled for its instruction set alone and chosen when the
// processor running the tool has it:
//   AVX-512 VBMI (AMD Zen 4 and later, Intel Ice Lake and later): one
//     two-register byte permute turns 96 bytes into 64, 32 values at once;
//   SSSE3 (every x86-64 processor since about 2008): 16 values per round.
// Other compilers and processors use the portable loop. All give the same
// bytes. The AVX-512 path is left out of Windows builds: mingw-w64's GCC
// assumes 64-byte stack alignment for 512-bit values that Windows does not
// give, so a spilled register could fault.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define WAV16_SSSE3_PACK 1
#include <immintrin.h>
#if !defined(_WIN32)
#define WAV16_VBMI_PACK 1
#endif
#endif

namespace {

#ifdef WAV16_VBMI_PACK

// Sample values per round of the permute loop: 96 bytes in, 64 bytes out.
const std::size_t PERMUTE_SAMPLES = 32;

// Packs the first sample_count / PERMUTE_SAMPLES * PERMUTE_SAMPLES values;
// returns how many that is. Reads and writes nothing beyond them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t pack_with_permutes(
    const unsigned char *__restrict input, unsigned char *__restrict output, std::size_t sample_count) {
    // Output byte 2s is input byte 3s + 1 and byte 2s + 1 is 3s + 2, out of
    // the 128 bytes of two registers (of which the 96 of a round are loaded).
    alignas(64) unsigned char indices[64];
    for (unsigned s = 0; s < PERMUTE_SAMPLES; ++s) {
        indices[2 * s] = static_cast<unsigned char>(3 * s + 1);
        indices[2 * s + 1] = static_cast<unsigned char>(3 * s + 2);
    }
    const __m512i index = _mm512_load_si512(indices);
    // The second load takes 32 bytes: the mask keeps it from reading (or
    // faulting) past the round.
    const __mmask64 low_half = 0xFFFFFFFFull;
    const std::size_t rounds = sample_count / PERMUTE_SAMPLES;
    for (std::size_t round = 0; round < rounds; ++round) {
        const __m512i first = _mm512_loadu_si512(input);
        const __m512i second = _mm512_maskz_loadu_epi8(low_half, input + 64);
        _mm512_storeu_si512(output, _mm512_permutex2var_epi8(first, index, second));
        input += 3 * PERMUTE_SAMPLES;
        output += 2 * PERMUTE_SAMPLES;
    }
    return rounds * PERMUTE_SAMPLES;
}

#endif

#ifdef WAV16_SSSE3_PACK

// Sample values per round of the shuffle loop: 48 bytes in, 32 bytes out.
const std::size_t SHUFFLE_SAMPLES = 16;

// Packs the first sample_count / SHUFFLE_SAMPLES * SHUFFLE_SAMPLES values;
// returns how many that is. Reads and writes nothing beyond them.
__attribute__((target("ssse3"))) std::size_t pack_with_shuffles(const unsigned char *__restrict input,
                                                                unsigned char *__restrict output,
                                                                std::size_t sample_count) {
    // Each 16-byte load holds four 3-byte values in its first 12 bytes (or,
    // for the last load of a round, its last 12, so as not to read past the
    // round); the shuffle keeps bytes 1-2 of each value in the low 8 bytes.
    const __m128i from_start = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i from_end = _mm_setr_epi8(5, 6, 8, 9, 11, 12, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const std::size_t rounds = sample_count / SHUFFLE_SAMPLES;
    for (std::size_t round = 0; round < rounds; ++round) {
        const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input));
        const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + 12));
        const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + 24));
        const __m128i in3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(input + 32));
        const __m128i out0 = _mm_unpacklo_epi64(_mm_shuffle_epi8(in0, from_start), _mm_shuffle_epi8(in1, from_start));
        const __m128i out1 = _mm_unpacklo_epi64(_mm_shuffle_epi8(in2, from_start), _mm_shuffle_epi8(in3, from_end));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(output), out0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(output + 16), out1);
        input += 3 * SHUFFLE_SAMPLES;
        output += 2 * SHUFFLE_SAMPLES;
    }
    return rounds * SHUFFLE_SAMPLES;
}

#endif

}  // namespace

void pack_24_to_16_portable(const unsigned char *__restrict input, unsigned char *__restrict output,
                            std::size_t sample_count) {
    for (std::size_t i = 0; i < sample_count; ++i) {
        output[2 * i] = input[3 * i + 1];
        output[2 * i + 1] = input[3 * i + 2];
    }
}

bool pack_path_available(int path) {
    switch (path) {
    case PACK_PATH_VBMI:
#ifdef WAV16_VBMI_PACK
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
#else
        return false;
#endif
    case PACK_PATH_SSSE3:
#ifdef WAV16_SSSE3_PACK
        return __builtin_cpu_supports("ssse3");
#else
        return false;
#endif
    case PACK_PATH_PORTABLE:
        return true;
    default:
        return false;
    }
}

void pack_24_to_16_using(int path, const unsigned char *__restrict input, unsigned char *__restrict output,
                         std::size_t sample_count) {
    std::size_t done = 0;
#ifdef WAV16_VBMI_PACK
    if (path == PACK_PATH_VBMI) {
        done = pack_with_permutes(input, output, sample_count);
        path = PACK_PATH_SSSE3;
    }
#endif
#ifdef WAV16_SSSE3_PACK
    if (path == PACK_PATH_SSSE3) {
        done += pack_with_shuffles(input + 3 * done, output + 2 * done, sample_count - done);
    }
#endif
    pack_24_to_16_portable(input + 3 * done, output + 2 * done, sample_count - done);
}

int fastest_pack_path() {
    if (pack_path_available(PACK_PATH_VBMI)) {
        return PACK_PATH_VBMI;
    }
    if (pack_path_available(PACK_PATH_SSSE3)) {
        return PACK_PATH_SSSE3;
    }
    return PACK_PATH_PORTABLE;
}

void pack_24_to_16(const unsigned char *__restrict input, unsigned char *__restrict output,
                   std::size_t sample_count) {
    // Asked on every call: the answer is a few bits the C runtime read from
    // the processor at start-up, and a cached one in a local static would
    // bring in the C++ runtime's thread-safe initialisation for nothing.
    pack_24_to_16_using(fastest_pack_path(), input, output, sample_count);
}
