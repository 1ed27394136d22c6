/*
 * Drives a serial port class through its public calls and judges it by three things at once:
 * return values, the bytes seen at the other end of a pseudo-terminal, and the captured log lines.
 * In the fixture tests the port is already open at 115200 on the slave end, and the test plays the
 * device on the master end. Several tests need a fixed order: wait until sent bytes reach the
 * port's queue before a read with timeout 0, and join helper threads before looking at what they
 * stored. The last test links two ports through a socat process and is skipped when that link does
 * not come up.
 */
#include <norb/serial.h>

#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that socat runs
// with this process's environment.
extern char** environ;

namespace {

// A pseudo-terminal pair: the port under test opens the slave by its path, the
// test plays the device on the master.
class PtyPair {
public:
    PtyPair() {
        char name[256];
        // On failure mPath stays empty, which is what SetUp checks before it opens the port.
        if (openpty(&mMaster, &mSlave, name, nullptr, nullptr) != 0) return;
        mPath = name;
        // Non-blocking, so that a full or empty terminal makes read and write fail at once and the
        // helpers can wait in poll with a time limit. The present flags are read first so that
        // they are kept.
        fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
    }
    ~PtyPair() {
        CloseMaster();
        if (mSlave >= 0) close(mSlave);
    }
    const std::string& path() const { return mPath; }
    int slave() const { return mSlave; }

    // Hangs up the slave side, which is how a test makes the device vanish. The -1 keeps the
    // destructor from closing the same number again after it may have been reused.
    void CloseMaster() {
        if (mMaster >= 0) close(mMaster);
        mMaster = -1;
    }
    // One write may take just a part of the data, so the loop moves on by what was accepted and
    // waits for room when nothing was.
    void Send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(mMaster, data.data() + done, data.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                WaitFor(POLLOUT);
        }
    }
    // Waits until the port side has the bytes sent so far in its input queue.
    void WaitDelivered(size_t bytes) {
        // Bytes written to the master can take a moment to reach the slave's queue. FIONREAD
        // counts what is unread, so the argument is the number still waiting: after "hello" has
        // been read, the next ten bytes need 10, not 15. After about 20 s it gives up silently,
        // and the caller's next check shows the shortfall.
        for (int i = 0; i < 20000; ++i) {
            int queued = 0;
            if (ioctl(mSlave, FIONREAD, &queued) == 0 && static_cast<size_t>(queued) >= bytes) return;
            HQ_Sleep(1);
        }
    }
    // Everything the port has written so far, until nothing more comes for idleMs.
    std::string Drain(int idleMs = 100) {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = read(mMaster, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<size_t>(n));
                continue;
            }
            pollfd p{mMaster, POLLIN, 0};
            // The idle time starts anew after each arrival, so this returns once the port has been
            // quiet for one whole idleMs.
            if (poll(&p, 1, idleMs) <= 0) return out;
        }
    }
    // Reads exactly n bytes.
    std::string Receive(size_t n) {
        std::string out;
        char buf[65536];
        while (out.size() < n) {
            // The cap leaves bytes beyond n in the terminal for the next call. If nothing comes
            // for 20 s the result is short and the caller's comparison fails instead of hanging.
            ssize_t r = read(mMaster, buf, std::min(sizeof buf, n - out.size()));
            if (r > 0)
                out.append(buf, static_cast<size_t>(r));
            else if (!WaitFor(POLLIN))
                break;
        }
        return out;
    }

private:
    bool WaitFor(short events) {
        pollfd p{mMaster, events, 0};
        return poll(&p, 1, 20000) > 0;
    }

    int mMaster = -1;
    // Kept open for the pair's whole life: it gives access to the terminal's queue and settings,
    // and the master sees no hang-up while the port under test is closed.
    int mSlave = -1;
    std::string mPath;
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // 31 is odd, so the 256 bytes of a block all differ, and i / 256 shifts each block by one:
    // byte 0 is 0, byte 1 is 31, byte 256 is 1. A lost, doubled or swapped block therefore shows.
    // The pattern repeats after 65536 bytes.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
    return s;
}

class SerialPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path().empty());
        ASSERT_EQ(port.OpenSerial(pty.path().c_str(), 115200), 1);
    }
    // Declared before the port, so it is destroyed after it and the port closes while its terminal
    // still exists.
    PtyPair pty;
    CSerialUtil port;
};

TEST(SerialOpen, LogsTheDeviceAndSetsRawFrameAtTheBaudRate) {
    struct Case {
        uint32_t baud;
        speed_t code;  // the termios constant, or BOTHER for a free rate
    };
    // 256000 and 250000 have no termios constant of their own, so the speed bits must read back as
    // this marker for a freely chosen rate.
    const speed_t kBother = 0010000;
    const Case cases[] = {{9600, B9600}, {115200, B115200}, {4000000, B4000000}, {256000, kBother}, {250000, kBother}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        LogCapture log;
        LogCapture::Plain();
        PtyPair pty;
        CSerialUtil port;
        ASSERT_EQ(port.OpenSerial(pty.path().c_str(), c.baud), 1);
        EXPECT_EQ(port.IsOpened(), 1);
        std::vector<std::string> lines = log.Lines();
        ASSERT_GE(lines.size(), 2u);
        // Opening closes first, even when nothing is open yet; 0xffffffff is the descriptor -1
        // printed as 32-bit hex.
        EXPECT_EQ(lines[0], "[I]=> CloseSerial: mSerialFile=0xffffffff\r\n");
        EXPECT_EQ(lines[1],
                  "[I]=> Prepare Open Serial: Com=" + pty.path() + " BaudRate=" + std::to_string(c.baud) + "\r\n");
        // The descriptor number differs from run to run, so the match ends at its 0x.
        EXPECT_EQ(log.CountContaining("OpenSerial: Com=" + pty.path() + " BaudRate=" + std::to_string(c.baud) +
                                      ", Success=1, mSerialFile=0x"),
                  1u);

        termios tio;
        // Settings belong to the terminal, not to one descriptor, so the test's own slave
        // descriptor shows what the port has set.
        ASSERT_EQ(tcgetattr(pty.slave(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & CBAUD, c.code);
        EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        // With these on, input would wait for a newline, be sent back to the device, or turn byte
        // 0x03 into a signal. The next checks do the same for XON/XOFF and for 0x0D becoming 0x0A.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    }
}

TEST(SerialOpen, NumberNamesComPortAndFailuresLeaveThePortClosed) {
    LogCapture log;
    LogCapture::Plain();
    CSerialUtil port;
    // COM3 is /dev/ttyS2; whether this machine has one does not matter here.
    int32_t opened = port.OpenSerial(3, 9600);
    EXPECT_EQ(log.CountContaining("[I]=> Prepare Open Serial: Com=/dev/ttyS2 BaudRate=9600\r\n"), 1u);
    EXPECT_EQ(port.IsOpened(), opened);
    port.CloseSerial();

    // The first open may have failed and logged its own Success=0 line, which would upset the
    // counts below.
    log.Clear();
    EXPECT_EQ(port.OpenSerial("/nonexistent/port", 9600), 0);
    EXPECT_EQ(port.IsOpened(), 0);
    // The number is errno: 2 is ENOENT here, and 25 further down is ENOTTY.
    EXPECT_EQ(log.CountContaining("[I]=> Open /nonexistent/port failed:2\r\n"), 1u);
    EXPECT_EQ(log.CountContaining("Success=0, mSerialFile=0xffffffff\r\n"), 1u);
    // A regular file is not a terminal.
    EXPECT_EQ(port.OpenSerial("/proc/self/status", 9600), 0);
    EXPECT_EQ(log.CountContaining("[I]=> Open /proc/self/status failed:25\r\n"), 1u);
    // Nothing works on a closed port, and nothing is logged for it.
    log.Clear();
    char buf[4];
    EXPECT_EQ(port.ReadData(buf, 4, 0, 0), 0u);
    EXPECT_EQ(port.WriteData("ab", 2, 100), 0u);
    port.ResetInputBuffer(0);
    port.ResetOutputBuffer();
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SerialPty, OpenIsExclusiveAndReOpenUsesTheStoredName) {
    LogCapture log;
    LogCapture::Plain();
    CSerialUtil second;
    EXPECT_EQ(second.OpenSerial(pty.path().c_str(), 9600), 0);
    EXPECT_EQ(log.CountContaining("[I]=> Open " + pty.path() + " failed:"), 1u);
    // The path refuses a second open, so this succeeds just when the port gives up its own hold
    // before opening again.
    EXPECT_EQ(port.ReOpen(), 1);
    EXPECT_EQ(port.IsOpened(), 1);
    port.CloseSerial();
    EXPECT_EQ(port.IsOpened(), 0);
    // The second port takes the path from its failed OpenSerial, so a failed open must still store
    // the name.
    EXPECT_EQ(second.ReOpen(), 1);
}

TEST_F(SerialPty, FirstDataReadReturnsWhatIsThere) {
    char buf[100];
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 0, 0), 0u);  // nothing waits: at once
    pty.Send("hello");
    // The read below has timeout 0 and takes what is queued at that moment, so the bytes must have
    // arrived first.
    pty.WaitDelivered(5);
    ASSERT_EQ(port.ReadData(buf, sizeof buf, 0, 0), 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // A buffer smaller than what waits takes its size; the rest stays for the next read.
    pty.Send("0123456789");
    pty.WaitDelivered(10);
    EXPECT_EQ(port.ReadData(buf, 4, 1000, 0), 4u);
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 1000, 0), 6u);
    EXPECT_EQ(std::string(buf, 6), "456789");
}

TEST_F(SerialPty, FirstDataReadWaitsUntilDataOrTimeout) {
    char buf[16];
    uint32_t start = MS_GetTime();
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 150, 0), 0u);
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x86 it is
    // 0x96, which is 150.
    EXPECT_GE(MS_GetTime() - start, 150u);

    std::thread sender([this] {
        HQ_Sleep(50);
        pty.Send("x");
    });
    // The 20 s are just an upper bound. One byte ends the wait although the buffer has room for
    // 16.
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 20000, 0), 1u);
    EXPECT_EQ(buf[0], 'x');
    sender.join();
}

TEST_F(SerialPty, FillReadWaitsForTheWholeBufferOrTheTimeout) {
    std::string data = Pattern(40);
    pty.Send(data);
    char buf[100];
    uint32_t start = MS_GetTime();
    // The last argument 1 asks for a full buffer: 40 of 100 bytes are there, so the call uses up
    // its 300 ms and then hands over the part it has.
    ASSERT_EQ(port.ReadData(buf, 100, 300, 1), 40u);
    EXPECT_GE(MS_GetTime() - start, 300u);
    EXPECT_EQ(std::string(buf, 40), data);

    // Data that arrives in pieces is gathered until the buffer is full.
    std::string more = Pattern(100);
    std::thread sender([&] {
        for (size_t i = 0; i < more.size(); i += 25) {
            pty.Send(more.substr(i, 25));
            HQ_Sleep(10);
        }
    });
    ASSERT_EQ(port.ReadData(buf, 100, 20000, 1), 100u);
    EXPECT_EQ(std::string(buf, 100), more);
    sender.join();
}

TEST_F(SerialPty, CancelEndsAWaitingFirstDataRead) {
    LogCapture log;
    LogCapture::Plain();
    std::atomic<bool> done{false};
    // Starts at 1 so that the 0 checked later must come from the read. It needs no atomic because
    // it is looked at after the join.
    uint32_t got = 1;
    std::thread reader([&] {
        char buf[16];
        got = port.ReadData(buf, sizeof buf, 600000, 0);
        done = true;
    });
    // The flag is cleared when a read starts, so keep cancelling until the read has ended.
    while (!done) {
        port.CancelRead();
        HQ_Sleep(5);
    }
    reader.join();
    EXPECT_EQ(got, 0u);
    EXPECT_GE(log.CountContaining("[I]=> Cancel Read Data\r\n"), 1u);
    EXPECT_EQ(port.IsOpened(), 1);
}

TEST_F(SerialPty, WritesArriveWholeAndInOrder) {
    struct Case {
        uint32_t length, packet;
    };
    // 1000 bytes in packets of 256 end in a short one of 232. The others cover packet size 0,
    // exactly one packet, a packet larger than the data, and a single byte.
    for (const Case& c : {Case{1000, 256}, Case{1000, 0}, Case{1000, 1000}, Case{1000, 5000}, Case{1, 1}}) {
        SCOPED_TRACE(c.packet);
        std::string data = Pattern(c.length);
        EXPECT_EQ(port.WriteData(data.data(), c.length, 20000, c.packet, 0, nullptr), c.length);
        EXPECT_EQ(pty.Receive(c.length), data);
    }
}

TEST_F(SerialPty, CancelFlagStopsWritingAtAPacketBoundary) {
    const int32_t set = 1;
    std::string data = Pattern(1000);
    EXPECT_EQ(port.WriteData(data.data(), 1000, 20000, 256, 0, &set), 0u);
    EXPECT_EQ(pty.Drain(50), "");

    // Once the device has seen some data it raises the flag, and goes on reading so
    // that the packet under way can finish. More than the terminal buffers hold is
    // written, so the writer is still busy when the flag goes up.
    const uint32_t total = 4 << 20;
    std::string big = Pattern(total);
    int32_t cancel = 0;
    std::atomic<bool> writerDone{false};
    std::string seen;
    std::thread device([&] {
        seen = pty.Receive(4096);
        // WriteData takes a plain int32_t pointer, so the flag is stored with the builtin while
        // the writer may be reading it.
        __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
        while (!writerDone) seen += pty.Drain(1);
    });
    uint32_t written = port.WriteData(big.data(), total, 60000, 256, 0, &cancel);
    writerDone = true;
    device.join();
    // The device thread has been joined, so seen belongs to this thread again; this collects what
    // was still in the terminal.
    seen += pty.Drain();
    EXPECT_LT(written, total);
    EXPECT_EQ(written % 256, 0u);
    // The returned count must match what the device got: nothing counted but unsent, nothing sent
    // but uncounted.
    EXPECT_EQ(seen, big.substr(0, written));
}

TEST_F(SerialPty, WriteThatCannotGoOutStopsWithItsLogLine) {
    LogCapture log;
    LogCapture::Plain();
    // Nobody reads the master, so the terminal's buffer fills and a packet times out.
    const uint32_t total = 4 << 20;
    std::string big = Pattern(total);
    uint32_t written = port.WriteData(big.data(), total, 20000, 4096, 50, nullptr);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, total);
    EXPECT_EQ(log.CountContaining("[I]=> WriteOnePacket write 0 bytes, total need write " + std::to_string(total) +
                                  ", has write " + std::to_string(written) + "\r\n"),
              1u);
    EXPECT_EQ(port.IsOpened(), 1);
    // What waits in the terminal is exactly the prefix reported as written, so the packet that
    // timed out left no stray bytes.
    EXPECT_EQ(pty.Drain(), big.substr(0, written));
}

TEST_F(SerialPty, ResetInputBufferDiscardsReceivedData) {
    for (uint32_t drain : {0u, 100u}) {
        SCOPED_TRACE(drain);
        pty.Send("stale data");
        // Bytes still on their way during the reset could turn up after it and be read as stale
        // data.
        pty.WaitDelivered(10);
        port.ResetInputBuffer(drain);
        char buf[32];
        EXPECT_EQ(port.ReadData(buf, sizeof buf, 0, 0), 0u);
        pty.Send("fresh");
        pty.WaitDelivered(5);
        ASSERT_EQ(port.ReadData(buf, sizeof buf, 1000, 0), 5u);
        EXPECT_EQ(std::string(buf, 5), "fresh");
    }
    port.ResetOutputBuffer();
    EXPECT_EQ(port.IsOpened(), 1);
}

TEST_F(SerialPty, VanishedDeviceClosesThePortOnRead) {
    LogCapture log;
    LogCapture::Plain();
    pty.CloseMaster();
    char buf[8];
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 100, 0), 0u);
    // ReadData returns 0 for a timeout as well, so this is what tells a lost device from a quiet
    // one.
    EXPECT_EQ(port.IsOpened(), 0);
    EXPECT_EQ(log.CountContaining("[I]=> ReadData Failed, Serial Port(" + pty.path() +
                                  ") NOT found, CloseSerial: mSerialFile=0x"),
              1u);
    EXPECT_EQ(port.ReadData(buf, sizeof buf, 100, 0), 0u);
    EXPECT_EQ(port.ReOpen(), 0);
}

TEST_F(SerialPty, VanishedDeviceClosesThePortOnWrite) {
    LogCapture log;
    LogCapture::Plain();
    pty.CloseMaster();
    EXPECT_EQ(port.WriteData("abc", 3, 1000), 0u);
    EXPECT_EQ(port.IsOpened(), 0);
    EXPECT_EQ(log.CountContaining("[I]=> WriteOnePacket Failed, Serial Port(" + pty.path() +
                                  ") NOT found, CloseSerial: mSerialFile=0x"),
              1u);
}

// Two terminals linked by socat, as a null-modem cable between two ports.
class SocatLink {
public:
    SocatLink() {
        // mkdtemp rewrites the X characters in place, hence a writable array. A directory of its
        // own keeps the link names of parallel runs apart.
        char tmpl[] = "/tmp/norb_socat_XXXXXX";
        if (!mkdtemp(tmpl)) return;
        mDir = tmpl;
        a = mDir + "/a";
        b = mDir + "/b";
        std::string ea = "pty,raw,echo=0,link=" + a, eb = "pty,raw,echo=0,link=" + b;
        const char* argv[] = {"socat", ea.c_str(), eb.c_str(), nullptr};
        // posix_spawnp returns the error number itself, with 0 for success. A mPid of -1 stands
        // for no process.
        if (posix_spawnp(&mPid, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) mPid = -1;
        // socat makes its links some time after it starts, so this waits up to about 20 s for
        // both, and not at all without a process.
        for (int i = 0; mPid > 0 && i < 20000 && !(Exists(a) && Exists(b)); ++i) HQ_Sleep(1);
    }
    ~SocatLink() {
        Stop();
        rmdir(mDir.c_str());
    }
    bool Ready() const { return mPid > 0 && Exists(a) && Exists(b); }
    void Stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGTERM);
        // Once socat has been reaped its ends of both terminals are closed, so a read that follows
        // Stop meets the hang-up. The -1 below makes the destructor's second Stop do nothing.
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }
    std::string a, b;

private:
    static bool Exists(const std::string& p) {
        struct stat st;
        // stat follows the link, so this is true once the terminal behind it exists too.
        return stat(p.c_str(), &st) == 0;
    }
    std::string mDir;
    pid_t mPid = -1;
};

TEST(SerialSocat, TwoPortsTalkAndAPortClosesWhenItsLinkGoes) {
    SocatLink link;
    if (!link.Ready()) GTEST_SKIP() << "socat is not available";
    CSerialUtil a, b;
    ASSERT_EQ(a.OpenSerial(link.a.c_str(), 4000000), 1);
    ASSERT_EQ(b.OpenSerial(link.b.c_str(), 4000000), 1);
    std::string data = Pattern(3000);
    EXPECT_EQ(a.WriteData(data.data(), 3000, 20000, 512, 0, nullptr), 3000u);
    std::string got(3000, '\0');
    EXPECT_EQ(b.ReadData(&got[0], 3000, 20000, 1), 3000u);
    EXPECT_EQ(got, data);

    LogCapture log;
    LogCapture::Plain();
    link.Stop();
    char buf[8];
    EXPECT_EQ(b.ReadData(buf, sizeof buf, 1000, 0), 0u);
    EXPECT_EQ(b.IsOpened(), 0);
    // The log names the port by the link path it was opened with, not by the terminal behind it.
    EXPECT_EQ(log.CountContaining("[I]=> ReadData Failed, Serial Port(" + link.b + ") NOT found"), 1u);
}

}  // namespace
