// Reading a path typed at the prompt, in the forms terminals type when a file
// is dropped onto them: plain, quoted, with backslash escapes, as a file://
// URI, or starting with ~/ for the home folder.
#pragma once

#include <cstddef>

// Cuts the blanks around the answer in `line`, in place, and returns where the
// answer starts within `line`. A blank kept by a backslash (`name\ `) stays.
char *trim_answer(char *line);

// Writes the path that the trimmed `answer` names into `path`, a buffer of
// `size` bytes, with `home` (null when unknown) standing for an unquoted ~
// alone or at the start of a leading ~/.
// Returns 1 when the path fits, 0 when it does not (`path` is then empty).
int typed_path(const char *answer, const char *home, char *path, std::size_t size);
