// Prints the folder executable_directory finds for this program, then a line
// end. The unit tests copy it to paths of chosen lengths and run it there:
// the folder depends on where the running program lies.
#include <cstdio>

#include "common/path_buffer.h"
#include "front/file_choice.h"

int main() {
    char folder[PATH_BUFFER_SIZE];
    executable_directory(folder);
    std::printf("%s\n", folder);
    return 0;
}
