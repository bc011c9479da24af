// release_buffer gives a static buffer's pages back to the system: none of
// them stays resident, and what was written there reads as zeros after.
#include <gtest/gtest.h>

#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>

#include "convert/file_ops.h"

namespace {

const std::size_t PAGE = 4096;
const std::size_t PAGES = 16;
alignas(PAGE) unsigned char buffer[PAGES * PAGE];

// How many of the buffer's pages are resident now.
std::size_t resident_pages() {
    unsigned char vector[PAGES] = {};
    if (mincore(buffer, sizeof buffer, vector) != 0) {
        return PAGES + 1;
    }
    std::size_t count = 0;
    for (unsigned char page : vector) {
        count += page & 1u;
    }
    return count;
}

}  // namespace

TEST(ReleaseBuffer, PagesGoBackAndReadAsZeros) {
    ASSERT_EQ(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PAGE);
    for (std::size_t i = 0; i < sizeof buffer; ++i) {
        buffer[i] = static_cast<unsigned char>(0xA5 ^ i);
    }
    EXPECT_EQ(resident_pages(), PAGES);
    release_buffer(buffer, sizeof buffer);
    EXPECT_EQ(resident_pages(), 0u);
    std::size_t nonzero = 0;
    for (unsigned char byte : buffer) {
        nonzero += byte != 0;
    }
    EXPECT_EQ(nonzero, 0u);
}
