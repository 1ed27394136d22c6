// Runs a shell command and keeps what it printed.
#pragma once

#include <stdio.h>

#include <string>

// Standard output of command, then "exit=" and the status pclose gave.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    out += "exit=" + std::to_string(pclose(p));
    return out;
}
