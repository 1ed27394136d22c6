// The kernel's process and thread files under /proc: the numbered entries of a
// folder, and the fields of a stat file.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace norb::detail {

// The entries of folder named by a positive decimal number of 32 bits (/proc: the
// processes, /proc/self/task: the threads), in the order the folder lists them.
inline std::vector<uint32_t> NumberedEntries(const char* folder) {
    std::vector<uint32_t> ids;
    DIR* dir = opendir(folder);
    if (!dir) return ids;
    while (dirent* entry = readdir(dir)) {
        char* end;
        const unsigned long id = strtoul(entry->d_name, &end, 10);
        if (*end == 0 && entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && id <= UINT32_MAX) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    closedir(dir);
    return ids;
}

// The fields of the stat file at path that follow "pid (name)", from the state on; the
// name may hold anything, so they start after its last ')'. Empty when unreadable.
inline std::string StatFieldsAfterName(const char* path) {
    FILE* f = fopen(path, "re");
    if (!f) return {};
    char line[1024];
    const size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = 0;
    const char* close = strrchr(line, ')');
    return close ? std::string(close + 1) : std::string();
}

}  // namespace norb::detail
