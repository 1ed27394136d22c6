// Serial port calls given what they cannot work with: a baud rate of nothing, a handle
// that is no terminal, a descriptor that refuses the transfer outright.
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/temp_folder.h"

namespace {

using namespace norb::detail;

TEST(SerialPortPaths, BaudRateOfZeroIsRefusedBeforeTheTerminalIsTouched) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    uint32_t error = 0;
    SerialHandle port = SerialOpen(name, &error);
    ASSERT_NE(port, kInvalidSerial) << error;
    EXPECT_EQ(SerialConfigure(port, 0, 4096, &error), SerialSetupStep::kBuildSettings);
    EXPECT_EQ(error, static_cast<uint32_t>(EINVAL));
    EXPECT_EQ(SerialConfigure(port, 9600, 4096, &error), SerialSetupStep::kDone);
    EXPECT_EQ(error, 0u);
    SerialClose(port);
    close(slave);
    close(master);
}

// A handle to an ordinary file has no terminal settings to read.
TEST(SerialPortPaths, SettingsOfAFileAreNotApplied) {
    TempFolder temp;
    const std::string path = temp.Path() + "/not-a-port";
    std::ofstream(path) << "x";
    uint32_t error = 0;
    EXPECT_EQ(SerialOpen(path.c_str(), &error), kInvalidSerial);
    EXPECT_EQ(error, static_cast<uint32_t>(ENOTTY));
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(SerialConfigure(fd, 9600, 4096, &error), SerialSetupStep::kApplySettings);
    EXPECT_EQ(error, static_cast<uint32_t>(ENOTTY));
    close(fd);
}

// Errors other than a device that left and "nothing now" end the transfer as failed.
TEST(SerialPortPaths, TransferThatTheDescriptorRefusesFails) {
    TempFolder temp;
    const int folder = open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    char buffer[16];
    uint32_t done = 99;
    EXPECT_EQ(SerialRead(folder, buffer, sizeof buffer, 1000, true, nullptr, &done), SerialIoStatus::kFailed);
    EXPECT_EQ(done, 0u);
    done = 99;
    EXPECT_EQ(SerialWrite(folder, "data", 4, 1000, &done), SerialIoStatus::kFailed);
    EXPECT_EQ(done, 0u);
    close(folder);
}

// Calls on no port at all fail (or do nothing) without touching any descriptor.
TEST(SerialPortPaths, NoPortIsRefusedByEveryCall) {
    char buffer[4];
    uint32_t done = 99;
    EXPECT_EQ(SerialRead(kInvalidSerial, buffer, sizeof buffer, 0, false, nullptr, &done), SerialIoStatus::kFailed);
    EXPECT_EQ(done, 0u);
    done = 99;
    EXPECT_EQ(SerialWrite(kInvalidSerial, "x", 1, 0, &done), SerialIoStatus::kFailed);
    EXPECT_EQ(done, 0u);
    SerialPurge(kInvalidSerial, true, true);
    SerialClose(kInvalidSerial);
}

// Only "COM" and a number up to the driver's range map to a ttyS device; other names
// are device names of their own.
TEST(SerialPortPaths, NamesThatAreNoComNumber) {
    struct Case {
        const char* name;
        const char* path;
    };
    for (const Case& c : {Case{"COM1x", "/dev/COM1x"}, Case{"COM9999999", "/dev/COM9999999"}, Case{"CON1", "/dev/CON1"},
                          Case{"COMx", "/dev/COMx"}, Case{"cOm12", "/dev/ttyS11"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SerialDevicePath(c.name), c.path);
    }
    EXPECT_EQ(SerialDevicePath(nullptr), "/dev/");
}

}  // namespace
