// The converter's file operations on Windows, where `rename` does not replace
// an existing file, `long` offsets stop at 2 GiB, and a console program is
// interrupted through console control events rather than signals. Paths are
// UTF-8 in the program and meet the system only through the wide ("W")
// functions, in a form that works whatever their length
// (common/system_path_win32.h): a path that cannot be converted exactly fails
// the operation rather than naming another file.
#include "file_ops.h"

#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "../common/interrupt_gate_win32.h"
#include "../common/system_path_win32.h"
#include "../console/progress.h"
#include "temp_name.h"

namespace {

const unsigned TEMP_NAME_ATTEMPTS = 100;

// A file just written and closed is often opened for a moment by a virus
// scanner or the search indexer, which makes the rename over the output fail
// with a sharing or access error. Such a failure is tried again for about a
// second before it counts.
const ULONGLONG REPLACE_RETRY_MS = 1000;
const DWORD REPLACE_PAUSE_MS = 50;

// The temporary file to remove if the console ends the run, in the form
// DeleteFileW takes. The control handler runs on a thread of its own and can
// only reach it through static storage; both are read and written only inside
// the sections of common/interrupt_gate_win32.h.
wchar_t guarded_path[SYSTEM_PATH_UNITS];
bool guard_active = false;

// Ctrl+C, Ctrl+Break, the console window closed, the user logging off, the
// system shutting down. The file is still open on the main thread, but it was
// opened with FILE_SHARE_DELETE, so deleting it succeeds at once: the name is
// gone and the space is freed when the process ends and its handle closes.
// Once the section is entered, the main thread creates and prints nothing
// more. Returning FALSE hands the event on to the default handler, which ends
// the process as it would have without this one.
BOOL WINAPI remove_guarded_on_console_event(DWORD event) {
    (void)event;
    enter_interrupt_section();
    if (guard_active) {
        DeleteFileW(guarded_path);
        guard_active = false;
    }
    clear_progress_on_interrupt();
    leave_interrupt_section();
    return FALSE;
}

// Installed before the first temporary file can exist, and outside the
// section: the system may hold its own lock while it calls the handler.
void install_console_handler() {
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(remove_guarded_on_console_event, TRUE) != 0;
    }
}

// Creates the new file `path` for writing and guards it, in one step as far
// as the control handler can tell: it runs before the file exists or once it
// is guarded, never in between. Returns the file's handle, or
// INVALID_HANDLE_VALUE with the system's error in `error`.
HANDLE create_guarded_file(const char *path, DWORD *error) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    *error = ERROR_INVALID_NAME;
    enter_main_section();
    guard_active = false;
    if (to_system_path(path, guarded_path) == 0) {
        // CREATE_NEW never opens an existing file, nor one that a link points
        // at. Unlike _open, this can share the right to delete, which the
        // console handler above needs while the main thread still writes.
        handle = CreateFileW(guarded_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *error = GetLastError();
        } else {
            guard_active = true;
        }
    }
    leave_main_section();
    return handle;
}

// Whether a failed rename over `output` may succeed when tried again: the
// errors of a file someone else has open, unless the output is a folder or a
// read-only file, which refuse the rename for good.
bool worth_retrying(DWORD error, const wchar_t *output) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return true;
    }
    if (error != ERROR_ACCESS_DENIED) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(output);
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

std::FILE *open_input_file(const char *path) {
    // The kind of file is checked once it is open, through its handle
    // (regular_file_size): the attributes of a name do not tell a device or
    // a pipe (NUL, COM1, \\.\pipe\...) from a disk file reliably.
    wchar_t system_path[SYSTEM_PATH_UNITS];
    if (to_system_path(path, system_path) != 0) {
        return nullptr;
    }
    return _wfopen(system_path, L"rb");
}

int regular_file_size(std::FILE *file, std::uint64_t *size) {
    // Only a disk file: a console, a pipe or a device (CON, NUL, COM1,
    // \\.\pipe\...) is not a recording, and reading one could wait forever.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != FILE_TYPE_DISK) {
        return -1;
    }
    struct _stati64 info;
    if (_fstati64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG || info.st_size < 0) {
        return -1;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int seek_to(std::FILE *file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return -1;
    }
    // _fseeki64: fseek takes a long, only 32 bits on 64-bit Windows.
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0 ? 0 : -1;
}

std::FILE *create_temp_file(const char *output_path, char temp_path[TEMP_PATH_BUFFER_SIZE]) {
    install_console_handler();
    const unsigned long seed = static_cast<unsigned long>(GetCurrentProcessId());
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        make_temp_name(output_path, seed, attempt, temp_path);
        DWORD error = 0;
        HANDLE handle = create_guarded_file(temp_path, &error);
        if (handle == INVALID_HANDLE_VALUE) {
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            remove_file(temp_path);
            guard_temp_file(nullptr);
            return nullptr;
        }
        std::FILE *file = _fdopen(fd, "wb");
        if (file == nullptr) {
            _close(fd);
            remove_file(temp_path);
            guard_temp_file(nullptr);
        }
        return file;
    }
    return nullptr;
}

// Neither is done on Windows: they answer costs measured on Linux (see
// file_ops.h), and the writes and page faults there were not measured apart.
int reserve_file_space(std::FILE *file, std::uint64_t size) {
    (void)file;
    (void)size;
    return -1;
}

void prefault_buffer(void *buffer, std::size_t size) {
    (void)buffer;
    (void)size;
}

void release_buffer(void *buffer, std::size_t size) {
    (void)buffer;
    (void)size;
}

int replace_file(const char *temp_path, const char *output_path) {
    wchar_t system_temp[SYSTEM_PATH_UNITS];
    wchar_t system_output[SYSTEM_PATH_UNITS];
    if (to_system_path(temp_path, system_temp) != 0 || to_system_path(output_path, system_output) != 0) {
        return -1;
    }
    // rename refuses an existing target on Windows; this replaces it in one
    // step, or leaves both files as they were, and returns only once the move
    // is on the disk. Inside the section: once the
    // run is interrupted, no output appears.
    const ULONGLONG give_up = GetTickCount64() + REPLACE_RETRY_MS;
    for (;;) {
        enter_main_section();
        const BOOL moved = MoveFileExW(system_temp, system_output, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        const DWORD error = moved ? ERROR_SUCCESS : GetLastError();
        leave_main_section();
        if (moved) {
            return 0;
        }
        if (!worth_retrying(error, system_output) || GetTickCount64() >= give_up) {
            return -1;
        }
        Sleep(REPLACE_PAUSE_MS);
    }
}

int remove_file(const char *path) {
    wchar_t system_path[SYSTEM_PATH_UNITS];
    if (to_system_path(path, system_path) != 0) {
        return -1;
    }
    return DeleteFileW(system_path) != 0 ? 0 : -1;
}

// Limits: a process killed outright (Task Manager's End task, TerminateProcess)
// runs no handler, so its temporary file stays, named "<output>~xyz" beside
// the output and never ending in ".wav". A console closed while the handler
// runs gives it about five seconds, far more than one DeleteFileW needs.
void guard_temp_file(const char *temp_path) {
    if (temp_path != nullptr) {
        install_console_handler();
    }
    enter_main_section();
    guard_active = false;
    // A name guarded here was converted once already, to create the file: it
    // converts.
    if (temp_path != nullptr && to_system_path(temp_path, guarded_path) == 0) {
        guard_active = true;
    }
    leave_main_section();
}

namespace {

// The last component of a path, after its last separator.
const wchar_t *last_component(const wchar_t *path) {
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') {
            name = p + 1;
        }
    }
    return name;
}

// Whether the file open as `target`, found to be the input, is held by the
// name `wide_output` itself rather than reached through a link there. Windows
// opens the link itself (FILE_FLAG_OPEN_REPARSE_POINT), which is never the
// input; Wine follows a host's symbolic link all the same, but names the
// file it reached by its own name. When that cannot be told, the file is
// taken to be held by the name: nothing is written.
bool held_by_name(HANDLE target, const wchar_t *wide_output) {
    wchar_t final_path[1024];
    const DWORD length = GetFinalPathNameByHandleW(target, final_path, sizeof final_path / sizeof final_path[0], 0);
    if (length == 0 || length >= sizeof final_path / sizeof final_path[0]) {
        return true;
    }
    return CompareStringOrdinal(last_component(final_path), -1, last_component(wide_output), -1, TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

int check_output_target(const char *output_path, std::FILE *input, unsigned *mode) {
    // Windows keeps no permission bits to carry over, only attributes.
    *mode = NO_FILE_MODE;
    wchar_t wide_output[SYSTEM_PATH_UNITS];
    if (to_system_path(output_path, wide_output) != 0) {
        return 0;
    }
    // The attributes of what the name itself holds: for a symbolic link, the
    // link's own, not its target's (the rename replaces the link). A folder
    // there, a folder's symbolic link or junction included (each carries the
    // folder attribute), is one MoveFileExW never replaces (access denied,
    // whatever its other attributes): it is refused here, before the
    // temporary file exists, rather than after the whole output has been
    // written into it. Wine shows a host's symbolic link to a folder as the
    // folder, and its rename fails there too.
    const DWORD attributes = GetFileAttributesW(wide_output);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return -1;
    }
    // MoveFileExW replaces a link at the output's name, not what it points
    // at: only the very file the name holds can be the input.
    HANDLE target = CreateFileW(wide_output, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION target_info;
    BY_HANDLE_FILE_INFORMATION input_info;
    const bool same = GetFileInformationByHandle(target, &target_info) != 0 &&
                      GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input))),
                                                 &input_info) != 0 &&
                      target_info.dwVolumeSerialNumber == input_info.dwVolumeSerialNumber &&
                      target_info.nFileIndexHigh == input_info.nFileIndexHigh &&
                      target_info.nFileIndexLow == input_info.nFileIndexLow && held_by_name(target, wide_output);
    CloseHandle(target);
    return same ? -1 : 0;
}

int set_file_mode(std::FILE *file, unsigned mode) {
    (void)file;
    (void)mode;
    return 0;
}

// Windows has no call to start writing part of a file back without waiting
// for it; the flush at the end writes everything.
void start_write_back(std::FILE *file, std::uint64_t offset, std::uint64_t length) {
    (void)file;
    (void)offset;
    (void)length;
}

int flush_file_data(std::FILE *file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)))) != 0 ? 0 : -1;
}

// Windows has no folder to flush apart from the rename: replace_file asks
// MoveFileExW to return only once the move is on the disk
// (MOVEFILE_WRITE_THROUGH).
int flush_folder_of(const char *path) {
    (void)path;
    return 0;
}
