#pragma once
// Alignment and zipping of containers under the name Data::Align (see Data/Zipwide/Internal.hpp).
#include "Data/Zipwide/Internal.hpp"

namespace Data::Align {
using namespace Data::Zipwide::Internal;
}  // namespace Data::Align
