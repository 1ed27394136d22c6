/*
 * Tests serial port discovery against a made-up sysfs tree, and name lookup against the real /dev.
 * FakeSysfs builds the tree in a temporary directory and removes it when it goes out of scope, so
 * it must outlive the listing call that receives its root. The listing is compared first by name
 * and order, then field by field. The name test opens a pseudo-terminal, which gives it a device
 * that exists for as long as the test holds it open.
 */
#include <norb/serial.h>

#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using norb::detail::SerialListPortsIn;
using norb::detail::SerialPortDetail;

namespace {

// A sysfs tree laid out as the kernel lays it out: class entries link to device
// directories, and USB details sit on the USB device above the tty's interface.
class FakeSysfs {
public:
    FakeSysfs() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // The unique name keeps test processes running at the same time out of each other's trees.
        char tmpl[] = "/tmp/norb_sysfs_XXXXXX";
        root = mkdtemp(tmpl);
        // The entries under class/tty are symlinks, and creating a symlink does not create its
        // parent directory, so this one has to exist before the first Link or Tty call.
        fs::create_directories(root / "class/tty");
        fs::create_directories(root / "bus/usb-serial/drivers/ftdi_sio");
        fs::create_directories(root / "bus/platform/drivers/uart-pl011");
        fs::create_directories(root / "class/bluetooth");

        // Virtual terminal and console: no device behind them.
        fs::create_directories(root / "devices/virtual/tty/tty0");
        // A relative symlink target is resolved from the directory that holds the link, so two
        // steps up from class/tty lead to the root.
        Link("../../devices/virtual/tty/tty0", "class/tty/tty0");

        // Legacy 8250 ports: one with a UART, one without.
        Tty("devices/platform/serial8250/tty/ttyS0", "devices/platform/serial8250", "4");
        // Type 0 marks the port without a UART. ttyS1 is missing from the expected names, while
        // ttyS0 and ttyS10, with type 4, are listed.
        Tty("devices/platform/serial8250/tty/ttyS1", "devices/platform/serial8250", "0");
        Tty("devices/platform/serial8250/tty/ttyS10", "devices/platform/serial8250", "4");
        fs::create_directories(root / "bus/platform/drivers/serial8250");
        // The last component of the link target supplies the driver name, which becomes the
        // description of these ports since they have no USB texts.
        Link(fs::relative(root / "bus/platform/drivers/serial8250", root / "devices/platform/serial8250"),
             "devices/platform/serial8250/driver");

        // An FTDI adapter: usb device 1-1, interface 1-1:1.0, usb-serial port ttyUSB0.
        fs::path usb = "devices/pci0000:00/0000:00:14.0/usb1/1-1";
        Attr(usb / "idVendor", "0403");
        Attr(usb / "idProduct", "6001");
        Attr(usb / "manufacturer", "FTDI");
        Attr(usb / "product", "FT232R USB UART");
        Attr(usb / "serial", "A5XK3RJT");
        // The tty's device is this port directory, two levels below the one holding idVendor and
        // product, so the search has to climb through the interface directory. For the ACM board
        // below, the same details are one level up.
        fs::path port = usb / "1-1:1.0/ttyUSB0";
        Tty(port / "tty/ttyUSB0", port, "");
        Link(fs::relative(root / "bus/usb-serial/drivers/ftdi_sio", root / port), port / "driver");

        // A CDC ACM board that names only its interface.
        fs::path acm = "devices/pci0000:00/0000:00:14.0/usb1/1-2";
        Attr(acm / "idVendor", "2341");
        Attr(acm / "idProduct", "0043");
        // With no product text on the device, this interface text is expected as the description.
        Attr(acm / "1-2:1.0/interface", "CDC Abstract Control Model");
        Tty(acm / "1-2:1.0/tty/ttyACM0", acm / "1-2:1.0", "");

        // An on-chip UART known by its driver only.
        fs::path amba = "devices/platform/fe201000.serial";
        Tty(amba / "tty/ttyAMA0", amba, "");
        Link(fs::relative(root / "bus/platform/drivers/uart-pl011", root / amba), amba / "driver");

        // A Bluetooth RFCOMM port and one hidden behind another name.
        fs::path hci = "devices/virtual/bluetooth/hci0";
        fs::create_directories(root / hci);
        // Both ports below use hci0 as their device, and this link ties it to the bluetooth class.
        // The name ttyBT0 is not an rfcomm one, so that port tests recognition through its device.
        Link(fs::relative(root / "class/bluetooth", root / hci), hci / "subsystem");
        Tty("devices/virtual/tty/rfcomm0", hci, "");
        Tty("devices/virtual/tty/ttyBT0", hci, "");
    }
    // remove_all deletes symlinks themselves without following them, so the links that point back
    // into the tree cause no trouble.
    ~FakeSysfs() { fs::remove_all(root); }

    fs::path root;

private:
    void Attr(const fs::path& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        // The text ends with a newline, as sysfs attributes do. The expected strings have none, so
        // the reader must strip it.
        std::ofstream(root / rel) << text << "\n";
    }
    void Link(const fs::path& target, const fs::path& rel) { fs::create_directory_symlink(target, root / rel); }
    // A class entry for the tty directory ttyDir, whose device is deviceDir.
    void Tty(const fs::path& ttyDir, const fs::path& deviceDir, const std::string& type) {
        // Both directories must exist before the links are made: the device link is stored inside
        // ttyDir. Repeating a deviceDir, as the three 8250 ports do, is harmless because
        // create_directories accepts existing ones.
        fs::create_directories(root / ttyDir);
        fs::create_directories(root / deviceDir);
        Link(fs::relative(root / deviceDir, root / ttyDir), ttyDir / "device");
        // An empty type writes no attribute at all, which differs from type 0: such ports are
        // still listed.
        if (!type.empty()) Attr(ttyDir / "type", type);
        Link(fs::relative(root / ttyDir, root / "class/tty"), fs::path("class/tty") / ttyDir.filename());
    }
};

TEST(SerialDiscovery, ListsRealDevicesWithTheirDetails) {
    FakeSysfs sys;
    std::vector<SerialPortDetail> ports = SerialListPortsIn(sys.root.string());
    std::vector<std::string> names;
    for (const SerialPortDetail& p : ports) names.push_back(p.portName);
    // The order is plain character order, so ttyS10 comes before ttyUSB0. tty0 is absent because
    // it has no device link.
    EXPECT_EQ(names,
              (std::vector<std::string>{"rfcomm0", "ttyACM0", "ttyAMA0", "ttyBT0", "ttyS0", "ttyS10", "ttyUSB0"}));

    struct Want {
        const char* name;
        const char* description;
        const char* manufacturer;
        const char* serial;
        uint16_t vid, pid;
        bool bluetooth;
    };
    // Rows are matched to ports by position, so they must follow the sorted order above. The ids
    // are the attribute texts read as hexadecimal: "6001" becomes 0x6001. For ttyUSB0 the product
    // text wins over the driver name ftdi_sio.
    const Want wants[] = {
        {"rfcomm0", "rfcomm0", "", "", 0, 0, true},  // nothing better than its name
        {"ttyACM0", "CDC Abstract Control Model", "", "", 0x2341, 0x0043, false},
        {"ttyAMA0", "uart-pl011", "", "", 0, 0, false},
        {"ttyBT0", "ttyBT0", "", "", 0, 0, true},
        {"ttyS0", "serial8250", "", "", 0, 0, false},
        {"ttyS10", "serial8250", "", "", 0, 0, false},
        {"ttyUSB0", "FT232R USB UART", "FTDI", "A5XK3RJT", 0x0403, 0x6001, false},
    };
    ASSERT_EQ(ports.size(), std::size(wants));
    for (size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(wants[i].name);
        EXPECT_EQ(ports[i].devicePath, std::string("/dev/") + wants[i].name);
        EXPECT_EQ(ports[i].description, wants[i].description);
        EXPECT_EQ(ports[i].manufacturer, wants[i].manufacturer);
        EXPECT_EQ(ports[i].serialNumber, wants[i].serial);
        EXPECT_EQ(ports[i].vendorId, wants[i].vid);
        EXPECT_EQ(ports[i].productId, wants[i].pid);
        EXPECT_EQ(ports[i].bluetooth, wants[i].bluetooth);
    }
}

TEST(SerialDiscovery, MissingTreeListsNothing) { EXPECT_TRUE(SerialListPortsIn("/nonexistent/sys").empty()); }

TEST(SerialPortNames, PresenceOfPathsAndComNames) {
    int master, slave;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    EXPECT_EQ(IsSerialPortNameExistA(name), 1);
    EXPECT_EQ(IsSerialPortNameExistA(name + 5), 1);  // "pts/N" under /dev
    // A full path is accepted for any device that exists, serial or not, whereas the bare name
    // tty0 below is refused.
    EXPECT_EQ(IsSerialPortNameExistW(u"/dev/null"), 1);
    EXPECT_EQ(IsSerialPortNameExistA("/nonexistent/tty"), 0);
    EXPECT_EQ(IsSerialPortNameExistA("tty0"), 0);  // a virtual terminal is no serial port
    EXPECT_EQ(IsSerialPortNameExistA(""), 0);
    EXPECT_EQ(IsSerialPortNameExistA(nullptr), 0);
    EXPECT_EQ(IsSerialPortNameExistW(nullptr), 0);
    // Whether the machine has a first serial port is unknown, so the two spellings are compared
    // with each other instead of with a fixed answer.
    EXPECT_EQ(IsSerialPortNameExistA("com1"), IsSerialPortNameExistA("ttyS0"));
    close(slave);
    close(master);
    // The text in name is unchanged, but the system removes the pseudo-terminal's entry once the
    // master is closed.
    EXPECT_EQ(IsSerialPortNameExistA(name), 0);
}

}  // namespace
