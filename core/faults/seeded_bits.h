#pragma once
// A stream of pseudo-random bits that depends on its seed alone: splitmix64,
// whose arithmetic is the same on every machine and with every standard
// library (the library's distributions are not), so a seed replays the same
// faults anywhere. Probabilities and ranges are taken from the raw 64 bits
// here, never through <random>.

#include <cmath>
#include <cstdint>

namespace movri {

class SeededBits {
 public:
  explicit SeededBits(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // True with the probability the threshold stands for (see threshold_of).
  bool chance(std::uint64_t threshold, bool always) { return always || next() < threshold; }

  // Uniform in [0, count); count > 0.
  std::uint64_t below(std::uint64_t count) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * count) >> 64);
  }

 private:
  std::uint64_t state_;
};

// p in [0, 1) as a bound on 64 raw bits: ldexp and the conversion are exact
// IEEE operations, the same everywhere. p >= 1 is "always", kept apart.
inline std::uint64_t threshold_of(double p) {
  if (!(p > 0)) return 0;
  if (p >= 1) return UINT64_MAX;
  return static_cast<std::uint64_t>(std::ldexp(p, 64));
}

}  // namespace movri
