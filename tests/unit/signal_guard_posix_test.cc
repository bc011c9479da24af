// Which signals the converter takes over while it writes a temporary file:
// only those whose default would end the process. The dispositions are set
// before any test runs, since the converter looks at them once, at its
// first temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "convert/wav_convert.h"
#include "test_files.h"

namespace {

extern "C" void host_handler(int) {}

int set_disposition(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(signal_number, &action, nullptr);
}

// A program around the converter (a test runner's time-out timer, say)
// handles one signal itself and ignores another; a third is left at its
// default.
const int DISPOSITIONS_SET = set_disposition(SIGUSR2, host_handler) | set_disposition(SIGPROF, SIG_IGN) |
                             set_disposition(SIGVTALRM, SIG_DFL);

void (*disposition(int signal_number))(int) {
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

TEST(SignalGuard, TakesOverOnlySignalsLeftAtTheirDefault) {
    ASSERT_EQ(0, DISPOSITIONS_SET);
    const std::string folder = make_scratch();
    ASSERT_FALSE(folder.empty());
    write_file(folder + "/in.wav", canonical_wav(1, 8000, 24, bytes(30, 0x11)));
    ::testing::internal::CaptureStdout();
    convert_to_16bit((folder + "/in.wav").c_str(), (folder + "/in_16.wav").c_str());
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(exists(folder + "/in_16.wav"));
    remove_scratch(folder);

    EXPECT_EQ(&host_handler, disposition(SIGUSR2));
    EXPECT_EQ(SIG_IGN, disposition(SIGPROF));
    EXPECT_NE(SIG_DFL, disposition(SIGVTALRM));
    EXPECT_NE(SIG_IGN, disposition(SIGVTALRM));
}

}  // namespace
