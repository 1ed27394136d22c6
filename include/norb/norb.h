// Everything norb exports.
#pragma once

#include <norb/foundation.h>
#include <norb/core.h>
#include <norb/checksum.h>
#include <norb/text.h>
#include <norb/http.h>
