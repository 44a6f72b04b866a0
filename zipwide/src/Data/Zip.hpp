#pragma once
// The Zippy wrapper under the name Data::Zip (see Data/Zipwide/Internal/Zippy.hpp).
#include "Data/Zipwide/Internal.hpp"

namespace Data::Zip {
using namespace Data::Zipwide::Internal;
}  // namespace Data::Zip
