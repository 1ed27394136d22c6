// The client's side of the access-token exchange, over whatever carries its packages
// (the TLS session, once the server was trusted).
#pragma once

#include <norb/net.h>

#include <functional>
#include <string>

namespace norb::detail {

// A secret in memory, wiped when replaced or gone; copied nowhere.
class SecretText {
public:
    SecretText() = default;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { Wipe(); }
    void Set(const char* secret);
    void Wipe();
    const std::string& Get() const { return mText; }

private:
    std::string mText;
};

struct PackageLink {
    // Sends one whole package; false when the connection failed.
    std::function<bool(int64_t target, const void* body, size_t length)> send;
    // The next whole package, waiting for it at most until the tick given; false when
    // the connection failed, the time ran out or the connect was cancelled.
    std::function<bool(tagSOCKETPACKAGE& package, uint32_t untilTick)> receive;
};

// Proves the secret ("" for none) and waits for the answer until the tick given.
// Anything but an accepted answer: false, with NORB_ERROR_TLS and the reason in the
// thread's last error record, logged at level 4.
bool ProveAccessToken(const PackageLink& link, const std::string& secret, uint32_t deadline);

}  // namespace norb::detail
