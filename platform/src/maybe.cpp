/*
 * Throws a FatalError for a failed fromJust, carrying the call site.
 */
#include "platform/maybe.hpp"

#include <utility>

namespace platform {

void fromJustFailure(SrcLoc loc) { throw FatalError("fromJust: Nothing", CallSite{"fromJust", std::move(loc)}); }

}  // namespace platform
