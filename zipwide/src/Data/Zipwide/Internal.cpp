/*
 * Reports a broken internal condition as a fatal platform error, prefixing the caller's message
 * and attaching a fixed source position.
 */
#include "Data/Zipwide/Internal.hpp"

#include <platform/error.hpp>

namespace Data::Zipwide::Internal {

void oops(const std::string& s) {
  platform::error("Data.Align: internal error: " + s, platform::SrcLoc{FAMILY_PACKAGE, "Data.Zipwide.Internal",
                                                                       "src/Data/Zipwide/Internal", 85, 8, 85, 13});
}

}  // namespace Data::Zipwide::Internal
