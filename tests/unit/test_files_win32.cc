// The test helpers that touch folders, on Windows (and under Wine).
#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <direct.h>
#include <io.h>
#include <windows.h>

// Makes, lists and removes folders through the ANSI Windows calls and the C runtime. A scratch
// name joins the process id and a counter; _mkdir fails on a name already taken, so the first
// success is a new folder, and after 1000 failures the result is empty. Removal walks the tree
// depth first through list_folder.
std::string make_scratch() {
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof base, base);
    // 0 is a failure; a length beyond the buffer is the size needed, with no path stored.
    if (length == 0 || length > MAX_PATH) {
        return std::string();
    }
    // GetTempPathA ends the folder with a backslash.
    const unsigned long process = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "wav16_test_%lu_%u", process, attempt);
        const std::string folder = std::string(base) + name;
        if (_mkdir(folder.c_str()) == 0) {
            return folder;
        }
    }
    return std::string();
}

void remove_scratch(const std::string &folder) {
    for (const std::string &name : list_folder(folder)) {
        const std::string path = folder + "/" + name;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        // INVALID_FILE_ATTRIBUTES has every bit set, so the folder bit alone would also match a
        // path that cannot be read.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            remove_scratch(path);
        } else {
            DeleteFileA(path.c_str());
        }
    }
    RemoveDirectoryA(folder.c_str());
}

bool exists(const std::string &path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> list_folder(const std::string &folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    // FindFirstFileA has already filled in the first entry, so it is handled before asking for the
    // next.
    do {
        if (std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0) {
            names.push_back(entry.cFileName);
        }
    } while (FindNextFileA(search, &entry));
    // Closed before returning, since an open search can keep remove_scratch from removing the
    // folder.
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

int make_folder(const std::string &path) {
    return _mkdir(path.c_str());
}

bool can_make_symbolic_links() {
    return false;
}

int make_symbolic_link(const std::string &, const std::string &) {
    return -1;
}

int set_environment(const char *name, const char *value) {
    // The C runtime's own copy, which getenv reads; an empty value removes
    // the variable.
    return _putenv_s(name, value != nullptr ? value : "") == 0 ? 0 : -1;
}
