#pragma once

// Helpers for the kernel tests: values placed at a chosen distance from a
// 32-byte boundary, random data with nulls and ties, and runs of a kernel
// on both the vector and the scalar path.

#include "simd/instruction_set.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace yvo::simd::testing {

// Holds values starting `offset_bytes` past a 64-byte boundary.
template <class T> class placed
{
  public:
    placed(std::span<const T> values, std::size_t offset_bytes)
        : storage_((values.size() * sizeof(T) + offset_bytes + 128) / sizeof(T) + 1), size_{values.size()}
    {
        auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
        address = (address + 63) / 64 * 64 + offset_bytes;
        first_ = reinterpret_cast<T *>(address);
        if (size_ != 0) std::memcpy(static_cast<void *>(first_), values.data(), size_ * sizeof(T));
    }
    placed(std::initializer_list<T> values, std::size_t offset_bytes)
        : placed(std::span<const T>{values.begin(), values.size()}, offset_bytes)
    {
    }

    T * begin() const { return first_; }
    T * end() const { return first_ + size_; }
    std::size_t size() const { return size_; }
    T & operator[](std::size_t i) const { return first_[i]; }

  private:
    std::vector<T> storage_;
    std::size_t size_ = 0;
    T * first_ = nullptr;
};

// Calls f() with the scalar path pinned and with the widest path, and gives
// both results.
template <class F> auto on_both_paths(F && f)
{
    using result = decltype(f());
    struct results
    {
        result scalar;
        result vector;
    };
    result scalar_result = [&] {
        scoped_instruction_set pin{instruction_set::scalar};
        return f();
    }();
    result vector_result = [&] {
        scoped_instruction_set pin{best_instruction_set()};
        return f();
    }();
    return results{scalar_result, vector_result};
}

// A test that runs once with the scalar path pinned and once with the vector
// path (skipped on a processor without one). Each file derives its own suite
// from it and instantiates it with `all_paths`.
class each_path : public ::testing::TestWithParam<instruction_set>
{
  protected:
    void SetUp() override
    {
        if (GetParam() != instruction_set::scalar && best_instruction_set() == instruction_set::scalar) {
            GTEST_SKIP() << "this processor has no vector path";
        }
        pin_.emplace(GetParam());
    }

  private:
    std::optional<scoped_instruction_set> pin_;
};

inline const auto all_paths = ::testing::Values(instruction_set::scalar, instruction_set::avx2);

// Bit-exact equality, so that NaN equals NaN and -0.0 differs from +0.0.
inline bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Random values from a small set (many ties) or a wide one, with nulls
// mixed in at the given rate.
inline std::vector<std::int64_t> random_int64(std::mt19937_64 & rng, std::size_t n, bool narrow,
                                              double null_rate)
{
    std::uniform_int_distribution<std::int64_t> wide;
    std::uniform_int_distribution<std::int64_t> small{-5, 5};
    std::bernoulli_distribution null{null_rate};
    std::vector<std::int64_t> out(n);
    for (auto & x : out) {
        x = null(rng) ? std::numeric_limits<std::int64_t>::min() : narrow ? small(rng) : wide(rng);
    }
    return out;
}

inline std::vector<double> random_doubles(std::mt19937_64 & rng, std::size_t n, bool narrow, double nan_rate)
{
    std::uniform_real_distribution<double> wide{-1e6, 1e6};
    std::uniform_int_distribution<int> small{-4, 4};
    std::bernoulli_distribution nan{nan_rate};
    std::vector<double> out(n);
    for (auto & x : out) {
        x = nan(rng) ? std::numeric_limits<double>::quiet_NaN() : narrow ? small(rng) * 0.5 : wide(rng);
        if (narrow && x == 0.0 && (rng() & 1)) x = -0.0;
    }
    return out;
}

// Lengths around every vector width and tail: 0 to 80, then a few longer.
inline std::vector<std::size_t> test_lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 80; ++n)
        lengths.push_back(n);
    for (std::size_t n : {95, 96, 97, 127, 128, 129, 255, 256, 257, 1000, 1023, 4099})
        lengths.push_back(n);
    return lengths;
}

inline constexpr std::size_t test_offsets[] = {0, 8, 16, 24};

} // namespace yvo::simd::testing
