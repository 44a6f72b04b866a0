#pragma once
// The indexed alignment interfaces (see Data/Zipwide/Internal.hpp).
#include "Data/Zipwide/Internal.hpp"

namespace Data::Zipwide::Indexed {
using namespace Data::Zipwide::Internal;
}  // namespace Data::Zipwide::Indexed
