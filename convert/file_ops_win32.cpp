// The converter's file operations on Windows, where `rename` does not replace
// an existing file, `long` offsets stop at 2 GiB, and a console program is
// interrupted through console control events rather than signals. Paths are
// UTF-8 in the program and meet the system only through the wide ("W")
// functions: a path that cannot be converted exactly fails the operation
// rather than naming another file.
#include "file_ops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include "../common/utf16_win32.h"
#include "../console/progress.h"
#include "temp_name.h"

namespace {

const unsigned TEMP_NAME_ATTEMPTS = 100;

// The temporary file to remove if the console ends the run. The control
// handler runs on a thread of its own and can only reach it through static
// storage. Kept in UTF-16, ready for DeleteFileW: a UTF-16 path has no more
// units than its UTF-8 form has bytes.
wchar_t guarded_path[TEMP_PATH_BUFFER_SIZE];
volatile LONG guard_active = 0;

// Ctrl+C, Ctrl+Break, the console window closed, the user logging off, the
// system shutting down. The file is still open on the main thread, but it was
// opened with FILE_SHARE_DELETE, so deleting it succeeds at once: the name is
// gone and the space is freed when the process ends and its handle closes.
// Returning FALSE hands the event on to the default handler, which ends the
// process as it would have without this one.
BOOL WINAPI remove_guarded_on_console_event(DWORD event) {
    (void)event;
    if (InterlockedCompareExchange(&guard_active, 0, 0) != 0) {
        DeleteFileW(guarded_path);
    }
    clear_progress_on_interrupt();
    return FALSE;
}

// Opens a new file for binary writing, failing when the name exists. Returns
// -1 with errno EEXIST when the name is taken.
int create_new_file(const char *path) {
    wchar_t wide_path[TEMP_PATH_BUFFER_SIZE];
    if (utf8_to_utf16(path, wide_path, TEMP_PATH_BUFFER_SIZE) != 0) {
        errno = EINVAL;
        return -1;
    }
    // CREATE_NEW never opens an existing file, nor one that a link points
    // at. Unlike _open, this can share the right to delete, which the
    // console handler above needs while the main thread still writes.
    HANDLE handle = CreateFileW(wide_path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? EEXIST : EACCES;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(wide_path);
        errno = EMFILE;
    }
    return fd;
}

}  // namespace

std::FILE *open_input_file(const char *path) {
    wchar_t wide_path[PATH_BUFFER_SIZE];
    if (utf8_to_utf16(path, wide_path, PATH_BUFFER_SIZE) != 0) {
        return nullptr;
    }
    return _wfopen(wide_path, L"rb");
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
    const unsigned long seed = static_cast<unsigned long>(GetCurrentProcessId());
    for (unsigned attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        make_temp_name(output_path, seed, attempt, temp_path);
        const int fd = create_new_file(temp_path);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return nullptr;
        }
        guard_temp_file(temp_path);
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

int replace_file(const char *temp_path, const char *output_path) {
    // rename refuses an existing target on Windows; this replaces it in one
    // step, or leaves both files as they were.
    wchar_t wide_temp[TEMP_PATH_BUFFER_SIZE];
    wchar_t wide_output[PATH_BUFFER_SIZE];
    if (utf8_to_utf16(temp_path, wide_temp, TEMP_PATH_BUFFER_SIZE) != 0 ||
        utf8_to_utf16(output_path, wide_output, PATH_BUFFER_SIZE) != 0) {
        return -1;
    }
    return MoveFileExW(wide_temp, wide_output, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ? 0 : -1;
}

int remove_file(const char *path) {
    wchar_t wide_path[TEMP_PATH_BUFFER_SIZE];
    if (utf8_to_utf16(path, wide_path, TEMP_PATH_BUFFER_SIZE) != 0) {
        return -1;
    }
    return DeleteFileW(wide_path) != 0 ? 0 : -1;
}

// Limits: a process killed outright (Task Manager's End task, TerminateProcess)
// runs no handler, so its temporary file stays, named "<output>~xyz" beside
// the output and never ending in ".wav". A console closed while the handler
// runs gives it about five seconds, far more than one DeleteFileW needs.
void guard_temp_file(const char *temp_path) {
    static bool handler_installed = false;
    InterlockedExchange(&guard_active, 0);
    if (temp_path == nullptr) {
        return;
    }
    // The name was converted once already, to create the file: it converts.
    if (utf8_to_utf16(temp_path, guarded_path, TEMP_PATH_BUFFER_SIZE) != 0) {
        return;
    }
    InterlockedExchange(&guard_active, 1);
    if (!handler_installed) {
        handler_installed = SetConsoleCtrlHandler(remove_guarded_on_console_event, TRUE) != 0;
    }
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
    wchar_t wide_output[PATH_BUFFER_SIZE];
    if (utf8_to_utf16(output_path, wide_output, PATH_BUFFER_SIZE) != 0) {
        return 0;
    }
    const DWORD attributes = GetFileAttributesW(wide_output);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return 0;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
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
