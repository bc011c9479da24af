// Cutting a path down to its folder, the way the dialog's initial folder is
// derived from the executable's path.
#pragma once

// Ends `path` at its last backslash or forward slash, leaving the folder that
// holds the named file; with no separator, the result is the empty string.
// `path` is UTF-8 (Windows) or the bytes Linux gave, UTF-8 or a single-byte
// code page: in all of these, no byte of a multibyte character has the value
// of a separator, so every separator byte is a separator.
void keep_directory_part(char *path);
