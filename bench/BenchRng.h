// The benchmarks' random numbers: the same sequence on every standard library
// (std::uniform_int_distribution is not), so every run measures the same input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchsupport {

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return std::size_t(Next() % n); }
    bool Percent(unsigned p) { return Below(100) < p; }
    template <class T, std::size_t N> const T& Pick(const T (&items)[N]) { return items[Below(N)]; }
    template <class T> const T& Pick(const std::vector<T>& items) {
        return items[Below(items.size())];
    }

private:
    std::uint64_t m_state;
};

} // namespace benchsupport
