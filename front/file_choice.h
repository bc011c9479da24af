// Choosing one input file interactively, when none was named. The only place
// that talks to the platform's file dialog and module functions
// (file_choice_posix.cpp, file_choice_win32.cpp).
#pragma once

// Lets the user choose one file. Returns nonzero when a file was chosen: its
// path (NUL-terminated, fitting the buffer) then stands in `name_buffer`, a
// path buffer. Returns 0 when nothing usable was chosen, having said why if
// there is anything to say; `name_buffer` is then not to be used.
int choose_input_file(char *name_buffer);

// Fills `buffer`, a path buffer, with the folder of the running executable;
// empty when it cannot be told.
void executable_directory(char *buffer);
