/*
 * Ends a failed key lookup or broken internal check in the map templates with an error naming a
 * fixed source position.
 */
#include "Data/Keyline/Seq.hpp"

#include <platform/error.hpp>
#include <platform/maybe.hpp>

namespace Data::Keyline::Seq::detail {

namespace {
// The span stays on one line, so line is passed as both its start and its end.
platform::SrcLoc here(int line, int startCol, int endCol) {
  return platform::SrcLoc{FAMILY_PACKAGE, "Data.Keyline.Seq", "src/Data/Keyline/Seq", line, startCol, line, endCol};
}
}  // namespace

void keyNotFound() { platform::error("Data.Keyline.Seq.(!): key not found", here(188, 16, 21)); }

void invariantViolated() { platform::error("Data.Keyline.Seq invariant violated", here(115, 20, 25)); }

void fromListKeyMissing() { platform::fromJustFailure(here(114, 22, 30)); }

void insertWithKeyMissing() { platform::fromJustFailure(here(217, 24, 32)); }

// valueAt calls this inside a deferred value, so a hole raises only when that value is forced, not
// while the index is rebuilt.
void traversalSlotNotJust() { throw platform::FatalError("src/Data/Keyline/Seq:276:32-59|JustPair _ v2"); }

}  // namespace Data::Keyline::Seq::detail
