// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/core.h>
#include <norb/numerics.h>
#include <norb/checksum.h>
#include <norb/system.h>
#include <norb/archive.h>
