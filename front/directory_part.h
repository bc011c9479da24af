// Cutting a path down to its folder, the way the dialog's initial folder is
// derived from the executable's path.
#pragma once

// Looks at the bytes of `path` from the last one backwards for a backslash or
// a forward slash, and ends the string at the first one found; with none, the
// result is the empty string. The scan is byte by byte: a trailing byte of a
// double-byte character with the value of a backslash counts as a separator.
void keep_directory_part(char *path);
