// On Windows an interrupted run (Ctrl+C, Ctrl+Break, the console window
// closed) is handled by the console control handler on a thread of its own,
// beside the main one, which goes on running until the process ends. One lock
// keeps them apart: the main thread holds it while it does anything that
// leaves a trace (creating the temporary file and guarding it, renaming it,
// printing), and the handler holds it while it cleans up. Once the handler
// has taken it, the main thread does nothing more that shows: it waits for
// the process to end.
#pragma once

// The main thread, before creating, renaming or printing anything. Returns
// holding the lock; once the run has been interrupted, never returns.
void enter_main_section();

// The main thread, when done: lets the handler in again.
void leave_main_section();

// The control handler, before it cleans up: waits until the main thread is
// out of its section, then marks the run as interrupted, for good. Returns
// holding the lock.
void enter_interrupt_section();

// The control handler, its clean-up done.
void leave_interrupt_section();
