// Speed of pack_24_to_16 alone, on one core, in bytes of 24-bit input per
// second. The input and output stay in the same static buffers, as they do in
// the converter, so this measures the loop over cache-resident blocks.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "convert/sample_pack.h"

namespace {

const std::size_t MAX_SAMPLES = 1024 * 1024;
unsigned char input_samples[MAX_SAMPLES * 3];
unsigned char output_samples[MAX_SAMPLES * 2];

void fill_input() {
    // Any pattern will do: the loop does not branch on the values.
    unsigned state = 12345;
    for (std::size_t i = 0; i < sizeof input_samples; ++i) {
        state = state * 1103515245u + 12345u;
        input_samples[i] = static_cast<unsigned char>(state >> 16);
    }
}

using pack_function = void (*)(const unsigned char *, unsigned char *, std::size_t);

void run_pack(benchmark::State &state, pack_function pack, std::size_t samples) {
    for (auto _ : state) {
        pack(input_samples, output_samples, samples);
        benchmark::DoNotOptimize(output_samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samples * 3));
}

// The block the converter streams through: the figure bench/compare.sh judges.
void bm_pack_converter_block(benchmark::State &state) { run_pack(state, pack_24_to_16, BLOCK_SAMPLES); }

// The plain byte loop that other processors and compilers get, on the same
// block: what the faster path gains.
void bm_pack_portable_converter_block(benchmark::State &state) {
    run_pack(state, pack_24_to_16_portable, BLOCK_SAMPLES);
}

// Each x86 path on its own on the same block, where the processor has it.
void run_path(benchmark::State &state, int path) {
    if (!pack_path_available(path)) {
        state.SkipWithError("this path is not available here");
        return;
    }
    for (auto _ : state) {
        pack_24_to_16_using(path, input_samples, output_samples, BLOCK_SAMPLES);
        benchmark::DoNotOptimize(output_samples);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(BLOCK_SAMPLES * 3));
}

void bm_pack_vbmi_converter_block(benchmark::State &state) { run_path(state, PACK_PATH_VBMI); }
void bm_pack_ssse3_converter_block(benchmark::State &state) { run_path(state, PACK_PATH_SSSE3); }

// Other lengths, for comparison: 4096 samples stay in the first-level cache,
// the largest reaches past the second level.
void bm_pack_24_to_16(benchmark::State &state) {
    run_pack(state, pack_24_to_16, static_cast<std::size_t>(state.range(0)));
}

}  // namespace

BENCHMARK(bm_pack_converter_block);
BENCHMARK(bm_pack_portable_converter_block);
BENCHMARK(bm_pack_vbmi_converter_block);
BENCHMARK(bm_pack_ssse3_converter_block);
BENCHMARK(bm_pack_24_to_16)->Arg(4096)->Arg(MAX_SAMPLES);

int main(int argc, char **argv) {
    fill_input();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
