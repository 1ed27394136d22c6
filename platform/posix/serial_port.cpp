// Serial ports on termios2, poll and /sys/class/tty.
//
// Ports are opened non-blocking with VMIN = VTIME = 0, so read and write never
// wait inside the kernel; every wait is a poll with its own time limit. The
// termios2 interface takes any baud rate (BOTHER), which the glibc termios
// calls cannot, so this file speaks the kernel's ioctls directly.
#include "platform/serial_port.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace norb::detail {

namespace {

uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int Fd(SerialHandle port) { return static_cast<int>(port); }

bool IsGoneError(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE; }

bool EqualsIgnoreCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// "COM<n>" with n >= 1, any case: the number n, else 0.
long ComNumber(const char* name) {
    if (!(name[0] == 'C' || name[0] == 'c') || !(name[1] == 'O' || name[1] == 'o') ||
        !(name[2] == 'M' || name[2] == 'm') || name[3] < '0' || name[3] > '9')
        return 0;
    long n = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (*p < '0' || *p > '9' || n > 100000) return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

bool IsCharDevice(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

speed_t SpeedConstant(uint32_t baud) {
    static const struct {
        uint32_t rate;
        speed_t code;
    } kRates[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};
    for (const auto& r : kRates)
        if (r.rate == baud) return r.code;
    return BOTHER;
}

// ---------------------------------------------------------------- sysfs

std::string ReadAttribute(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buf[4096];
    ssize_t n;
    do n = read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0) return std::string();
    std::string s(buf, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string LinkBaseName(const std::string& link) {
    std::string target = RealPath(link);
    size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

uint16_t HexId(const std::string& text) {
    unsigned long v = strtoul(text.c_str(), nullptr, 16);
    return v > 0xFFFF ? 0 : static_cast<uint16_t>(v);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Orders ttyS2 before ttyS10: the letters, then the number.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t ia = a.find_last_not_of("0123456789") + 1, ib = b.find_last_not_of("0123456789") + 1;
    int c = a.compare(0, ia, b, 0, ib);
    if (c != 0) return c < 0;
    if (a.size() - ia != b.size() - ib) return a.size() - ia < b.size() - ib;
    return a.compare(ia, std::string::npos, b, ib, std::string::npos) < 0;
}

// USB details: the USB device is the nearest ancestor with an idVendor
// attribute; the interface below it may name itself.
void FillBusDetails(const std::string& sysfsRoot, const std::string& deviceDir, SerialPortDetail* port) {
    std::string devicesRoot = RealPath(sysfsRoot + "/devices");
    std::string interfaceName;
    std::string dir = deviceDir;
    for (int depth = 0; depth < 8 && !dir.empty() && dir != devicesRoot && StartsWith(dir, devicesRoot.c_str());
         ++depth) {
        if (interfaceName.empty()) interfaceName = ReadAttribute(dir + "/interface");
        if (PathExists(dir + "/idVendor")) {
            port->vendorId = HexId(ReadAttribute(dir + "/idVendor"));
            port->productId = HexId(ReadAttribute(dir + "/idProduct"));
            port->manufacturer = ReadAttribute(dir + "/manufacturer");
            port->serialNumber = ReadAttribute(dir + "/serial");
            port->description = ReadAttribute(dir + "/product");
            break;
        }
        dir.erase(dir.rfind('/'));
    }
    if (port->description.empty()) port->description = interfaceName;
    if (port->description.empty()) port->description = LinkBaseName(deviceDir + "/driver");
    if (port->description.empty()) port->description = port->portName;
}

}  // namespace

// ---------------------------------------------------------------- names

std::string SerialDevicePath(const char* portName) {
    if (!portName) portName = "";
    if (portName[0] == '/') return portName;
    if (long n = ComNumber(portName)) return "/dev/ttyS" + std::to_string(n - 1);
    return std::string("/dev/") + portName;
}

namespace {

// The tty entry's port, when a real serial device is behind it.
bool DescribePort(const std::string& sysfsRoot, const std::string& name, SerialPortDetail* port) {
    std::string entry = sysfsRoot + "/class/tty/" + name;
    // Virtual terminals, the console and pseudo-terminals have no device behind them.
    std::string deviceDir = RealPath(entry + "/device");
    if (deviceDir.empty()) return false;
    // The 8250 driver registers its legacy ports whether or not a UART answers;
    // only those whose type it has detected are real.
    if (StartsWith(name, "ttyS")) {
        std::string type = ReadAttribute(entry + "/type");
        if (type.empty() || strtol(type.c_str(), nullptr, 10) == 0) return false;
    }
    port->portName = name;
    port->devicePath = "/dev/" + name;
    port->bluetooth = StartsWith(name, "rfcomm") || LinkBaseName(deviceDir + "/subsystem") == "bluetooth";
    FillBusDetails(sysfsRoot, deviceDir, port);
    return true;
}

std::vector<std::string> TtyNames(const std::string& sysfsRoot) {
    std::vector<std::string> names;
    DIR* dir = opendir((sysfsRoot + "/class/tty").c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

}  // namespace

std::vector<SerialPortDetail> SerialListPortsIn(const std::string& sysfsRoot) {
    std::vector<SerialPortDetail> ports;
    for (const std::string& name : TtyNames(sysfsRoot)) {
        SerialPortDetail port;
        if (DescribePort(sysfsRoot, name, &port)) ports.push_back(std::move(port));
    }
    return ports;
}

std::vector<SerialPortDetail> SerialListPorts() { return SerialListPortsIn("/sys"); }

bool SerialPortPresent(const char* portName) {
    if (!portName || !portName[0]) return false;
    // Paths (a pseudo-terminal, a /dev/serial/by-id link) are present while their device node is.
    if (strchr(portName, '/')) return IsCharDevice(SerialDevicePath(portName));
    std::string wanted = portName;
    if (long n = ComNumber(portName)) wanted = "ttyS" + std::to_string(n - 1);
    SerialPortDetail port;
    // The read and write paths ask this after every empty wait: look at the one entry first.
    if (DescribePort("/sys", wanted, &port)) return true;
    for (const std::string& name : TtyNames("/sys"))
        if (name != wanted && EqualsIgnoreCase(name.c_str(), wanted.c_str()) && DescribePort("/sys", name, &port))
            return true;
    return false;
}

// ---------------------------------------------------------------- open and settings

SerialHandle SerialOpen(const char* devicePath, uint32_t* error) {
    int fd;
    do fd = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return kInvalidSerial;
    }
    termios2 tio;
    int err = 0;
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        err = errno == EINVAL ? ENOTTY : errno;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another handle (of this process or another) has the port: not shared, as on Windows.
        err = errno;
    } else if (ioctl(fd, TIOCEXCL) != 0) {
        err = errno;
    }
    if (err) {
        close(fd);
        *error = static_cast<uint32_t>(err);
        return kInvalidSerial;
    }
    *error = 0;
    return fd;
}

void SerialClose(SerialHandle port) {
    if (port == kInvalidSerial) return;
    ioctl(Fd(port), TIOCNXCL);
    close(Fd(port));
}

SerialSetupStep SerialConfigure(SerialHandle port, uint32_t baudRate, uint32_t /*queueSize*/, uint32_t* error) {
    *error = 0;
    if (baudRate == 0) {
        *error = EINVAL;
        return SerialSetupStep::kBuildSettings;
    }
    termios2 tio;
    if (ioctl(Fd(port), TCGETS2, &tio) != 0) {
        *error = static_cast<uint32_t>(errno);
        return SerialSetupStep::kApplySettings;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                          IXANY | INPCK | IUCLC | IMAXBEL);
    tio.c_iflag |= IGNPAR;
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    speed_t code = SpeedConstant(baudRate);
    tio.c_cflag |= code;
    tio.c_ispeed = baudRate;
    tio.c_ospeed = baudRate;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (ioctl(Fd(port), TCSETS2, &tio) != 0) {
        *error = static_cast<uint32_t>(errno);
        return SerialSetupStep::kApplySettings;
    }
    // The kernel sizes its tty buffers itself and keeps no error state to clear,
    // so the queue and error steps have nothing to do here.
    SerialPurge(port, true, true);
    return SerialSetupStep::kDone;
}

void SerialPurge(SerialHandle port, bool input, bool output) {
    if (port == kInvalidSerial || (!input && !output)) return;
    ioctl(Fd(port), TCFLSH, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH);
}

// ---------------------------------------------------------------- transfer

namespace {

// Counts what a read or write call returned into *done. True to make the next call (bytes
// moved, or a signal interrupted it); false when nothing moved, with *status kOk when the
// port has nothing to give or take at the moment.
bool Moved(ssize_t n, uint32_t* done, SerialIoStatus* status) {
    *status = SerialIoStatus::kOk;
    if (n > 0) {
        *done += static_cast<uint32_t>(n);
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    if (n < 0 && IsGoneError(errno)) {
        *status = SerialIoStatus::kGone;
    } else if (n < 0 && errno != EAGAIN) {
        *status = SerialIoStatus::kFailed;
    }
    return false;
}

}  // namespace

SerialIoStatus SerialRead(SerialHandle port, void* buffer, uint32_t size, uint32_t timeoutMs, bool untilFull,
                          const std::atomic<int32_t>* cancel, uint32_t* got) {
    *got = 0;
    if (port == kInvalidSerial) return SerialIoStatus::kFailed;
    char* out = static_cast<char*>(buffer);
    const uint64_t deadline = NowMs() + timeoutMs;
    bool hungUp = false;
    while (*got < size) {
        SerialIoStatus status;
        if (Moved(read(Fd(port), out + *got, size - *got), got, &status)) continue;
        if (status != SerialIoStatus::kOk) return status;
        // Nothing waits. A hung-up terminal reads as empty for ever.
        if (hungUp) return SerialIoStatus::kGone;
        if (*got > 0 && !untilFull) break;
        uint64_t now = NowMs();
        if (now >= deadline) break;
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        uint64_t wait = deadline - now;
        wait = std::min<uint64_t>(wait, cancel ? 10 : INT_MAX);
        pollfd p{Fd(port), POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(wait));
        if (r < 0 && errno != EINTR) return SerialIoStatus::kFailed;
        if (r > 0 && (p.revents & POLLNVAL)) return SerialIoStatus::kFailed;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR))) hungUp = true;
    }
    return SerialIoStatus::kOk;
}

SerialIoStatus SerialWrite(SerialHandle port, const void* data, uint32_t size, uint32_t timeoutMs, uint32_t* put) {
    *put = 0;
    if (port == kInvalidSerial) return SerialIoStatus::kFailed;
    const char* in = static_cast<const char*>(data);
    const uint64_t deadline = NowMs() + timeoutMs;
    while (*put < size) {
        SerialIoStatus status;
        if (Moved(write(Fd(port), in + *put, size - *put), put, &status)) continue;
        if (status != SerialIoStatus::kOk) return status;
        uint64_t now = NowMs();
        if (now >= deadline) break;
        pollfd p{Fd(port), POLLOUT, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
        if (r < 0 && errno != EINTR) return SerialIoStatus::kFailed;
        if (r > 0 && (p.revents & POLLNVAL)) return SerialIoStatus::kFailed;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR))) return SerialIoStatus::kGone;
    }
    return SerialIoStatus::kOk;
}

}  // namespace norb::detail
