#pragma once
// Alignment and zipping of containers (see Data/Zipwide/Internal.hpp).
#include "Data/Zipwide/Internal.hpp"

namespace Data::Zipwide {
using namespace Data::Zipwide::Internal;
}  // namespace Data::Zipwide
