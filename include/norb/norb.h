// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/numerics.h>
#include <norb/core.h>
#include <norb/checksum.h>
#include <norb/text.h>
#include <norb/process.h>
