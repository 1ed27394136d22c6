#include <norb/net.h>

#include "tests/eventually.h"
#include "tests/log_capture.h"
#include "tests/net/tls_fixture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

using namespace tls_test;

namespace {

class TlsTest : public ::testing::Test {
protected:
    static Certificate* certificate;
    static void SetUpTestSuite() { certificate = new Certificate(); }
    static void TearDownTestSuite() {
        delete certificate;
        certificate = nullptr;
    }
};
Certificate* TlsTest::certificate = nullptr;

TEST_F(TlsTest, PinnedClientRoundTrips) {
    TlsServer server(*certificate, SOCKET_TLS_ON);
    PinnedClient c(certificate->fingerprint, server.port);
    ASSERT_EQ(c.client.SendData(static_cast<uint64_t>(SOCKET_TARGET_SERVER), "hello over tls", 14), 1);
    ASSERT_TRUE(Eventually([&] { return c.log.Count() == 1; }));
    EXPECT_EQ(c.log.Received()[0], "hello over tls");
    CBaseStringA seen;
    ASSERT_EQ(c.client.GetServerFingerprint(seen), 1);
    EXPECT_EQ(std::string(seen.GetString()), certificate->fingerprint);
}

}  // namespace
