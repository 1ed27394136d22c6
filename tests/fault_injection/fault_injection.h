// The fault-injection library (fault_injection.c) as a suite drives it: the suite runs
// with it preloaded (norb_fault_suite in tests/CMakeLists.txt) and sets the rules around
// the calls that are to fail; a program the suite starts gets the library and its rules
// through its environment.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <string>

class FaultInjection {
public:
    // Whether the library is loaded into this process.
    static bool Loaded() { return Function<SetRules>("norb_fault_set") != nullptr; }
    // Rules as NORB_FAULT takes them; "" clears them. The count of failures starts again.
    static void Set(const std::string& rules) { Function<SetRules>("norb_fault_set")(rules.c_str()); }
    // Failures injected since the rules were set.
    static long long Hits() { return Function<CountHits>("norb_fault_hits")(); }
    // The environment that gives a program started by a shell the library and rules, and
    // has it write the count of its failures to log.
    static std::string Environment(const std::string& rules, const std::string& log) {
        return "LD_PRELOAD=" + Word(NORB_FAULT_LIBRARY) + " NORB_FAULT=" + Word(rules) + " NORB_FAULT_LOG=" + Word(log);
    }

private:
    using SetRules = void (*)(const char*);
    using CountHits = long long (*)();
    template <typename F>
    static F Function(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
    static std::string Word(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
};

// Rules that hold for one scope.
class ScopedFaults {
public:
    explicit ScopedFaults(const std::string& rules) { FaultInjection::Set(rules); }
    ~ScopedFaults() { FaultInjection::Set(""); }
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
};
