// The few file operations the converter needs beyond standard C streams,
// implemented per platform (file_ops_posix.cpp, file_ops_win32.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

#include "../common/path_buffer.h"

// Room for a temporary name built from an output path.
const std::size_t TEMP_PATH_BUFFER_SIZE = PATH_BUFFER_SIZE + 8;

// Opens the input file `path` for binary reading. Only a regular file (a disk
// file on Windows) is read, and the open never waits. On Linux a FIFO, a
// device, a socket or a folder is refused without being opened at all (the
// name is looked at first, following links as the open would, and the open
// file checked again); on Windows the open file is checked (see
// regular_file_size) before anything is read from it. Returns nullptr on
// failure, a path that cannot name a file exactly on this platform included.
std::FILE *open_input_file(const char *path);

// The length in bytes of the open file. Returns 0 on success; nonzero when
// the stream is not a regular file (a folder, a device) or its size is unknown.
int regular_file_size(std::FILE *file, std::uint64_t *size);

// Moves the read position to `offset` from the start. Returns 0 on success.
int seek_to(std::FILE *file, std::uint64_t offset);

// Creates a new, empty file in the folder of `output_path` under a name no
// other file has, opened for binary writing; its name goes to `temp_path`.
// Never opens an existing file. The new file is guarded (see
// guard_temp_file) from the moment it exists. Returns nullptr on failure.
std::FILE *create_temp_file(const char *output_path, char temp_path[TEMP_PATH_BUFFER_SIZE]);

// Puts the finished file `temp_path` in the place of `output_path`, replacing
// whatever file is there. Returns 0 on success.
int replace_file(const char *temp_path, const char *output_path);

// Removes a file. Returns 0 on success.
int remove_file(const char *path);

// Permission bits of an existing output that a new output takes over; none
// when nothing is to be taken over.
const unsigned NO_FILE_MODE = ~0u;

// Looks at what the name `output_path` itself holds (a symbolic link there is
// not followed: replace_file replaces the link) before anything is written
// for the open `input`. Returns nonzero when it must not be replaced: a
// regular file there is read-only, a folder is there (which replace_file
// could never replace, so nothing is written only to be thrown away), or it
// is the input itself (the same file under a second name, through a hard
// link, or the input being a symbolic link to it), so that writing the
// output would destroy the input. Otherwise
// returns 0, with the permission bits the new output is to take in `*mode`:
// those of the regular file there, NO_FILE_MODE when the name holds none (a
// symbolic link, whatever it points to, gives way to a file with the mode
// any new file gets). A name that cannot be looked at is left to the writing
// itself to judge.
int check_output_target(const char *output_path, std::FILE *input, unsigned *mode);

// Gives the file being written the permission bits `mode` (from
// check_output_target; NO_FILE_MODE changes nothing). Returns 0 on success,
// and also where the file system cannot store modes but the file's own mode
// grants nothing `mode` does not.
int set_file_mode(std::FILE *file, unsigned mode);

// Starts writing `length` bytes of the file from `offset` to the disk, without
// waiting for them, so that the flush at the end waits only for what came
// after. Only a hint: where the platform cannot, nothing changes.
void start_write_back(std::FILE *file, std::uint64_t offset, std::uint64_t length);

// Waits until everything written to the file (written out of the stream's
// buffer already) is on the disk. Returns 0 on success; a failure means the
// data may not survive a crash, and counts as a failed write.
int flush_file_data(std::FILE *file);

// Waits until the folder of `path` holds its new entry on the disk (after a
// rename into it), where the platform keeps the two apart (Linux). Returns 0
// on success.
int flush_folder_of(const char *path);

// While a temporary file exists, an interrupted run (Ctrl+C, a closed
// terminal; on Linux any signal that ends a process by default and can be
// caught, unless the caller ignores it) removes it before the process ends.
// create_temp_file guards the file it makes; pass nullptr once it is gone or
// renamed.
void guard_temp_file(const char *temp_path);

// Asks the file system to set aside `size` bytes for the file being written,
// in one step, without changing its length. Writing into space set aside
// costs Linux's ext4 less than growing the file write by write. Returns 0 when
// done; nonzero where the platform or file system cannot, which changes
// nothing else: the writes still find out whether there is room.
int reserve_file_space(std::FILE *file, std::uint64_t size);

// Gives the pages of a static buffer (`size` bytes from `buffer`, which
// starts at a page boundary) their memory now, in one step, rather than one
// page fault at a time when the buffer is first written, which costs far more
// on a virtual machine. Only a hint: where it cannot, nothing changes.
void prefault_buffer(void *buffer, std::size_t size);

// Gives the pages of a static buffer (`size` bytes from `buffer`, which
// starts at a page boundary) back to the system: its contents are lost, and
// read as zeros when next touched. Only a hint: where it cannot, nothing
// changes but the contents, which the caller no longer counts on.
void release_buffer(void *buffer, std::size_t size);
