// Random numbers: the SplitMix64 generator and the process-wide generator built on it.
#pragma once

#include <cstdint>
#include <utility>

namespace platform {

// MurmurHash3's 64-bit finaliser: the output function of SplitMix64 (a bijection).
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
  z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdULL;
  z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53ULL;
  return z ^ (z >> 33);
}

// A SplitMix64 state: seed and gamma (gamma odd). One step adds gamma to the seed (modulo
// 2^64) and outputs mix64 of the new seed; gamma never changes.
class SplitMix64 {
 public:
  // The gamma's lowest bit is set, so it is always odd.
  constexpr SplitMix64(std::uint64_t seed, std::uint64_t gamma) noexcept : seed_(seed), gamma_(gamma | 1) {}

  constexpr std::uint64_t seed() const noexcept { return seed_; }
  constexpr std::uint64_t gamma() const noexcept { return gamma_; }

  // The next 64-bit number and the state after it.
  constexpr std::pair<std::uint64_t, SplitMix64> next() const noexcept {
    std::uint64_t s = seed_ + gamma_;
    return {mix64(s), SplitMix64(s, gamma_)};
  }

  friend constexpr bool operator==(const SplitMix64&, const SplitMix64&) = default;

 private:
  std::uint64_t seed_;
  std::uint64_t gamma_;
};

// One 64-bit number from the process-wide generator. The generator is seeded from the
// system's entropy on first use; each draw advances the shared state with one atomic update,
// so concurrent callers never receive the same step.
std::uint64_t randomWord64();

namespace detail {
// Test support only: replaces (or reads) the process-wide state. Not to be called while other
// threads draw.
void setGlobalRandomState(SplitMix64 state) noexcept;
SplitMix64 globalRandomState() noexcept;
}  // namespace detail

}  // namespace platform
