// Settings a port refuses: the open fails with the log line of the step that refused.
#include <norb/serial.h>

#include "tests/log_capture.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <string>

namespace {

TEST(SerialSettings, ABaudRateOfZeroIsRefusedAndThePortStaysClosed) {
    int master = -1, slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    {
        LogCapture log;
        LogCapture::Plain();
        CSerialUtil port;
        EXPECT_EQ(port.OpenSerial(name, 0), 0);
        EXPECT_EQ(port.IsOpened(), 0);
        EXPECT_EQ(log.CountContaining("[I]=> BuildCommDCBA baud=0 parity=N data=8 stop=1 failed:22\r\n"), 1u);
        EXPECT_EQ(log.CountContaining("[I]=> OpenSerial: Com=" + std::string(name) +
                                      " BaudRate=0, Success=0, mSerialFile=0x"),
                  1u);
        // The refused open let go of the device: a good rate opens it.
        EXPECT_EQ(port.OpenSerial(name, 9600), 1);
    }
    close(slave);
    close(master);
}

}  // namespace
