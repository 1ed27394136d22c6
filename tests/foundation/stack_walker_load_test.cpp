// StackWalker for a process that does not exist: the symbol engine cannot load, a later
// LoadModules reports it to an override, and no walk happens.
#include <norb/foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Above the largest process id Linux hands out (2^22).
const uint32_t kNoProcess = 0x7FFFFFF0u;

class ErrorRecordingWalker : public StackWalker {
public:
    ErrorRecordingWalker(int32_t options, const char* symbolPath)
        : StackWalker(options, symbolPath, nullptr, kNoProcess, nullptr) {}
    void OnDbgHelpErr(const char* function, uint32_t error, uint64_t address) override {
        errors.push_back(function);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(address, 0u);
    }
    void OnSymInit(const char*, uint32_t, const char*) override { ++inits; }
    void OnOutput(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> errors, lines;
    int inits = 0;
};

TEST(StackWalkerLoad, AProcessThatDoesNotExistLoadsNoSymbols) {
    // The search path that is built from the caller's path and the environment does not
    // make a missing process loadable.
    setenv("_NT_SYMBOL_PATH", "/nowhere/symbols", 1);
    setenv("SYSTEMDRIVE", "d:", 1);
    for (const char* symbolPath : {static_cast<const char*>(nullptr), "/usr/lib/debug"}) {
        SCOPED_TRACE(symbolPath ? symbolPath : "no symbol path");
        ErrorRecordingWalker walker(StackWalker::OptionsAll, symbolPath);
        EXPECT_EQ(walker.LoadModules(), 0);
        EXPECT_EQ(walker.errors, std::vector<std::string>{"Error while initializing dbghelp.dll"});
        EXPECT_EQ(walker.inits, 0);
        EXPECT_EQ(walker.ShowCallstack(), 0);
    }
    unsetenv("_NT_SYMBOL_PATH");
    unsetenv("SYSTEMDRIVE");
}

}  // namespace
