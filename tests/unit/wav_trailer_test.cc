// The search of the file's end on its own: the scratch memory it is given.
// Its answers on real files are tested through the header reader, in
// wav_convert_test.cc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/wav_trailer.h"
#include "test_files.h"

namespace {

// A byte the search would overwrite in memory it used.
const unsigned char GUARD = 0xA5;
// Memory past what the caller says it gives, which must stay untouched too.
const std::size_t SLACK = 64;

// Memory of either kind one byte short of the size stated in wav_trailer.h
// is refused before the file is read or the memory touched; the stated
// sizes and more find the tag after five frames of samples.
TEST(AppendedChunks, ScratchMemorySizes) {
    const std::string folder = make_scratch();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/stream.wav";
    const bytes samples(30, 0x01);
    write_file(path, samples + chunk("LIST", text("INFO")));

    const struct {
        const char *name;
        std::size_t block_size;
        std::size_t chain_bits_size;
        int status;
    } cases[] = {
        {"the sizes stated", WAV_TRAILER_BLOCK_MIN, WAV_TRAILER_CHAIN_BITS_SIZE, WAV_TRAILER_OK},
        {"more than stated", WAV_TRAILER_BLOCK_MIN + SLACK, WAV_TRAILER_CHAIN_BITS_SIZE + SLACK, WAV_TRAILER_OK},
        {"block one byte short", WAV_TRAILER_BLOCK_MIN - 1, WAV_TRAILER_CHAIN_BITS_SIZE,
         WAV_TRAILER_SCRATCH_TOO_SMALL},
        {"chain bits one byte short", WAV_TRAILER_BLOCK_MIN, WAV_TRAILER_CHAIN_BITS_SIZE - 1,
         WAV_TRAILER_SCRATCH_TOO_SMALL},
        {"both empty", 0, 0, WAV_TRAILER_SCRATCH_TOO_SMALL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> block(c.block_size + SLACK, GUARD);
        std::vector<unsigned char> chain_bits(c.chain_bits_size + SLACK, GUARD);
        const wav_scratch scratch = {block.data(), c.block_size, chain_bits.data(), c.chain_bits_size};
        std::FILE *file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, file);
        const std::uint64_t file_size = samples.size() + 12;
        std::uint64_t sample_bytes = 12345;
        EXPECT_EQ(c.status, find_appended_chunks(file, file_size, 0, 6, &scratch, &sample_bytes));
        const long stream_at = std::ftell(file);
        std::fclose(file);
        if (c.status == WAV_TRAILER_OK) {
            EXPECT_EQ(samples.size(), sample_bytes);
        } else {
            // Nothing read, nothing answered, no memory touched.
            EXPECT_EQ(0, stream_at);
            EXPECT_EQ(12345u, sample_bytes);
            EXPECT_EQ(std::vector<unsigned char>(block.size(), GUARD), block);
            EXPECT_EQ(std::vector<unsigned char>(chain_bits.size(), GUARD), chain_bits);
        }
    }
    remove_scratch(folder);
}

}  // namespace
