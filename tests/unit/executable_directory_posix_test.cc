// The folder of the running program when its path nears the 256-byte path
// buffer: a path that may have been cut gives no folder, never the folder of
// the cut path. The probe (executable_directory_probe_posix.cc) is copied to
// paths of each length and run there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_files.h"

namespace {

// What the program at `path` prints, or "failed to run".
std::string run_probe(const std::string &path) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return "failed to run";
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl(path.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string printed;
    char block[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], block, sizeof block)) > 0) {
        printed.append(block, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "failed to run";
    }
    return printed;
}

TEST(ExecutableDirectory, LongPathsOfTheRunningProgram) {
    bytes probe;
    ASSERT_TRUE(read_file(EXECUTABLE_DIRECTORY_PROBE, &probe));
    const std::string scratch = make_scratch();
    ASSERT_NE("", scratch);
    // The path the kernel reports is the resolved one.
    char *resolved = realpath(scratch.c_str(), nullptr);
    ASSERT_NE(nullptr, resolved);
    const std::string base = resolved;
    std::free(resolved);

    // (length of the program's path, whether its folder is found)
    const struct {
        std::size_t length;
        bool found;
    } cases[] = {
        {254, true},   // the longest path the 255 bytes read can hold whole
        {255, false},  // fills those 255 bytes: it may have been cut
        {300, false},
    };
    for (const auto &c : cases) {
        // base/<c.length>/ddd.../p, in folders of at most 200 bytes.
        std::string folder = base + "/" + std::to_string(c.length);
        ASSERT_EQ(0, make_folder(folder));
        const std::size_t name_length = 2;  // "/p"
        ASSERT_LT(folder.size() + 2 + name_length, c.length) << "TMPDIR is too long a path for this test";
        while (folder.size() + name_length < c.length) {
            const std::size_t room = c.length - name_length - folder.size() - 1;
            folder += "/" + std::string(room < 200 ? room : 200, 'd');
            ASSERT_EQ(0, make_folder(folder));
        }
        const std::string path = folder + "/p";
        ASSERT_EQ(c.length, path.size());
        write_file(path, probe);
        ASSERT_EQ(0, chmod(path.c_str(), 0755));
        EXPECT_EQ((c.found ? folder : std::string()) + "\n", run_probe(path)) << c.length;
    }
    remove_scratch(scratch);
}

}  // namespace
