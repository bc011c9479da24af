// The form in which a path meets the Windows file functions. Without
// long-path support (a setting of the system and of the program's manifest,
// off by default) they refuse a path of MAX_PATH units or more, and a
// relative name counts with the current folder in front of it: a name well
// within the tool's limit fails from a deep enough folder. The `\\?\` form of
// a full path has no such limit, so a long path is handed over in that form,
// as the standard libraries of Rust and .NET do at the same edge.
#pragma once

#include <cstddef>

// Room for any path the system takes: 32767 units and the NUL.
const std::size_t SYSTEM_PATH_UNITS = 32768;

// Converts the UTF-8 `path` into `system_path` (SYSTEM_PATH_UNITS units),
// ready for the wide ("W") file functions:
// - a path already in the `\\?\` or `\??\` form, and an absolute path
//   (`C:\...`, `\\server\share\...`) shorter than MAX_PATH, as it is;
// - any other path as its full path (GetFullPathNameW: from the current
//   folder, `.` and `..` resolved, `/` turned into `\`), which, when it is
//   MAX_PATH units or longer, takes the `\\?\` prefix (`C:\x` becomes
//   `\\?\C:\x`, `\\server\share\x` becomes `\\?\UNC\server\share\x`,
//   `\\.\x` becomes `\\?\x`).
// Returns 0 on success; -1 when `path` is not UTF-8 (never a best fit: a
// path names its own file or none), when the system cannot make it a full
// path, or when the result does not fit.
int to_system_path(const char *path, wchar_t system_path[SYSTEM_PATH_UNITS]);
