// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/core.h>
<<<<<<< HEAD
#include <norb/message.h>
#include <norb/serial.h>
=======
#include <norb/checksum.h>
>>>>>>> core
