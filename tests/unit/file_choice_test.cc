// The folder the file choice starts in: that of the running program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/path_buffer.h"
#include "front/file_choice.h"
#include "test_files.h"

namespace {

TEST(ExecutableDirectory, IsTheFolderHoldingTheRunningProgram) {
    char folder[PATH_BUFFER_SIZE];
    executable_directory(folder);
    ASSERT_STRNE("", folder);
    const std::vector<std::string> names = list_folder(folder);
    const bool found = std::find(names.begin(), names.end(), "wav16_tests") != names.end() ||
                       std::find(names.begin(), names.end(), "wav16_tests.exe") != names.end();
    EXPECT_TRUE(found) << folder;
}

}  // namespace
