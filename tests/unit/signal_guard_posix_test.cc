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
// handles one signal itself and ignores others, among them a real-time one;
// the rest are left at their default.
const int DISPOSITIONS_SET = set_disposition(SIGUSR2, host_handler) | set_disposition(SIGPROF, SIG_IGN) |
                             set_disposition(SIGRTMIN + 1, SIG_IGN) | set_disposition(SIGVTALRM, SIG_DFL) |
                             set_disposition(SIGIO, SIG_DFL) | set_disposition(SIGRTMAX, SIG_DFL);

void (*disposition(int signal_number))(int) {
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
}

// The signals of a fault in the process itself, as they were before any
// conversion: at their default, or a sanitizer's.
const int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
struct fault_dispositions {
    void (*handlers[sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]])(int);
};

fault_dispositions record_fault_dispositions() {
    fault_dispositions recorded = {};
    for (std::size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i) {
        recorded.handlers[i] = disposition(FAULT_SIGNALS[i]);
    }
    return recorded;
}

const fault_dispositions FAULT_DISPOSITIONS_BEFORE = record_fault_dispositions();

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
    EXPECT_EQ(SIG_IGN, disposition(SIGRTMIN + 1));
    // Every one left at its default is taken over, the real-time ones
    // whatever range the C library gives them.
    int taken_over[] = {SIGVTALRM, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 2, (SIGRTMIN + SIGRTMAX) / 2,
                        SIGRTMAX};
    for (int signal_number : taken_over) {
        SCOPED_TRACE(signal_number);
        EXPECT_NE(SIG_DFL, disposition(signal_number));
        EXPECT_NE(SIG_IGN, disposition(signal_number));
    }
    // Those of a fault are never taken over.
    const fault_dispositions after = record_fault_dispositions();
    for (std::size_t i = 0; i < sizeof FAULT_SIGNALS / sizeof FAULT_SIGNALS[0]; ++i) {
        SCOPED_TRACE(FAULT_SIGNALS[i]);
        EXPECT_EQ(FAULT_DISPOSITIONS_BEFORE.handlers[i], after.handlers[i]);
    }
}

}  // namespace
