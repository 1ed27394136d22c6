// Bluetooth RFCOMM addressing: finding a device by name and binding a channel.
#pragma once

#include "platform/socket.h"

namespace norb::detail {

// Finds the device whose name matches (ignoring case) by a fresh inquiry, looks up
// its Serial Port profile channel and connects the RFCOMM socket; false otherwise.
bool BluetoothConnectByName(SocketHandle s, const char* deviceName);
// Binds an RFCOMM socket to the local adapter on the channel.
bool BluetoothBindChannel(SocketHandle s, uint8_t channel);

}  // namespace norb::detail
