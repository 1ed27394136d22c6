// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/core.h>
<<<<<<< HEAD
#include <norb/imaging.h>
=======
#include <norb/checksum.h>
>>>>>>> core
