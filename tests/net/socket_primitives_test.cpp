/*
 * Runs the socket layer and the package framing over real loopback sockets and compares bytes,
 * return values and log lines with exact expectations. Most cases send from one end of a connected
 * pair and read at the other, either as plain bytes, to see what went on the wire, or through the
 * receive calls, to see how a hand-made header is taken. The match code and the maximum package
 * length belong to the whole process, so a case that changes one puts it back before the next case
 * runs. Received memory belongs to the caller: package bodies go to delete[], raw buffers to
 * Internal_DelArrayA.
 */
#include <norb/net.h>

#include "net/package_frame.h"
#include "platform/file_send.h"
#include "platform/stdio_file.h"
#include "tests/log_capture.h"
#include "tests/net/socket_pair.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace norb::detail;
using nettest::Pair;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds the 20 header bytes by hand, so that the framing is not checked against itself: tag at 0,
// code at 4, target at 8, body length at 16. The fields are copied in the machine's own byte
// order, which gives the expected stream only on a little-endian machine.
std::vector<uint8_t> Header(uint32_t tag, uint32_t code, int64_t target, uint32_t length) {
    std::vector<uint8_t> h(20);
    memcpy(&h[0], &tag, 4);
    memcpy(&h[4], &code, 4);
    memcpy(&h[8], &target, 8);
    memcpy(&h[16], &length, 4);
    return h;
}

// A failed ASSERT here leaves only this function; the calling case goes on and fails at its own
// checks.
void SendAll(SocketHandle s, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(SocketSend(s, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
}

// Calls RecvTCPPacket until the package completes or the call fails; returns the last result.
int32_t ReceivePackage(SocketHandle s, tagSOCKETPACKAGE* p, int32_t check = 0) {
    // One receive may take only part of a package and still return 1, so the loop needs both the
    // result and the complete flag. A package that is already complete on entry returns 1 without
    // a read.
    int32_t ok = 1;
    while (ok && !p->complete) {
        // A time-out gives -1, which no caller expects, so silence cannot pass for a refusal (0)
        // or a success (1).
        if (!nettest::WaitReadable(s)) return -1;
        ok = RecvTCPPacket(s, check, p);
    }
    return ok;
}

// Fixes the byte layout: 0x01020304 goes out as 04 03 02 01, the target -3 is widened to eight
// bytes FD FF FF FF FF FF FF FF, and the length 3 becomes 03 00 00 00. That makes 20 header bytes
// and 3 of body.
TEST(Framing, PackageBytesOnTheWire) {
    Pair pair;
    SetSocketMatchCode(0x01020304);
    ASSERT_EQ(SendTCPPacket(pair.a, -3, "abc", 3), 1);
    // Later cases expect code 0 in the header, so the code goes back once the package is sent.
    SetSocketMatchCode(0);
    std::vector<uint8_t> expected = {0xBB, 0xBB, 0xCD, 0xAB, 0x04, 0x03, 0x02, 0x01, 0xFD, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x00, 'a',  'b',  'c'};
    EXPECT_EQ(nettest::ReadExactly(pair.b, expected.size()), expected);

    // A missing body or a length of zero is refused with 0, and the refusal must not leave a lone
    // header on the wire.
    EXPECT_EQ(SendTCPPacket(pair.a, -3, nullptr, 3), 0);
    EXPECT_EQ(SendTCPPacket(pair.a, -3, "x", 0), 0);
    EXPECT_EQ(SendTCPRaw(pair.a, nullptr, 1), 0);
    // Starts at 1 so that the zero checked below must come from the query. The short sleep gives
    // bytes sent by mistake time to arrive.
    uint32_t waiting = 1;
    HQ_Sleep(20);
    ASSERT_TRUE(SocketBytesWaiting(pair.b, &waiting));
    EXPECT_EQ(waiting, 0u);
}

// Header and body go out straight from where they lie, in pieces that may end inside
// the header, at its end or anywhere in the body: the stream is the same.
TEST(Framing, LargePackagesOnTheWire) {
    // With the 20 header bytes, 65515, 65516 and 65517 make streams of 65535, 65536 and 65537
    // bytes: one below, exactly at and one above 64 KiB.
    for (size_t length :
         {size_t(1), size_t(65515), size_t(65516), size_t(65517), size_t(131072), size_t(3 * 1024 * 1024 + 7)}) {
        Pair pair;
        std::vector<uint8_t> body(length);
        // Neighbouring bytes differ, so a byte lost or doubled at the seam between two pieces
        // shifts the rest and shows in the comparison.
        for (size_t i = 0; i < length; ++i) body[i] = static_cast<uint8_t>(i * 7 + length);
        int32_t sent = 0;
        // The send needs its own thread: the largest package can exceed what the socket buffers
        // hold, and a blocking send would then wait for a reader that never starts. The result is
        // read only after the join.
        std::thread sender([&] { sent = SendTCPPacket(pair.a, 77, body.data(), static_cast<int32_t>(length)); });
        std::vector<uint8_t> wire = nettest::ReadExactly(pair.b, 20 + length);
        sender.join();
        EXPECT_EQ(sent, 1) << length;
        std::vector<uint8_t> expected = Header(SOCKET_PACKAGE_TAG, 0, 77, static_cast<uint32_t>(length));
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_TRUE(wire == expected) << length;
    }
}

// Sending a file to a peer that has gone fails with -1 and never raises SIGPIPE, which
// would end the process.
TEST(Framing, FileSendToAClosedPeerFailsQuietly) {
    TempFolder dir;
    const std::string path = dir / "data.bin";
    FILE* file = OpenStdioFile(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> data(1 << 20, 0x5A);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), file), data.size());
    // Moves what stdio still buffers into the file, so that a read that goes round this FILE's
    // buffer finds all the data.
    fflush(file);
    Pair pair;
    SocketClose(pair.b);
    // The destructor of Pair closes both handles. Without this it would close the same number
    // twice, and by then that number may belong to another socket.
    pair.b = kInvalidSocket;
    long n = 0;
    // The first sends may succeed, because the kernel accepts bytes before it learns that the peer
    // is gone. The loop repeats until one fails and stops after 100 tries.
    for (int i = 0; i < 100 && n >= 0; ++i) n = SocketSendFileRange(pair.a, file, 0, data.size());
    EXPECT_EQ(n, -1);
    fclose(file);
}

// Sends to a peer that has gone fail, each with its log line, and never raise SIGPIPE.
TEST(Framing, SendsToAGonePeerFailAndSayWhy) {
    LogCapture log;
    Pair pair;
    SocketClose(pair.b);
    pair.b = kInvalidSocket;
    const std::vector<uint8_t> data(4096, 'g');
    int32_t packet = 1, raw = 1;
    // Each loop ends at its first failure, which is why exactly one log line of each kind is
    // expected below.
    for (int i = 0; i < 100 && packet; ++i) packet = SendTCPPacket(pair.a, 1, data.data(), 4096);
    for (int i = 0; i < 100 && raw; ++i) raw = SendTCPRaw(pair.a, data.data(), 4096);
    EXPECT_EQ(packet, 0);
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(log.CountContaining("SendTCPPacket failed, error("), 1u);
    // The number in the log line is compared with the current last error, so no other socket call
    // may come between the failed raw send and this check.
    EXPECT_EQ(log.CountContaining("send failed, error(" + std::to_string(SocketLastError()) + "):"), 1u);
}

// A raw send on a non-blocking socket waits while the socket is full and goes on once
// the peer reads.
TEST(Framing, RawSendWaitsForRoomOnANonBlockingSocket) {
    Pair pair;
    ASSERT_TRUE(SocketSetNonBlocking(pair.a, true));
    // 16 MiB is meant to be more than the socket buffers take, so the send cannot finish before
    // the reader starts.
    std::vector<uint8_t> data(16 << 20);
    // The second term adds 1 for each 64 KiB block, because i * 5 alone repeats every 256 bytes.
    // Byte 0 is 0 and byte 65536 is 1, so swapped or repeated blocks show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + i / 65536);
    std::vector<uint8_t> wire;
    std::thread reader([&] {
        // Only once the sender's socket is full, so that its sends must meet would-block.
        PollEntry e{pair.a, kPollOut, 0};
        // Polls without waiting and sleeps 1 ms between rounds until the socket has no room. The
        // limit of 10000 rounds lets the reading start even if that state is never seen, so the
        // sender is not left hanging.
        for (int i = 0; i < 10000 && SocketPoll(&e, 1, 0) > 0 && (e.revents & kPollOut); ++i) HQ_Sleep(1);
        wire = nettest::ReadExactly(pair.b, data.size());
    });
    EXPECT_EQ(SendTCPRaw(pair.a, data.data(), static_cast<int32_t>(data.size())), 1);
    reader.join();
    EXPECT_TRUE(wire == data);
}

// The body of a file package is the head, then the file's range; a file that ends
// early is filled up with zeros to the length announced.
TEST(Framing, FilePackagesOnTheWire) {
    TempFolder dir;
    const std::string path = dir / "range.bin";
    FILE* file = OpenStdioFile(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> content(1000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 3 + 1);
    ASSERT_EQ(fwrite(content.data(), 1, content.size(), file), content.size());
    fflush(file);
    // The second case asks for 300 bytes from offset 900 of a 1000-byte file: 100 come from the
    // file and 200 are zeros. The header still announces 4 + 300 = 304, since it goes out before
    // the body and the receiver counts on it.
    struct Case {
        uint64_t offset;
        uint32_t count;
        FilePackageSent result;
    } cases[] = {{0, 1000, FilePackageSent::All}, {900, 300, FilePackageSent::FileEndedEarly}};
    for (const auto& c : cases) {
        Pair pair;
        // At most 20 + 4 + 1000 bytes go out, few enough for the socket buffers, so one thread can
        // send first and read afterwards.
        EXPECT_EQ(SendTCPPacketWithFile(pair.a, 9, "head", 4, file, c.offset, c.count), c.result) << c.offset;
        std::vector<uint8_t> expected = Header(SOCKET_PACKAGE_TAG, 0, 9, 4 + c.count);
        for (char h : std::string("head")) expected.push_back(static_cast<uint8_t>(h));
        for (uint32_t i = 0; i < c.count; ++i) {
            expected.push_back(c.offset + i < content.size() ? content[static_cast<size_t>(c.offset + i)] : 0);
        }
        EXPECT_TRUE(nettest::ReadExactly(pair.b, expected.size()) == expected) << c.offset;
    }
    LogCapture log;
    Pair gone;
    SocketClose(gone.b);
    gone.b = kInvalidSocket;
    FilePackageSent sent = FilePackageSent::All;
    // FileEndedEarly would not end this loop; only Failed does, once the closed peer has been
    // noticed.
    for (int i = 0; i < 100 && sent != FilePackageSent::Failed; ++i) {
        sent = SendTCPPacketWithFile(gone.a, 9, "head", 4, file, 0, 1000);
    }
    EXPECT_EQ(sent, FilePackageSent::Failed);
    // Now the header itself cannot go.
    EXPECT_EQ(SendTCPPacketWithFile(gone.a, 9, "head", 4, file, 0, 1000), FilePackageSent::Failed);
    // One line comes from the send that ended the loop and one from the send after it.
    EXPECT_EQ(log.CountContaining("SendTCPPacket failed, error("), 2u);
    fclose(file);
}

// The progress of a package lives in the structure the caller passes in, so the same one must go
// into each call until it is complete. One byte per call makes 20 + 5 = 25 calls, and only the
// last may set the flag.
TEST(Framing, PackageArrivingByteByByte) {
    Pair pair;
    std::vector<uint8_t> wire = Header(SOCKET_PACKAGE_TAG, 0, 42, 5);
    std::vector<uint8_t> body = Bytes("hello");
    wire.insert(wire.end(), body.begin(), body.end());
    tagSOCKETPACKAGE p{};
    int calls = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        SendAll(pair.a, {wire[i]});
        // A receive on an idle socket also returns 1, so without this wait a call could find
        // nothing and the count of bytes per call would be off.
        ASSERT_TRUE(nettest::WaitReadable(pair.b));
        ASSERT_EQ(RecvTCPPacket(pair.b, 1, &p), 1);
        ++calls;
        EXPECT_EQ(p.complete != 0, i + 1 == wire.size()) << i;
    }
    EXPECT_EQ(calls, 25);
    EXPECT_EQ(p.header.target, 42);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.body), p.header.length), "hello");
    delete[] p.body;
}

TEST(Framing, HeaderChecks) {
    struct Case {
        uint32_t tag, processCode, headerCode;
        int32_t check, expected;
    } cases[] = {
        {0x12345678, 0, 0, 0, 0},  // wrong tag
        {SOCKET_PACKAGE_TAG, 7, 8, 1, 0}, {SOCKET_PACKAGE_TAG, 7, 7, 1, 1},
        {SOCKET_PACKAGE_TAG, 0, 8, 1, 1},  // code 0 in the process: any code
        {SOCKET_PACKAGE_TAG, 7, 8, 0, 1},  // not asked to compare
    };
    for (const auto& c : cases) {
        Pair pair;
        // Stands for the code of the receiving process, while headerCode is what the sender wrote.
        // Both ends share one process here, so the header is built by hand to let the two differ.
        SetSocketMatchCode(c.processCode);
        std::vector<uint8_t> wire = Header(c.tag, c.headerCode, -3, 1);
        wire.push_back('z');
        SendAll(pair.a, wire);
        tagSOCKETPACKAGE p{};
        EXPECT_EQ(ReceivePackage(pair.b, &p, c.check), c.expected) << c.tag << " " << c.headerCode;
        // The body is the caller's to free after a refusal too; delete[] on a null pointer does
        // nothing.
        delete[] p.body;
    }
    SetSocketMatchCode(0);
}

// A length of zero is a valid package that completes with a null body, although SendTCPPacket
// refuses to send one. A length above the limit is refused from the header alone, so no body is
// sent here.
TEST(Framing, EmptyAndOversizedPackages) {
    LogCapture log;
    Pair pair;
    SendAll(pair.a, Header(SOCKET_PACKAGE_TAG, 0, -3, 0));
    tagSOCKETPACKAGE p{};
    EXPECT_EQ(ReceivePackage(pair.b, &p), 1);
    EXPECT_EQ(p.complete, 1);
    EXPECT_EQ(p.body, nullptr);

    // A 4 GiB announcement fails before anything is allocated.
    EXPECT_EQ(GetSocketMaxPackageLength(), 64u * 1024 * 1024);
    // The package before left the complete flag set, and ReceivePackage would return 1 without
    // reading anything.
    p = tagSOCKETPACKAGE{};
    SendAll(pair.a, Header(SOCKET_PACKAGE_TAG, 0, -3, 0xFFFFFFFFu));
    EXPECT_EQ(ReceivePackage(pair.b, &p), 0);
    EXPECT_EQ(p.body, nullptr);
    EXPECT_EQ(log.CountContaining("above the maximum"), 1u);

    // A body of 5 against a limit of 4 shows that the limit set at run time is used, not just the
    // default. A fresh pair keeps this header apart from the stream that was refused.
    SetSocketMaxPackageLength(4);
    Pair second;
    p = tagSOCKETPACKAGE{};
    SendAll(second.a, Header(SOCKET_PACKAGE_TAG, 0, -3, 5));
    EXPECT_EQ(ReceivePackage(second.b, &p), 0);
    SetSocketMaxPackageLength(64u * 1024 * 1024);
}

TEST(Framing, IdleAndClosedSockets) {
    Pair pair;
    tagSOCKETPACKAGE p{};
    // The pointer and the length start with values that are no valid answer, so the checks below
    // prove that an idle receive resets both.
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    int32_t length = -1;
    // With nothing to read, 1 means that the connection is still open; a caller has to look at the
    // flag or the length to know whether anything came.
    EXPECT_EQ(RecvTCPPacket(pair.b, 0, &p), 1);
    EXPECT_EQ(RecvTCPRaw(pair.b, &data, &length), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(IsSocketClosed(pair.b), 0);
    EXPECT_EQ(RecvTCPPacket(pair.b, 0, nullptr), 0);

    ASSERT_EQ(SendTCPRaw(pair.a, reinterpret_cast<const uint8_t*>("raw!"), 4), 1);
    ASSERT_TRUE(nettest::WaitReadable(pair.b));
    ASSERT_EQ(RecvTCPRaw(pair.b, &data, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), "raw!");
    Internal_DelArrayA(data);

    // The end of the stream makes the other side readable too, so the wait returns and the receive
    // finds the connection closed instead of idle.
    SocketShutdownBoth(pair.a);
    ASSERT_TRUE(nettest::WaitReadable(pair.b));
    EXPECT_EQ(RecvTCPPacket(pair.b, 0, &p), 0);
}

// A UDP socket on 127.0.0.1 with an ephemeral port.
SocketHandle BoundUdp(uint16_t* port) {
    SocketHandle s = SocketOpen(SocketKind::Udp4);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    // Port 0 lets the system choose, so the real number can only be asked for after the bind.
    if (!SocketBind4(s, loopback, 0)) return kInvalidSocket;
    *port = LocalPort(s);
    return s;
}

// An empty datagram reports nothing waiting yet heads the queue: it must not hide
// the datagrams behind it.
TEST(Datagrams, AnEmptyDatagramDoesNotBlockTheOnesBehindIt) {
    uint16_t port = 0;
    SocketHandle receiver = BoundUdp(&port);
    ASSERT_NE(receiver, kInvalidSocket);
    SocketHandle sender = SocketOpen(SocketKind::Udp4);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    const SocketAddress to = Ipv4SocketAddress(loopback, port);
    ASSERT_EQ(SocketSendTo(sender, to, "", 0), 0);
    ASSERT_EQ(SocketSendTo(sender, to, "after", 5), 5);
    std::string got;
    // The empty datagram may use up a receive without giving data, so several calls are allowed.
    // The wait stands last in the condition so that it is skipped once the text has arrived.
    for (int call = 0; call < 4 && got.empty() && nettest::WaitReadable(receiver); ++call) {
        uint8_t* data = nullptr;
        int32_t length = 0;
        // Room and alignment for a socket address of either IP family.
        alignas(8) uint8_t from[128] = {};
        if (RecvUDPRaw(receiver, reinterpret_cast<sockaddr*>(from), sizeof from, &data, &length) && data) {
            got.assign(reinterpret_cast<char*>(data), static_cast<size_t>(length));
        }
        Internal_DelArrayA(data);
    }
    EXPECT_EQ(got, "after");
    SocketClose(sender);
    SocketClose(receiver);
}

#if !defined(_WIN32)
// A datagram to a port where nobody listens comes back as an error on a connected
// socket: the next receive reports the socket closed. Linux only: Windows (and Wine)
// keep the unreachable port for a later receive, and the poll sees nothing.
TEST(Datagrams, ConnectedSocketToNobodyReportsClosed) {
    LogCapture log;
    uint16_t port = 0;
    // Binding and closing at once yields a port number that was free a moment ago and has no
    // listener now.
    SocketClose(BoundUdp(&port));
    uint16_t own = 0;
    SocketHandle udp = BoundUdp(&own);
    uint32_t loopback = 0;
    Ipv4TextToBinary("127.0.0.1", &loopback);
    // The connect is what lets the system hand the unreachable port back to this socket; an
    // unconnected UDP socket would normally not hear of it. The send itself still succeeds,
    // because the error arrives later.
    ASSERT_EQ(SocketConnect4(udp, loopback, port), 0);
    ASSERT_EQ(SocketSend(udp, "anyone?", 7), 7);
    ASSERT_TRUE(nettest::WaitReadable(udp));
    uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(RecvUDPRaw(udp, nullptr, 0, &data, &length), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(log.CountContaining("RecvUDPRaw socket closed, nSocketFD = " + std::to_string(static_cast<int>(udp))),
              1u);
    SocketClose(udp);
}
#endif

// Missing arguments fail before touching the socket; a hung-up peer shows as closed.
TEST(Datagrams, MissingArgumentsAndClosedSockets) {
    LogCapture log;
    uint16_t port = 0;
    SocketHandle udp = BoundUdp(&port);
    uint8_t* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(RecvUDPRaw(udp, nullptr, 0, nullptr, &length), 0);
    EXPECT_EQ(RecvUDPRaw(udp, nullptr, 0, &data, nullptr), 0);
    EXPECT_EQ(RecvTCPRaw(udp, nullptr, &length), 0);
    EXPECT_EQ(RecvTCPRaw(udp, &data, nullptr), 0);
    EXPECT_EQ(SendUDPRaw(udp, port, nullptr, 1), 0);
    EXPECT_EQ(SendUDPRaw(udp, port, "x", 0), 0);
    EXPECT_EQ(SendUDPRawTo(udp, "127.0.0.1", port, nullptr, 1), 0);
    EXPECT_EQ(SendUDPRawTo(udp, "127.0.0.1", port, "x", -1), 0);
    EXPECT_EQ(SendUDPRawTo(udp, nullptr, port, "x", 1), 0);
    // Just one of the calls above has a null address, and it must be named in the log instead of
    // failing silently.
    EXPECT_EQ(log.CountContaining("SendUDPRawTo: invalid address (null)"), 1u);
    // A socket of the caller's is only configured, and stays open.
    BoradcastRaw(udp, port, nullptr, 0, 0);
    BoradcastRaw(udp, port, "x", 0, 0);
    // The socket sends to its own port, which shows that the two broadcast calls without data left
    // it open and usable.
    ASSERT_EQ(SendUDPRawTo(udp, "127.0.0.1", port, "still", 5), 1);
    ASSERT_TRUE(nettest::WaitReadable(udp));
    // The sender's address is optional: null with size 0 is accepted, unlike a missing data or
    // length pointer.
    ASSERT_EQ(RecvUDPRaw(udp, nullptr, 0, &data, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), "still");
    Internal_DelArrayA(data);
    SocketClose(udp);

    Pair pair;
    EXPECT_EQ(SendTCPRaw(pair.a, reinterpret_cast<const uint8_t*>("x"), 0), 0);
    ASSERT_EQ(SendTCPRaw(pair.a, reinterpret_cast<const uint8_t*>("x"), 1), 1);
    ASSERT_TRUE(nettest::WaitReadable(pair.b));
    EXPECT_EQ(IsSocketClosed(pair.b), 0);  // only readable
    ASSERT_EQ(RecvTCPRaw(pair.b, &data, &length), 1);
    Internal_DelArrayA(data);
    // Readable alone does not mean closed. After the shutdown the socket is readable with no bytes
    // waiting, and that is when it counts as closed.
    SocketShutdownBoth(pair.a);
    ASSERT_TRUE(nettest::WaitReadable(pair.b));
    EXPECT_EQ(IsSocketClosed(pair.b), 1);
    EXPECT_EQ(RecvTCPRaw(pair.b, &data, &length), 0);
    EXPECT_EQ(log.CountContaining("RecvTCPRaw socket closed, nSocketFD = " + std::to_string(static_cast<int>(pair.b))),
              1u);
}

TEST(Connect, ConnectsRefusesAndCancels) {
    LogCapture log;
    uint16_t port = 0;
    SocketHandle listening = nettest::Listen(&port);
    SocketHandle s = SocketOpen(SocketKind::Tcp4);
    EXPECT_EQ(AsyncConnect(s, "127.0.0.1", port, 1000, nullptr), 1);
    char address[16] = "";
    EXPECT_EQ(GetPeerAddrPort(s, address, sizeof address), port);
    EXPECT_STREQ(address, "127.0.0.1");
    SocketClose(s);

    s = SocketOpen(SocketKind::Tcp4);
    EXPECT_EQ(AsyncConnect(s, "localhost", port, 1000, nullptr), 1);
    SocketClose(s);
    // Closing the listener leaves the same port with nobody behind it, so the next connect is
    // refused.
    SocketClose(listening);

    s = SocketOpen(SocketKind::Tcp4);
    EXPECT_EQ(AsyncConnect(s, "127.0.0.1", port, 1000, nullptr), 0);  // nobody listens any more
    SocketClose(s);

    nettest::FullListener full;
    // Set before the call, so the connect gives up although its time-out is 5000 ms. The full
    // listener keeps the attempt pending; otherwise it could succeed before the flag is looked at.
    int32_t cancel = 1;
    s = SocketOpen(SocketKind::Tcp4);
    EXPECT_EQ(AsyncConnect(s, "127.0.0.1", full.port, 5000, &cancel), 0);
    EXPECT_EQ(log.CountContaining("AsyncConnect: cancel connect"), 1u);
    SocketClose(s);

    // A time-out below 100 ms still makes one wait of 100 ms.
    s = SocketOpen(SocketKind::Tcp4);
    uint32_t before = MS_GetTime();
    EXPECT_EQ(AsyncConnect(s, "127.0.0.1", full.port, 50, nullptr), 0);
    // The unsigned difference stays right when the millisecond counter wraps. The bound is 99
    // rather than 100 because two readings of a millisecond clock can round one short.
    EXPECT_GE(MS_GetTime() - before, 99u);
    SocketClose(s);
    EXPECT_EQ(GetPeerAddrPort(kInvalidSocket - 1, address, sizeof address), 0);
    CBaseStringA text;
    EXPECT_EQ(GetPeerAddressText(kInvalidSocket - 1, text), 0);
    // Both queries for the peer's address fail on the bad handle, and each writes a line.
    EXPECT_EQ(log.CountContaining("getpeername of socket"), 2u);

    // Names that do not resolve to a usable IPv4 address, and text that looks like one
    // but is not.
    for (const char* host : {"no-such-host.invalid", "1..3.4"}) {
        s = SocketOpen(SocketKind::Tcp4);
        // Cleared first, so that the non-zero error afterwards must come from this connect and not
        // from an earlier one.
        SocketSetLastError(0);
        EXPECT_EQ(AsyncConnect(s, host, port, 1000, nullptr), 0) << host;
        EXPECT_NE(SocketLastError(), 0) << host;
        SocketClose(s);
    }
}

// The peer's address goes into the caller's buffer, cut to its size; the port comes
// back without a buffer too.
TEST(Connect, PeerAddressIntoBuffersOfEverySize) {
    Pair pair;
    // The accepted side's own port is the port that the connecting side sees as its peer.
    const uint16_t port = LocalPort(pair.b);
    char address[16];
    struct Case {
        char* buffer;
        int32_t size;
        const char* text;
    } cases[] = {{address, 16, "127.0.0.1"},
                 {address, 4, "127"},
                 {address, 1, ""},
                 {nullptr, 16, nullptr},
                 {address, 0, nullptr}};
    for (const auto& c : cases) {
        // Refills the buffer with its terminator for each case. Size 4 leaves room for three
        // characters and the zero, size 1 for the zero alone, and a null buffer or size 0 must
        // leave this text as it was.
        memcpy(address, "untouched", 10);
        EXPECT_EQ(GetPeerAddrPort(pair.a, c.buffer, c.size), port) << c.size;
        EXPECT_STREQ(address, c.text ? c.text : "untouched") << c.size;
    }
}

// A handle that names no socket: every call fails, or answers nothing, and leaves an error.
TEST(Backend, CallsOnAHandleThatIsNoSocket) {
    // The value 1073741824 lies far above the handles a process gets in practice, so it names no
    // open socket.
    const SocketHandle none = SocketHandle{1} << 30;
    uint8_t byte = 0;
    uint32_t waiting = 0;
    std::string address;
    uint16_t port = 0;
    uint32_t loopback = 0;
    ASSERT_TRUE(Ipv4TextToBinary("127.0.0.1", &loopback));
    const SocketAddress to = Ipv4SocketAddress(loopback, 9);
    struct Case {
        const char* call;
        std::function<bool()> fails;
    } cases[] = {
        {"broadcast", [&] { return !SocketSetBroadcast(none, true); }},
        {"no delay", [&] { return !SocketSetNoDelay(none); }},
        {"non-blocking", [&] { return !SocketSetNonBlocking(none, true); }},
        {"send time-out", [&] { return !SocketSetSendTimeout(none, 10); }},
        {"bytes waiting", [&] { return !SocketBytesWaiting(none, &waiting); }},
        {"send", [&] { return SocketSend(none, "x", 1) == -1; }},
        {"receive", [&] { return SocketRecv(none, &byte, 1) == -1; }},
        {"send to", [&] { return SocketSendTo(none, to, "x", 1) == -1; }},
        {"receive from", [&] { return SocketRecvFrom(none, &byte, 1, nullptr, 0) == -1; }},
        {"listen", [&] { return !SocketListen(none, 1); }},
        {"accept", [&] { return SocketAccept(none) == kInvalidSocket; }},
        {"local port", [&] { return LocalPort(none) == 0; }},
        {"peer name", [&] { return !SocketPeerName(none, &address, &port); }},
        {"family", [&] { return !SocketIsIpv6(none); }},
        {"own address", [&] { return !SocketIsOwnAddress(none, to.Raw()); }},
    };
    for (const auto& c : cases) {
        // A false or a 0 can be an ordinary answer for some of these calls. Only an error that was
        // zero before and is not zero afterwards tells a failure apart.
        SocketSetLastError(0);
        EXPECT_TRUE(c.fails()) << c.call;
        EXPECT_NE(SocketLastError(), 0) << c.call;
    }
    // The error of the query itself comes back as the socket's error.
    EXPECT_NE(SocketPendingError(none), 0);
    // A poll reports the handle as invalid, or fails as a whole.
    PollEntry e{none, kPollIn, 0};
    // Systems differ here: one counts the entry and flags it as invalid, another fails the whole
    // poll with a negative result. Both are accepted, but a result of 0 is not.
    const int polled = SocketPoll(&e, 1, 0);
    EXPECT_TRUE(polled < 0 || (polled == 1 && (e.revents & kPollNval))) << polled;
}

// What the address helpers take that is not an address.
TEST(Backend, AddressHelpersWithoutAnAddress) {
    SocketAddress at;
    EXPECT_FALSE(ParseSocketAddress(nullptr, 1, &at));
    std::vector<SocketAddress> found;
    EXPECT_FALSE(ResolveSocketAddresses(nullptr, 1, &found));
    EXPECT_TRUE(found.empty());
    Pair pair;
    EXPECT_FALSE(SocketIsOwnAddress(pair.a, nullptr));
    // A numeric zone stays on the text.
    ASSERT_TRUE(ParseSocketAddress("fe80::1%1", 80, &at));
    // The zone must come back as the number 1, not as the name of an interface, so that the text
    // can be parsed again.
    EXPECT_EQ(SocketAddressText(at), "fe80::1%1");
}

// The check looks at the form only: an empty part in the middle passes, one at the end does not,
// and a first part of 0 is refused. The eleven-digit part exceeds 32 bits and must not wrap round
// into a valid value.
TEST(Text, ValidIpv4Addresses) {
    struct Case {
        const char* text;
        int32_t valid;
    } cases[] = {{"1.2.3.4", 1}, {"1..3.4", 1},    {"255.255.255.255", 1},  {"0.0.0.0", 0},   {"0.1.2.3", 0},
                 {"1.2.3", 0},   {"1.2.3.4.5", 0}, {"1.2.3.", 0},           {"256.1.1.1", 0}, {"1.2.3.4a", 0},
                 {"", 0},        {"a.b.c.d", 0},   {"1.2.3.99999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(IsValidSocketAddrV4(c.text), c.valid) << c.text;
    EXPECT_EQ(IsValidSocketAddrV4(nullptr), 0);
}

TEST(Text, ResolveLocalhost) {
    CBaseStringA address;
    ASSERT_EQ(ResolveHostname("localhost", address), 1);
    EXPECT_STREQ(address.GetString(), "127.0.0.1");
    EXPECT_EQ(ResolveHostname("no-such-host.invalid", address), 0);
    EXPECT_EQ(ResolveHostname(nullptr, address), 0);
    // "0" resolves to 0.0.0.0, which no connect can use.
    EXPECT_EQ(ResolveHostname("0", address), 0);
    // The failed calls before this left the caller's string alone, so it still holds the first
    // result.
    EXPECT_STREQ(address.GetString(), "127.0.0.1");
}

// The format is the length as decimal text, a zero byte, then the data: 3 bytes of abc make 1 + 1
// + 3 = 5 bytes in all.
TEST(Text, LengthData) {
    CBaseBuffer buffer;
    CreateLengthData(buffer, "abc", 3);
    std::vector<uint8_t> expected = {'3', 0, 'a', 'b', 'c'};
    ASSERT_EQ(buffer.GetAvailSize(), expected.size());
    EXPECT_EQ(memcmp(buffer.GetBuffer(), expected.data(), expected.size()), 0);

    // zero is the index of the zero byte and value the number in front of it, so 1 2 0 x gives 2
    // and 12. Without a zero byte both are 0, which is also the answer when the zero byte comes
    // first; a caller cannot tell the two apart.
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t zero, value;
    } cases[] = {{{'1', '2', 0, 'x'}, 2, 12}, {{'1', '2'}, 0, 0}, {{0}, 0, 0}, {{'-', '5', 0}, 2, -5}};
    for (const auto& c : cases) {
        int32_t zero = -1, value = -1;
        ParseLengthData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), &zero, &value);
        EXPECT_EQ(zero, c.zero);
        EXPECT_EQ(value, c.value);
        ParseLengthData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), nullptr, nullptr);
    }
    int32_t zero = -1, value = -1;
    ParseLengthData(nullptr, 4, &zero, &value);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(value, 0);
    value = -1;
    // The size wins over the content: with size 0 the digit 7 must not be read.
    ParseLengthData("7", 0, nullptr, &value);
    EXPECT_EQ(value, 0);

    // The buffer still holds the 5 bytes from above, so a size of 2 shows that each call replaces
    // the content instead of adding to it.
    CreateLengthData(buffer, "abc", 0);
    ASSERT_EQ(buffer.GetAvailSize(), 2u);
    EXPECT_EQ(memcmp(buffer.GetBuffer(), "0", 2), 0);
    // With null data the length is still written as announced, and nothing follows the zero byte.
    CreateLengthData(buffer, nullptr, 5);
    ASSERT_EQ(buffer.GetAvailSize(), 2u);
    EXPECT_EQ(memcmp(buffer.GetBuffer(), "5", 2), 0);
}

}  // namespace
