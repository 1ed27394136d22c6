// The symbol engine and the stack capture given what they cannot reach: a process that is
// not there, a thread of no process of ours, an address outside every module.
#include "platform/stack_trace.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <ucontext.h>

#include <string>
#include <vector>

namespace {

using namespace norb::detail;

// Above the largest process id Linux hands out (2^22): nobody ever has it.
constexpr uint32_t kUnusedId = (1u << 22) + 1;

struct ErrorRecord {
    std::string function;
    uint64_t address;
};

void Collect(void* context, const char* function, uint32_t, uint64_t address) {
    static_cast<std::vector<ErrorRecord>*>(context)->push_back({function, address});
}

TEST(StackTracePaths, EngineForAProcessThatIsNotThereIsRefused) {
    EXPECT_EQ(SymbolEngineOpen(kUnusedId, nullptr, ""), nullptr);
}

class OwnEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mEngine = SymbolEngineOpen(CurrentProcessId(), nullptr, ""), nullptr); }
    void TearDown() override { SymbolEngineClose(mEngine); }
    SymbolEngine* mEngine = nullptr;
};

TEST_F(OwnEngine, ThreadOutsideTheProcessGivesNoFrames) {
    std::vector<StackFrame> frames{{1, true}};
    std::vector<ErrorRecord> errors;
    EXPECT_FALSE(CaptureThreadStack(mEngine, kUnusedId, nullptr, nullptr, nullptr, &frames, Collect, &errors));
    EXPECT_TRUE(frames.empty());
    EXPECT_TRUE(ProcessThreads().size() >= 1);
}

#if defined(__x86_64__)
// A start context whose instruction is on no frame of the walk leaves the walk as it was
// taken: every frame then counts as a return address.
TEST_F(OwnEngine, StartContextOutsideTheWalkKeepsEveryFrame) {
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = 0x11;
    std::vector<StackFrame> frames;
    ASSERT_TRUE(CaptureThreadStack(mEngine, 0, &context, nullptr, nullptr, &frames, Collect, nullptr));
    ASSERT_FALSE(frames.empty());
    for (const StackFrame& frame : frames) {
        EXPECT_NE(frame.address, 0x11u);
        EXPECT_TRUE(frame.returnAddress);
    }
}
#endif

// Each of the three look-ups names its failure, with the frame's own address.
TEST_F(OwnEngine, AddressOutsideEveryModuleIsNamedByNothing) {
    StackSymbol symbol;
    symbol.haveSymbol = true;
    std::vector<ErrorRecord> errors;
    SymbolEngineLookup(mEngine, StackFrame{0x11, true}, &symbol, Collect, &errors);
    EXPECT_FALSE(symbol.haveSymbol);
    EXPECT_FALSE(symbol.haveLine);
    EXPECT_FALSE(symbol.haveModule);
    ASSERT_EQ(errors.size(), 3u);
    const char* expected[] = {"SymGetSymFromAddr64", "SymGetLineFromAddr64", "SymGetModuleInfo64"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(errors[i].function, expected[i]);
        EXPECT_EQ(errors[i].address, 0x11u);
    }
}

}  // namespace
