// The test helpers that touch folders, on POSIX systems.
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes, lists and removes folders through POSIX calls. mkdtemp both picks the unused name and
// creates the folder, filling in the X's in a writable copy of the pattern; an unset or empty
// TMPDIR means /tmp, and failure gives an empty string. Removal walks the tree depth first through
// list_folder.
std::string make_scratch() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/wav16_test_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        return std::string();
    }
    return std::string(name.data());
}

void remove_scratch(const std::string &folder) {
    for (const std::string &name : list_folder(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info;
        // lstat looks at a link itself, so a link to a folder is unlinked and its target keeps its
        // files.
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            remove_scratch(path);
        } else {
            unlink(path.c_str());
        }
    }
    rmdir(folder.c_str());
}

bool exists(const std::string &path) {
    struct stat info;
    // A dangling symbolic link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_folder(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (struct dirent *entry = readdir(dir)) {
        // Leaving these in would send remove_scratch round in the same folder and up into its
        // parent.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int make_folder(const std::string &path) {
    return mkdir(path.c_str(), 0755);
}

bool can_make_symbolic_links() {
    return true;
}

int make_symbolic_link(const std::string &target, const std::string &path) {
    return symlink(target.c_str(), path.c_str());
}

int set_environment(const char *name, const char *value) {
    return value != nullptr ? setenv(name, value, 1) : unsetenv(name);
}
