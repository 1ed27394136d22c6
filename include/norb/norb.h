// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/last_error.h>
#include <norb/process.h>
#include <norb/core.h>
#include <norb/hash_table.h>
#include <norb/checksum.h>
#include <norb/text.h>
#include <norb/numerics.h>
#include <norb/system.h>
#include <norb/net.h>
#include <norb/remotefile.h>
#include <norb/http.h>
#include <norb/archive.h>
#include <norb/serial.h>
#include <norb/message.h>
#include <norb/imaging.h>
