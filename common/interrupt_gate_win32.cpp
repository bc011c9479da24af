#include "interrupt_gate_win32.h"

#include <windows.h>

namespace {

// An SRW lock needs no set-up, so it is ready before anything runs; it is not
// recursive, which is why no section ever enters another.
SRWLOCK section_lock = SRWLOCK_INIT;
// Written and read only with the lock held.
bool interrupted = false;

}  // namespace

void enter_main_section() {
    AcquireSRWLockExclusive(&section_lock);
    if (!interrupted) {
        return;
    }
    ReleaseSRWLockExclusive(&section_lock);
    // The handler has cleaned up and the process is ending (the default
    // handler after it calls ExitProcess, which ends this thread too):
    // anything done now would outlive the clean-up.
    for (;;) {
        Sleep(INFINITE);
    }
}

void leave_main_section() {
    ReleaseSRWLockExclusive(&section_lock);
}

void enter_interrupt_section() {
    AcquireSRWLockExclusive(&section_lock);
    interrupted = true;
}

void leave_interrupt_section() {
    ReleaseSRWLockExclusive(&section_lock);
}
