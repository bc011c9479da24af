// The progress line's bytes: a carriage return and the percentage as a
// person writes it, never padded, never cut.
#include "console/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProgressLine, PercentageInDecimalWithoutLeadingZeros) {
    const struct {
        unsigned percent;
        const char *line;
    } cases[] = {
        {0, "\r0%"}, {5, "\r5%"}, {9, "\r9%"}, {10, "\r10%"}, {15, "\r15%"},
        {42, "\r42%"}, {99, "\r99%"}, {100, "\r100%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.percent);
        char line[PROGRESS_LINE_SIZE];
        format_progress_line(c.percent, line);
        EXPECT_EQ(std::string(line), c.line);
    }
}

}  // namespace
