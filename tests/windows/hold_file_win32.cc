// Holds a file open the way a virus scanner or the search indexer may, for as
// long as a test wants, so that a test can see what the tool does meanwhile.
//
//   hold_file.exe PATH
//
// Opens the existing file PATH for reading, sharing nothing (no other
// process can open, rename, replace or delete it), prints "held" and a line
// end on standard output, then waits until standard input has a line or
// ends, closes the file and exits with status 0. Exits with status 1, printing
// the system's error, when the file cannot be opened.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_file PATH\n");
        return 2;
    }
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open, error %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char line[64];
    DWORD read = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof line, &read, nullptr);
    CloseHandle(file);
    return 0;
}
