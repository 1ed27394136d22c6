// The per-thread last-error record: how it is read and cleared, and that each thread
// keeps its own.
#include <norb/norb.h>

#include "tests/last_error_expect.h"

#include <thread>

namespace {

// A checked call that fails with a failure of its own, told by the key it names.
void FailLookingFor(const std::string& key) {
    CBaseStringA config("a=1;b=2", -1), value;
    EXPECT_EQ(GetAttrValueFromConfigChecked(&config, ";", key.c_str(), &value), 0);
}

TEST(LastError, ReadsCutsAndClears) {
    ClearNorbLastError();
    ExpectNoLastError();
    FailLookingFor("missing=");
    const std::string whole = "config value \"missing=\": no such key";
    EXPECT_EQ(ReadLastError().text, whole);
    char shortText[8];
    int32_t code = -1;
    EXPECT_EQ(GetNorbLastError(&code, nullptr, shortText, sizeof shortText), 1);
    EXPECT_EQ(code, NORB_ERROR_NOT_FOUND);
    EXPECT_EQ(std::string(shortText), whole.substr(0, 7));
    EXPECT_EQ(GetNorbLastError(nullptr, nullptr, nullptr, 0), 1);
    char untouched[4] = "xyz";
    EXPECT_EQ(GetNorbLastError(nullptr, nullptr, untouched, 0), 1);
    EXPECT_STREQ(untouched, "xyz");
    ClearNorbLastError();
    ExpectNoLastError();
}

TEST(LastError, EachThreadKeepsItsOwn) {
    FailLookingFor("main=");
    const std::string mainText = ReadLastError().text;
    std::thread other([] {
        // A new thread starts with nothing, whatever the others hold.
        ExpectNoLastError();
        for (int i = 0; i < 1000; ++i) {
            FailLookingFor("other" + std::to_string(i) + "=");
            EXPECT_EQ(ReadLastError().text, "config value \"other" + std::to_string(i) + "=\": no such key");
        }
    });
    for (int i = 0; i < 1000; ++i) {
        FailLookingFor("main" + std::to_string(i) + "=");
        EXPECT_EQ(ReadLastError().text, "config value \"main" + std::to_string(i) + "=\": no such key");
    }
    other.join();
    FailLookingFor("main=");
    EXPECT_EQ(ReadLastError().text, mainText);
    ClearNorbLastError();
}

TEST(LastError, ACheckedCallThatWorksClearsIt) {
    FailLookingFor("missing=");
    CBaseStringA config("a=1;b=2", -1), value;
    EXPECT_EQ(GetAttrValueFromConfigChecked(&config, ";", "b=", &value), 1);
    ExpectNoLastError();
    EXPECT_STREQ(value.GetString(), "2");
}

}  // namespace
