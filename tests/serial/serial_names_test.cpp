// Port names and the port lists of the machine the tests run on, on every platform.
#include <norb/serial.h>

#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <ctype.h>

#include <string>

namespace {

TEST(SerialDiscovery, DevicePathsOfPortNames) {
    struct Case {
        const char* name;
        const char* path;
    };
#if defined(_WIN32)
    // The device prefix is added unless it is already there. The case of the name is kept, and an
    // empty name gives the bare prefix.
    const Case cases[] = {{"COM1", "\\\\.\\COM1"},
                          {"com12", "\\\\.\\com12"},
                          {"CNCA0", "\\\\.\\CNCA0"},
                          {"\\\\.\\COM3", "\\\\.\\COM3"},
                          {"", "\\\\.\\"}};
#else
    // COM followed by a number, in either case, maps to the ttyS port one lower, so com12 becomes
    // ttyS11. COM0 would need -1, and COM and COMx1 carry no plain number, so these go under /dev
    // like other names. A path that starts at the root is left as it is.
    const Case cases[] = {{"COM1", "/dev/ttyS0"},       {"com12", "/dev/ttyS11"},
                          {"ttyUSB0", "/dev/ttyUSB0"},  {"COM", "/dev/COM"},
                          {"COMx1", "/dev/COMx1"},      {"COM0", "/dev/COM0"},
                          {"/dev/pts/3", "/dev/pts/3"}, {"serial/by-id/x", "/dev/serial/by-id/x"}};
#endif
    for (const Case& c : cases) EXPECT_EQ(norb::detail::SerialDevicePath(c.name), c.path) << c.name;
}

// The live machine: whatever ports it has, the calls agree with one another.
TEST(SerialPortNames, EnumerationPresenceAndReleaseAgree) {
    CPtrListCtrl names;
    EnumSerialPortNameA(&names);
    int32_t count = names.GetCount();
    EnumSerialPortNameA(&names);  // a second pass adds no name twice
    EXPECT_EQ(names.GetCount(), count);
    CPtrListCtrl wide;
    EnumSerialPortNameW(&wide);
    // The loop below indexes all four lists with one count, so a differing length has to stop the
    // test here. Equal positions must also describe the same port, which needs the set of ports to
    // stay unchanged while the test runs.
    ASSERT_EQ(wide.GetCount(), count);
    CPtrListCtrl info;
    EnumSerialPortInfoA(&info);
    ASSERT_EQ(info.GetCount(), count);
    CPtrListCtrl infoW;
    EnumSerialPortInfoW(&infoW);
    ASSERT_EQ(infoW.GetCount(), count);
    for (int32_t i = 0; i < count; ++i) {
        // The list stores untyped pointers, so each cast has to match the Enum function that
        // filled that list.
        const char* name = static_cast<const char*>(names.GetAt(i));
        const auto* w = static_cast<const wchar16*>(wide.GetAt(i));
        const auto* rec = static_cast<const SERIALPORTINFOA*>(info.GetAt(i));
        const auto* recW = static_cast<const SERIALPORTINFOW*>(infoW.GetAt(i));
        EXPECT_EQ(IsSerialPortNameExistA(name), 1) << name;
        EXPECT_EQ(IsSerialPortNameExistW(w), 1) << name;
        EXPECT_STREQ(rec->pszPortName, name);
        EXPECT_EQ(norb::detail::SerialDevicePath(name), rec->pszDevicePath);
        EXPECT_EQ(recW->wVendorId, rec->wVendorId);
        std::string upper = name;
        // The unsigned char cast is needed because toupper is undefined for negative values other
        // than EOF. The uppercased name must still be found, so ttyUSB0 also answers to TTYUSB0.
        for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(IsSerialPortNameExistA(upper.c_str()), 1) << upper;
    }
    // Each list goes to the Free function matching its Enum call, and after the loop, which still
    // reads the names and records. Freeing also empties the list, as the counts confirm.
    FreeSerialPortNameA(&names);
    FreeSerialPortNameW(&wide);
    FreeSerialPortInfoA(&info);
    FreeSerialPortInfoW(&infoW);
    EXPECT_EQ(names.GetCount(), 0);
    EXPECT_EQ(infoW.GetCount(), 0);
    FreeSerialPortNameA(nullptr);
    FreeSerialPortInfoW(nullptr);
    EnumSerialPortNameA(nullptr);
}

}  // namespace
