/*
 * Produces 64-bit random words from one process-wide SplitMix64 state. The first use seeds that
 * state from the kernel's entropy, or from the clock, an address and the process id when none can
 * be had. Each draw then advances the seed by gamma in one atomic step and mixes the result, so
 * threads need no lock.
 */
#include "platform/random.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

// The gamma mixer: an odd number whose bit pattern changes often enough.
std::uint64_t mixGamma(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z = (z ^ (z >> 31)) | 1;
  // The set bits of z ^ (z >> 1) mark places where neighbouring bits differ. With fewer than 24,
  // alternate bits are flipped; the constant's lowest bit is 0, so z stays odd.
  if (std::popcount(z ^ (z >> 1)) < 24) z ^= 0xaaaaaaaaaaaaaaaaULL;
  return z;
}

bool fillFromEntropy(unsigned char* buf, std::size_t n) noexcept {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(buf + got, n - got, 0);
    if (r < 0) {
      // A signal may interrupt the call; other errors fall through to /dev/urandom, which goes on
      // after the bytes already got.
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(r);
  }
  if (got == n) return true;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  return got == n;
}

SplitMix64 initialState() noexcept {
  unsigned char buf[16];
  std::uint64_t a, b;
  if (fillFromEntropy(buf, sizeof buf)) {
    std::memcpy(&a, buf, 8);
    std::memcpy(&b, buf + 8, 8);
  } else {
    // No entropy source at all: the clock and an address, mixed.
    a = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    b = reinterpret_cast<std::uintptr_t>(&a) ^ static_cast<std::uint64_t>(::getpid());
  }
  return SplitMix64(a, mixGamma(b));
}

// The shared state. Gamma only changes through the test hook; a draw is one fetch_add.
struct GlobalState {
  std::atomic<std::uint64_t> seed;
  std::atomic<std::uint64_t> gamma;
  explicit GlobalState(SplitMix64 g) noexcept : seed(g.seed()), gamma(g.gamma()) {}
};

GlobalState& global() noexcept {
  static GlobalState state(initialState());
  return state;
}

}  // namespace

std::uint64_t randomWord64() {
  GlobalState& g = global();
  std::uint64_t gamma = g.gamma.load(std::memory_order_relaxed);
  // fetch_add returns the old seed, so gamma is added again to get this draw's own value; two
  // threads can't receive the same step.
  std::uint64_t seed = g.seed.fetch_add(gamma, std::memory_order_relaxed) + gamma;
  return mix64(seed);
}

namespace detail {

void setGlobalRandomState(SplitMix64 state) noexcept {
  GlobalState& g = global();
  g.gamma.store(state.gamma(), std::memory_order_relaxed);
  g.seed.store(state.seed(), std::memory_order_relaxed);
}

SplitMix64 globalRandomState() noexcept {
  GlobalState& g = global();
  return SplitMix64(g.seed.load(std::memory_order_relaxed), g.gamma.load(std::memory_order_relaxed));
}

}  // namespace detail

}  // namespace platform
