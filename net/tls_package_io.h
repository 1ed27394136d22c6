// Packages through a TLS session: the receive side as a source of package bytes, the send
// side as records in which no package is copied together more than its first record.
#pragma once

#include "net/package_frame.h"
#include "net/tls_session.h"

#include <string.h>

#include <algorithm>
#include <mutex>

namespace norb::detail {

// The plaintext a session gives now. Drained once a read found nothing more: until
// then, records taken in may still hold bytes that no poll of the socket would report.
class TlsPackageBytes : public PackageBytes {
public:
    explicit TlsPackageBytes(TlsSession& session) : mSession(session) {}
    long Read(uint8_t* out, uint32_t length) override {
        long n;
        {
            std::lock_guard<std::mutex> guard(mSession.Lock());
            n = mSession.Read(out, length);
        }
        if (n == 0) mDrained = true;
        if (n < 0) DbgOutputA(2, "TLS receive failed: %s\r\n", mSession.Failure().c_str());
        return n;
    }
    int32_t Idle() override { return 1; }
    bool Drained() const { return mDrained; }

private:
    TlsSession& mSession;
    bool mDrained = false;
};

// The most plaintext one record carries.
constexpr size_t kTlsRecordPlaintext = 16384;

// Encrypts bytes through sink, which offers
//   long Encrypt(const uint8_t*, size_t)  as TlsSession::Write, with its locking;
//   bool Drain()                          moves the session's ciphertext on, false on a failure.
template <class Sink>
bool WriteTlsBytes(Sink& sink, const uint8_t* data, size_t length) {
    bool drained = false;
    for (size_t done = 0; done < length;) {
        const long n = sink.Encrypt(data + done, length - done);
        if (n < 0) return false;
        if (n == 0) {
            // No room: the output goes first. No room right after that: a session that
            // cannot send now (its handshake not done) sends nothing.
            if (drained || !sink.Drain()) return false;
            drained = true;
            continue;
        }
        drained = false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One package: the header travels in one record with the body's first bytes, the rest
// of the body is encrypted from where it lies; the output is drained at the end.
template <class Sink>
bool WriteTlsPackage(Sink& sink, const uint8_t* head, size_t headLength, const uint8_t* body, size_t bodyLength) {
    uint8_t first[kTlsRecordPlaintext];
    const size_t headPart = std::min(headLength, sizeof first);
    const size_t bodyPart = std::min(bodyLength, sizeof first - headPart);
    memcpy(first, head, headPart);
    if (bodyPart > 0) memcpy(first + headPart, body, bodyPart);
    return WriteTlsBytes(sink, first, headPart + bodyPart) &&
           WriteTlsBytes(sink, head + headPart, headLength - headPart) &&
           WriteTlsBytes(sink, body + bodyPart, bodyLength - bodyPart) && sink.Drain();
}

}  // namespace norb::detail
