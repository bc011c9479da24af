// Cutting a path down to its folder, the way the dialog's initial folder is
// derived from the executable's path.
#pragma once

// Tells whether `byte` starts a double-byte character in the code page of the
// path being scanned.
typedef int (*lead_byte_test)(unsigned char byte);

// Ends `path` at its last backslash or forward slash, leaving the folder that
// holds the named file; with no separator, the result is the empty string.
// The second byte of a double-byte character is never taken for a separator:
// in code page 932 it can have the value of a backslash (ソ is 0x83 0x5C),
// and cutting there would name a folder that does not exist. Pass the code
// page's `is_lead_byte`, or nullptr where no character has such bytes
// (UTF-8 and single-byte code pages).
void keep_directory_part(char *path, lead_byte_test is_lead_byte);
