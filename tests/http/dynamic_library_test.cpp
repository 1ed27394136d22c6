// The platform's run-time library loading, with the stand-in libcurl beside the suite.
#include "platform/dynamic_library.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using norb::detail::LibraryHandle;
using norb::detail::LibraryLoad;
using norb::detail::LibrarySymbol;
using norb::detail::LibraryUnload;

TEST(DynamicLibrary, FindsEntryPointsAndAcceptsNothingForNothing) {
    const std::string path = std::string(NORB_FAKE_CURL_FOLDER) + "fake_curl_complete" + NORB_FAKE_CURL_SUFFIX;
    LibraryHandle library = LibraryLoad(path.c_str());
    ASSERT_NE(library, nullptr);
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(LibrarySymbol(library, "curl_version"));
    ASSERT_NE(version, nullptr);
    // The returned text lives inside the library, so it is compared before the unload.
    EXPECT_STREQ(version(), "fake-curl/0");
    EXPECT_EQ(LibrarySymbol(library, "no_such_entry_point"), nullptr);
    EXPECT_EQ(LibrarySymbol(library, nullptr), nullptr);
    LibraryUnload(library);

    // On POSIX a bare dlopen(NULL) yields the main program's handle, so null needs its own
    // refusal.
    EXPECT_EQ(LibraryLoad(nullptr), nullptr);
    EXPECT_EQ(LibraryLoad(""), nullptr);
    EXPECT_EQ(LibrarySymbol(nullptr, "curl_version"), nullptr);
    // Nothing to compare: returning at all is the check.
    LibraryUnload(nullptr);
}

}  // namespace
