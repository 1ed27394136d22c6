/*
 * Checks reading and writing one value in a text of key and value items, from tables of cases. The
 * write test reads each result back through the getter, so a fault in reading can fail both tests.
 */
#include <gtest/gtest.h>

#include "tests/text/text_test_util.h"

namespace {

TEST(ConfigAttribute, Read) {
    struct Case {
        const char* config;
        const char* separator;
        // The key carries its "=" and must start an item: in "wh=1;h=2" the key "h=" gives 2, not
        // the 1 inside "wh=1". Case counts too.
        const char* key;
        int32_t found;
        // A failed lookup must leave the preset "unchanged" in place, while an empty value found
        // replaces it.
        const char* value;
    } cases[] = {
        {"width=640;height=480", ";", "height=", 1, "480"},
        {"width=640;height=480", ";", "width=", 1, "640"},
        {"width=640;height=480", ";", "depth=", 0, "unchanged"},
        {"wh=1;h=2", ";", "h=", 1, "2"},
        {"a=1&&b=2&&c=", "&&", "c=", 1, ""},
        {"A=1;a=2", ";", "a=", 1, "2"},
        {"a=1", "", "a=", 1, "1"},
        {"", ";", "a=", 0, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " / " + c.key);
        CBaseStringA config(c.config), value("unchanged");
        EXPECT_EQ(GetAttrValueFromConfig(&config, c.separator, c.key, &value), c.found);
        EXPECT_EQ(Str(value), c.value);
        // Reading must not alter the config it searches.
        EXPECT_EQ(Str(config), c.config);
    }
    CBaseStringA config("a=1"), value;
    EXPECT_EQ(GetAttrValueFromConfig(nullptr, ";", "a=", &value), 0);
    EXPECT_EQ(GetAttrValueFromConfig(&config, nullptr, "a=", &value), 0);
    EXPECT_EQ(GetAttrValueFromConfig(&config, ";", nullptr, &value), 0);
    EXPECT_EQ(GetAttrValueFromConfig(&config, ";", "a=", nullptr), 0);
}

TEST(ConfigAttribute, Write) {
    struct Case {
        const char* config;
        const char* key;
        const char* value;
        // A missing key is appended behind a separator, even to an empty text, hence ";depth=24".
        const char* result;
    } cases[] = {
        {"width=640;height=480", "height=", "720", "width=640;height=720"},
        {"width=640", "depth=", "24", "width=640;depth=24"},
        {"", "depth=", "24", ";depth=24"},
        // Only the item found changes; others holding the same text keep theirs.
        {"xb=2;b=2", "b=", "5", "xb=2;b=5"},
        {"B=2;b=2;c=b=2", "b=", "5", "B=2;b=5;c=b=2"},
        {"b=23;b=2", "b=", "", "b=;b=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.config) + " / " + c.key);
        CBaseStringA config(c.config), value;
        SetAttrValueToConfig(&config, ";", c.key, c.value);
        EXPECT_EQ(Str(config), c.result);
        EXPECT_EQ(GetAttrValueFromConfig(&config, ";", c.key, &value), 1);
        EXPECT_EQ(Str(value), c.value);
    }
    CBaseStringA config("a=1");
    SetAttrValueToConfig(&config, ";", "a=", nullptr);
    SetAttrValueToConfig(nullptr, ";", "a=", "2");
    // Neither a null value nor a null config changes anything; a null value does not remove the
    // key.
    EXPECT_EQ(Str(config), "a=1");
}

}  // namespace
