/*
 * Defines the endless unit list by repeating one ready-made unit value.
 */
#include "Data/KeylineSet.hpp"

namespace Data::KeylineSet {

platform::List<Unit> units() { return platform::repeat(platform::Lazy<Unit>(Unit{})); }

}  // namespace Data::KeylineSet
