// Handling one input of the batch.
#pragma once

// Handles one input: `name` as given on the command line, or, when it is null
// or empty, a file chosen interactively. Checks the extension, derives the
// output name and converts. Returns 1 when no file was chosen, 0 otherwise.
int process_input(const char *name);
