// Every HTTP suite runs with libcurl loaded, and unloads it at the end.
#include <norb/http.h>

#include <gtest/gtest.h>

namespace {

class CurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(InitSysLibCURL(), 1); }
    void TearDown() override { DeInitSysLibCURL(); }
};

const ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

}  // namespace
