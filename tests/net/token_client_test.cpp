// The client's side of the access-token exchange over a plain loopback pair standing
// in for the session that carries it: what goes out, and each answer it may get.
#include "net/token_client.h"

#include "net/package_frame.h"
#include "net/token_proof.h"
#include "platform/socket.h"
#include "tests/last_error_expect.h"
#include "tests/net/socket_pair.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace norb::detail;

namespace {

// The next whole package on the socket before the tick; false on failure or time-out.
bool ReceiveWhole(SocketHandle s, tagSOCKETPACKAGE& p, uint32_t untilTick) {
    // The signed difference stays right when the tick wraps: with untilTick 5 and now 0xFFFFFFFB
    // it is 10, so there is still time left.
    while (static_cast<int32_t>(untilTick - MS_GetTime()) > 0) {
        PollEntry e{s, kPollIn, 0};
        // Polling in slices of 20 ms lets the loop look at the deadline again even when nothing
        // arrives.
        if (SocketPoll(&e, 1, 20) <= 0) continue;
        if (!ReceivePackage(s, 0, p)) return false;
        // A package may arrive in pieces. An incomplete one stays in p, which the next round hands
        // to ReceivePackage again.
        if (p.complete) return true;
    }
    return false;
}

// Gives ProveAccessToken its send and receive functions over a bare socket. The handle is captured
// by value, so the link does not depend on this call's variables.
PackageLink LinkOver(SocketHandle s) {
    return PackageLink{[s](int64_t target, const void* body, size_t length) {
                           return SendTCPPacket(s, target, body, static_cast<int32_t>(length)) != 0;
                       },
                       [s](tagSOCKETPACKAGE& p, uint32_t until) { return ReceiveWhole(s, p, until); }};
}

// Reads the proof on the server's end, then sends the answer bytes given (none: silence).
std::string ServeOneProof(SocketHandle s, const std::vector<uint8_t>& answer, int64_t answerTarget) {
    tagSOCKETPACKAGE p{};
    // Differs from an empty token, so a test that proves "" can tell that apart from no proof at
    // all.
    std::string token = "(no proof)";
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (ReceiveWhole(s, p, MS_GetTime() + 5000) && p.header.target == kTokenProofTarget &&
        ParseTokenProof(p.body, p.header.length, &bytes, &length)) {
        token.assign(reinterpret_cast<const char*>(bytes), length);
    }
    // The token has been copied into the string by now, so nothing here still reads the package
    // once it is released.
    ReleasePackage(p);
    if (!answer.empty()) SendTCPPacket(s, answerTarget, answer.data(), static_cast<int32_t>(answer.size()));
    return token;
}

}  // namespace

TEST(TokenClient, TheProofCarriesTheSecretAndAnAcceptedAnswerEndsIt) {
    // The empty secret is sent like any other and must arrive as an empty token; deciding whether
    // it is good is left to the server.
    for (const char* secret : {"s3cret", ""}) {
        nettest::Pair pair;
        SocketSetNonBlocking(pair.b, true);
        std::string seen;
        std::thread server([&] { seen = ServeOneProof(pair.b, TokenAnswerBody(TokenAnswer::Accepted), -5); });
        EXPECT_TRUE(ProveAccessToken(LinkOver(pair.a), secret, MS_GetTime() + 5000));
        // Joining first ensures that seen has been written before it is read.
        server.join();
        EXPECT_EQ(seen, secret);
    }
}

TEST(TokenClient, EveryOtherAnswerIsAFailureWithItsReason) {
    std::vector<uint8_t> otherMagic = TokenAnswerBody(TokenAnswer::Accepted);
    // One flipped bit in the first byte, with the rest still a valid Accepted answer.
    otherMagic[0] ^= 1;
    // The Accepted body on target 7 has the right bytes in the wrong place and must fail like a
    // damaged one. The empty answer means silence, so that case gets only 200 ms and ends by
    // time-out.
    struct Case {
        std::vector<uint8_t> answer;
        int64_t target;
        uint32_t timeoutMs;
        const char* reason;
    } cases[] = {
        {TokenAnswerBody(TokenAnswer::Refused), -5, 5000, "access token refused by the server"},
        {TokenAnswerBody(TokenAnswer::Required), -5, 5000, "access token required by the server"},
        {TokenAnswerBody(TokenAnswer::NotChecked), -5, 5000, TokenAnswerText(TokenAnswer::NotChecked)},
        {TokenAnswerBody(TokenAnswer::Accepted), 7, 5000,
         "access token: the server answered the proof with something else"},
        {otherMagic, -5, 5000, "access token: the server answered the proof with something else"},
        {{}, -5, 200, "access token: no answer from the server within the connect time-out"},
    };
    for (const Case& c : cases) {
        nettest::Pair pair;
        SocketSetNonBlocking(pair.b, true);
        std::thread server([&] { ServeOneProof(pair.b, c.answer, c.target); });
        EXPECT_FALSE(ProveAccessToken(LinkOver(pair.a), "wrong", MS_GetTime() + c.timeoutMs)) << c.reason;
        const RecordedError e = ReadLastError();
        EXPECT_EQ(e.code, NORB_ERROR_TLS) << c.reason;
        EXPECT_EQ(e.text, c.reason);
        // The thread uses pair and c by reference, so it must end before this round of the loop
        // does.
        server.join();
    }
}
