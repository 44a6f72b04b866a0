#pragma once
// Crosswalk and Bicrosswalk under the name Data::Crosswalk (see Data/Zipwide/Internal/Crosswalk.hpp).
#include "Data/Zipwide/Internal.hpp"

namespace Data::Crosswalk {
using namespace Data::Zipwide::Internal;
}  // namespace Data::Crosswalk
