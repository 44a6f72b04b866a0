/*
 * Out-of-line fatal errors for the map templates: an absent key in at, a spent counter in
 * Builder::next, and a failed order-key lookup in traverseWithKey's deferred index values.
 */
#include "Data/Keyline/IntMap.hpp"

#include <platform/error.hpp>
#include <platform/maybe.hpp>

namespace Data::Keyline::IntMap::detail {

namespace {
// The one line number is both start and end, so a location spans columns of a single line.
platform::SrcLoc here(int line, int startCol, int endCol) {
  return platform::SrcLoc{FAMILY_PACKAGE, "Data.Keyline.IntMap", "src/Data/Keyline/IntMap", line, startCol, line,
                          endCol};
}
}  // namespace

void keyNotFound() { platform::error("Data.Keyline.IntMap.(!): key not found", here(101, 16, 21)); }

// Builder::next calls this before incrementing, as ++last on the largest Int would be signed
// overflow.
void counterExhausted() {
  platform::error(
      "Data.Keyline.IntMap: cannot insert a new key: the map's order-key counter (lastOrderKey) has reached the "
      "largest Int");
}

void traversalOrderKeyMissing() { platform::fromJustFailure(here(240, 42, 50)); }

}  // namespace Data::Keyline::IntMap::detail
