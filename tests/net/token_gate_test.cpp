// The server's side of the access-token exchange as a unit, on a clock of the test's
// own: the proof's wire form, the constant-time token set, the failure delay per
// address and what happens to each package and client.
#include "net/token_gate.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

using namespace norb::detail;

namespace {

// Drives the token gate and its helpers directly, passing the time in as an argument, so nothing
// waits and the exact millisecond of a change can be checked. The wire form, the token set and the
// failure table are tested alone first, then the gate through Take, which judges one arriving
// package, and Tick, which looks again at a client as time passes. A ClientProof carries the state
// of one connection, while failures are counted in the gate by address. Calls from the same
// address therefore affect each other, and their order and ticks matter.
std::vector<uint8_t> ProofOf(const std::string& secret) { return TokenProofBody(secret); }

struct GateFixture : ::testing::Test {
    GateFixture() {
        EXPECT_TRUE(gate.AddToken("alice", "alice-secret", 12));
        EXPECT_TRUE(gate.AddToken("bob", "bob's longer secret", 19));
        // Ten seconds is longer than any hold-back the delay test goes through, so the deadline
        // does not interfere there.
        gate.SetTimeout(10000);
    }
    // Hands one package to the gate at the tick given. The default address is shared on purpose,
    // so failures add up across clients unless a test names another one.
    GateStep Send(ClientProof& c, int64_t target, std::vector<uint8_t> body, uint32_t now,
                  const std::string& address = "10.0.0.1") {
        return gate.Take(c, address, target, body.data(), static_cast<uint32_t>(body.size()), now);
    }
    TokenGate gate;
};

void ExpectAnswer(const GateStep& step, TokenAnswer answer) {
    EXPECT_EQ(step.action, GateStep::Action::Answer);
    EXPECT_EQ(step.answer, answer);
}

}  // namespace

TEST(TokenProof, BodiesRoundTripAndOtherBytesAreNoProof) {
    const std::vector<uint8_t> body = TokenProofBody("s3cret");
    ASSERT_EQ(body.size(), kTokenProofHeadLength + 6);
    const uint8_t* token = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ParseTokenProof(body.data(), static_cast<uint32_t>(body.size()), &token, &length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(token), length), "s3cret");

    struct Case {
        const char* what;
        size_t byte;
        uint8_t value;
    } cases[] = {{"magic", 0, 0x00}, {"version", 4, 2}, {"length above the body", 8, 7}, {"length below", 8, 5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = body;
        bad[c.byte] = c.value;
        EXPECT_FALSE(ParseTokenProof(bad.data(), static_cast<uint32_t>(bad.size()), &token, &length)) << c.what;
    }
    EXPECT_FALSE(ParseTokenProof(body.data(), kTokenProofHeadLength - 1, &token, &length));
    EXPECT_FALSE(ParseTokenProof(nullptr, 0, &token, &length));
    // TokenProofBody builds an overlong proof without complaint; the limit is enforced where the
    // proof is parsed.
    const std::vector<uint8_t> tooLong = TokenProofBody(std::string(kMaxTokenLength + 1, 'x'));
    EXPECT_FALSE(ParseTokenProof(tooLong.data(), static_cast<uint32_t>(tooLong.size()), &token, &length));

    TokenAnswer answer;
    const std::vector<uint8_t> refused = TokenAnswerBody(TokenAnswer::Refused);
    ASSERT_TRUE(ParseTokenAnswer(refused.data(), static_cast<uint32_t>(refused.size()), &answer));
    EXPECT_EQ(answer, TokenAnswer::Refused);
    std::vector<uint8_t> unknown = refused;
    // Byte 8 holds the answer itself, and a value that stands for no known answer is rejected, not
    // passed on.
    unknown[8] = 9;
    EXPECT_FALSE(ParseTokenAnswer(unknown.data(), static_cast<uint32_t>(unknown.size()), &answer));
    EXPECT_FALSE(ParseTokenAnswer(refused.data(), 11, &answer));
}

TEST(AccessTokens, EachSecretFindsItsIdentityAndNoOther) {
    AccessTokens tokens;
    EXPECT_FALSE(tokens.Add("", "x", 1));
    EXPECT_FALSE(tokens.Add("alice", "", 0));
    // Neither a token without an identity nor an empty secret may leave an entry behind.
    EXPECT_TRUE(tokens.Empty());
    ASSERT_TRUE(tokens.Add("alice", "one", 3));
    ASSERT_TRUE(tokens.Add("bob", "two", 3));
    const std::string* alice = tokens.Match(DigestOfToken("one", 3));
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(*alice, "alice");
    ASSERT_NE(tokens.Match(DigestOfToken("two", 3)), nullptr);
    EXPECT_EQ(*tokens.Match(DigestOfToken("two", 3)), "bob");
    for (const char* wrong : {"on", "one ", "ONE", "two\0"}) {
        // strlen stops at the NUL inside "two\0", so one is added to digest 4 bytes. This shows
        // that a trailing NUL makes a different secret.
        EXPECT_EQ(tokens.Match(DigestOfToken(wrong, strlen(wrong) + (wrong[0] == 't' ? 1 : 0))), nullptr) << wrong;
    }
}

TEST(AuthFailures, TheDelayDoublesUpToAMinute) {
    // One second after the first failure, doubled for each further one. The seventh would give
    // 64000 and is cut to 60000.
    const uint32_t expected[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (uint32_t failures = 0; failures < 9; ++failures) {
        EXPECT_EQ(AuthFailures::DelayAfter(failures), expected[failures]) << failures;
    }
    // The largest count must still give the cap; a doubling that overflowed would give a short
    // delay or none.
    EXPECT_EQ(AuthFailures::DelayAfter(UINT32_MAX), 60000u);
}

TEST(AuthFailures, AnAddressWaitsAfterItsFailuresAndOthersDoNot) {
    AuthFailures table;
    const uint32_t t0 = 0xFFFFF000u;  // the tick wraps on the way
    EXPECT_EQ(table.WaitBeforeCheck("a", t0), 0u);
    EXPECT_EQ(table.Failed("a", t0), 1u);
    // The first failure costs 1000 ms from its own tick, so 600 are left after 400.
    EXPECT_EQ(table.WaitBeforeCheck("a", t0 + 400), 600u);
    EXPECT_EQ(table.WaitBeforeCheck("b", t0 + 400), 0u);
    EXPECT_EQ(table.WaitBeforeCheck("a", t0 + 1000), 0u);
    EXPECT_EQ(table.Failed("a", t0 + 1000), 2u);
    // The second failure starts a new delay of 2000 ms, counted from that failure and not from the
    // first.
    EXPECT_EQ(table.WaitBeforeCheck("a", t0 + 1000), 2000u);
    table.Succeeded("a");
    EXPECT_EQ(table.WaitBeforeCheck("a", t0 + 1000), 0u);
    // Success wiped the count, so this is failure number one again and not number three.
    EXPECT_EQ(table.Failed("a", t0 + 1000), 1u);
}

TEST(AuthFailures, TheTableIsBoundedAndForgetsQuietAddresses) {
    // Room for three addresses, each forgotten after 300000 ms without a failure.
    AuthFailures table(3, 60000 * 5);
    table.Failed("a", 0);
    table.Failed("b", 10);
    table.Failed("c", 20);
    table.Failed("a", 30);  // now the most recent
    table.Failed("d", 40);  // the oldest, b, makes room
    EXPECT_EQ(table.Size(), 3u);
    // The entry for b was dropped, so it may be checked at once although it failed only 40 ms ago.
    EXPECT_EQ(table.WaitBeforeCheck("b", 50), 0u);
    EXPECT_GT(table.WaitBeforeCheck("a", 50), 0u);
    // The count of a went on from two, so making room for d did not disturb it.
    EXPECT_EQ(table.Failed("a", 60), 3u);
    // Quiet for longer than five minutes: forgotten, the count starts again.
    table.Sweep(60 + 60000 * 5 + 1);
    // The latest failure, a's at tick 60, is 300001 ms old at the sweep, one past the limit; c and
    // d are older still.
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Failed("a", 60 + 60000 * 5 + 2), 1u);
}

TEST_F(GateFixture, TheRightTokenGivesItsIdentity) {
    ClientProof c;
    ExpectAnswer(Send(c, kTokenProofTarget, ProofOf("bob's longer secret"), 5), TokenAnswer::Accepted);
    EXPECT_EQ(c.state, ClientProof::State::Proved);
    EXPECT_EQ(c.identity, "bob");
}

TEST_F(GateFixture, NoPackageBeforeTheProofAndNoProofWithoutAToken) {
    struct Case {
        const char* what;
        int64_t target;
        std::vector<uint8_t> body;
        TokenAnswer answer;
    } cases[] = {
        {"a request first", -3, {1, 2, 3}, TokenAnswer::Required},
        {"a hello first", -4, std::vector<uint8_t>(16), TokenAnswer::Required},
        {"an empty token", kTokenProofTarget, ProofOf(""), TokenAnswer::Required},
        {"a wrong token", kTokenProofTarget, ProofOf("alice-secreT"), TokenAnswer::Refused},
        {"a malformed proof", kTokenProofTarget, {0xCE, 0x70}, TokenAnswer::Refused},
    };
    for (const Case& k : cases) {
        ClientProof c;
        // The case's name serves as its address. With a shared one, the refusal of the wrong token
        // would hold back the malformed proof after it, giving Keep where an answer is expected.
        ExpectAnswer(Send(c, k.target, k.body, 1, k.what), k.answer);
        EXPECT_NE(c.state, ClientProof::State::Proved) << k.what;
        EXPECT_EQ(c.identity, "") << k.what;
    }
}

TEST_F(GateFixture, AfterAFailureTheNextProofFromThatAddressWaits) {
    ClientProof first;
    ExpectAnswer(Send(first, kTokenProofTarget, ProofOf("guess 1"), 100), TokenAnswer::Refused);
    // Right or wrong, the next proof from there is not checked for a second...
    ClientProof second;
    // Even the right secret is held back, so the delay gives no hint whether a guess was good.
    EXPECT_EQ(Send(second, kTokenProofTarget, ProofOf("alice-secret"), 300).action, GateStep::Action::Keep);
    EXPECT_EQ(gate.Tick(second, "10.0.0.1", 0, 1099).action, GateStep::Action::Keep);
    // ... while another address is checked at once.
    ClientProof elsewhere;
    ExpectAnswer(Send(elsewhere, kTokenProofTarget, ProofOf("guess 2"), 300, "10.0.0.2"), TokenAnswer::Refused);
    // A package sent before the answer closes the client.
    ClientProof eager;
    EXPECT_EQ(Send(eager, kTokenProofTarget, ProofOf("guess 3"), 300).action, GateStep::Action::Keep);
    // A client whose proof is still held must stay quiet; its next package closes it without an
    // answer.
    EXPECT_EQ(Send(eager, -3, {1}, 301).action, GateStep::Action::Close);

    // The held proof is checked by Tick, with no new package from the client: not yet at 1099, but
    // at 1100.
    ExpectAnswer(gate.Tick(second, "10.0.0.1", 0, 1100), TokenAnswer::Accepted);
    EXPECT_EQ(second.identity, "alice");
    // Success forgot the failure: the next proof is checked at once.
    ClientProof third;
    ExpectAnswer(Send(third, kTokenProofTarget, ProofOf("guess 4"), 1200), TokenAnswer::Refused);
    ClientProof fourth;
    EXPECT_EQ(Send(fourth, kTokenProofTarget, ProofOf("guess 5"), 1300).action, GateStep::Action::Keep);
    // Refused at 1200, so the next check is due at 2200. This second failure then sets the one
    // after it to 2200 + 2000 = 4200.
    ExpectAnswer(gate.Tick(fourth, "10.0.0.1", 0, 2200), TokenAnswer::Refused);
    // Two failures in a row: the next waits two seconds.
    ClientProof fifth;
    EXPECT_EQ(Send(fifth, kTokenProofTarget, ProofOf("guess 6"), 2200).action, GateStep::Action::Keep);
    EXPECT_EQ(gate.Tick(fifth, "10.0.0.1", 0, 4199).action, GateStep::Action::Keep);
    ExpectAnswer(gate.Tick(fifth, "10.0.0.1", 0, 4200), TokenAnswer::Refused);
}

TEST_F(GateFixture, TheDeadlineEndsEveryClientThatHasNotProved) {
    ClientProof silent;
    // The third argument is the tick the client's time started: 1000 + 10000 makes 11000 the first
    // tick that closes it.
    EXPECT_EQ(gate.Tick(silent, "10.0.0.3", 1000, 10999).action, GateStep::Action::Keep);
    EXPECT_EQ(gate.Tick(silent, "10.0.0.3", 1000, 11000).action, GateStep::Action::Close);

    // A proof held back longer than the deadline is answered "not checked".
    gate.SetTimeout(500);
    ClientProof wrong;
    // A failure at tick 0 holds the next proof until 1000, well past the deadline of 500.
    ExpectAnswer(Send(wrong, kTokenProofTarget, ProofOf("x"), 0, "10.0.0.4"), TokenAnswer::Refused);
    ClientProof late;
    EXPECT_EQ(Send(late, kTokenProofTarget, ProofOf("alice-secret"), 10, "10.0.0.4").action, GateStep::Action::Keep);
    EXPECT_EQ(gate.Tick(late, "10.0.0.4", 0, 499).action, GateStep::Action::Keep);
    // The secret was right, yet it is neither accepted nor counted as wrong, because the deadline
    // came before the check.
    ExpectAnswer(gate.Tick(late, "10.0.0.4", 0, 500), TokenAnswer::NotChecked);
}

TEST(TokenGate, WithoutTokensEveryClientPassesAsItIs) {
    TokenGate gate;
    EXPECT_FALSE(gate.WantsProof());
    ClientProof plain;
    std::vector<uint8_t> hello(16);
    EXPECT_EQ(gate.Take(plain, "a", -4, hello.data(), 16, 0).action, GateStep::Action::Pass);
    // The first package already marks the client as proved, although no proof was sent and none
    // was wanted.
    EXPECT_EQ(plain.state, ClientProof::State::Proved);
    // A client that proves anyway, with or without a token, is told it may go on.
    for (const char* secret : {"", "unasked"}) {
        ClientProof c;
        std::vector<uint8_t> proof = TokenProofBody(secret);
        ExpectAnswer(gate.Take(c, "a", kTokenProofTarget, proof.data(), static_cast<uint32_t>(proof.size()), 0),
                     TokenAnswer::Accepted);
        // Accepted here means only that no token is needed. No name was matched, so the identity
        // stays empty.
        EXPECT_EQ(c.identity, "");
    }
}
