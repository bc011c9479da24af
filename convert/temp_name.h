// Names for the temporary file that becomes the output once complete.
#pragma once

#include "file_ops.h"

// Builds the `attempt`-th candidate name for the temporary file of
// `output_path`, mixing in `seed` so that two runs pick different names.
// The name lies in the output's folder and is no longer than the output path
// whenever that ends in ".wav": its final ".wav" becomes "~" and three
// letters or digits, so a name that fits the folder still fits as a temporary
// name, and the temporary name never ends in ".wav" itself.
void make_temp_name(const char *output_path, unsigned long seed, unsigned attempt,
                    char temp_path[TEMP_PATH_BUFFER_SIZE]);
