#include "sample_pack.h"

// On x86 processors with SSSE3 (every x86-64 processor since about 2008) one
// byte shuffle instruction packs four sample values at once; the build only
// assumes the x86-64 baseline (SSE2), so the shuffle path is compiled for
// SSSE3 alone and chosen when the processor running the tool has it. Other
// compilers and processors use the portable loop. Both give the same bytes.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define WAV16_SSSE3_PACK 1
#include <immintrin.h>
#endif

namespace {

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

void pack_24_to_16(const unsigned char *__restrict input, unsigned char *__restrict output,
                   std::size_t sample_count) {
    std::size_t done = 0;
#ifdef WAV16_SSSE3_PACK
    if (__builtin_cpu_supports("ssse3")) {
        done = pack_with_shuffles(input, output, sample_count);
    }
#endif
    pack_24_to_16_portable(input + 3 * done, output + 2 * done, sample_count - done);
}
