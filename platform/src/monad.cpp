/*
 * Builds and joins logs held as shared deques of strings, where a null pointer counts as empty.
 * Joining keeps a's entries before b's and reuses a deque that has no other holder.
 */
#include "platform/monad.hpp"

namespace platform {

namespace detail::recorded {

std::shared_ptr<std::deque<std::string>> join(std::shared_ptr<std::deque<std::string>> a,
                                              std::shared_ptr<std::deque<std::string>> b) {
  if (!a || a->empty()) return b;
  if (!b || b->empty()) return a;
  // A count of 1 means only this parameter holds the deque, so extending it changes no other log.
  if (a.use_count() == 1 && a->size() >= b->size()) {
    a->insert(a->end(), b->begin(), b->end());
    return a;
  }
  if (b.use_count() == 1) {
    b->insert(b->begin(), a->begin(), a->end());
    return b;
  }
  auto out = std::make_shared<std::deque<std::string>>(a->begin(), a->end());
  out->insert(out->end(), b->begin(), b->end());
  return out;
}

}  // namespace detail::recorded

Recorded<Unit> record(std::string entry) {
  return {unit, std::make_shared<std::deque<std::string>>(1, std::move(entry))};
}

}  // namespace platform
