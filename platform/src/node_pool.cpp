/*
 * Keeps a process-wide store of free block chains, grouped by block size, behind one mutex. A
 * chain is given with its length and taken back whole, last in first out; the links inside it are
 * not touched here. Slab pointers are only added to a list, which keeps them reachable.
 */
#include "platform/node_pool.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace platform::detail {

namespace {

struct Chain {
  void* head;
  std::size_t count;
};

struct Shared {
  std::mutex m;
  std::vector<std::pair<std::size_t, std::vector<Chain>>> chains;  // per block size (a few)
  std::vector<void*> slabs;
};

// Never destroyed: threads and static destructors may hand blocks back after main returns.
Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

// Call with the mutex held. Adding a size can move the vector's elements, so the returned
// reference must not be kept past the lock.
std::vector<Chain>& chainsOf(Shared& s, std::size_t size) {
  for (auto& [k, v] : s.chains)
    if (k == size) return v;
  s.chains.emplace_back(size, std::vector<Chain>());
  return s.chains.back().second;
}

}  // namespace

void nodePoolGive(std::size_t size, void* head, std::size_t count) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.m);
  chainsOf(s, size).push_back(Chain{head, count});
}

bool nodePoolTake(std::size_t size, void*& head, std::size_t& count) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.m);
  std::vector<Chain>& c = chainsOf(s, size);
  // On false, head and count are left as they were.
  if (c.empty()) return false;
  head = c.back().head;
  count = c.back().count;
  c.pop_back();
  return true;
}

void nodePoolKeepSlab(void* slab) {
  Shared& s = shared();
  std::lock_guard<std::mutex> g(s.m);
  s.slabs.push_back(slab);
}

}  // namespace platform::detail
