#pragma once

// The exact number of occurrences of each value. Keys compare with ==, so a
// NaN key never meets another; blob keys compare by their bytes.

#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <tbb/scalable_allocator.h>
#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace yvo {

// Hashes a shared buffer by its bytes (XXH3, no seed); null hashes as 0.
struct shared_buffer_hash
{
    std::size_t operator()(const shared_buffer & value) const noexcept
    {
        if (!value) return 0;
        return static_cast<std::size_t>(XXH3_64bits(value->data(), value->size()));
    }
};

// Two nulls are equal; otherwise both must be present and hold equal bytes.
struct value_equal_to
{
    bool operator()(const shared_buffer & left, const shared_buffer & right) const noexcept
    {
        if (!left || !right) return !left && !right;
        return left->view() == right->view();
    }
};

// Seconds first, then the nanoseconds folded in.
struct timespec_hash
{
    std::size_t operator()(const yvo::timespec & value) const noexcept
    {
        auto seed = static_cast<std::size_t>(value.tv_sec);
        seed ^= static_cast<std::size_t>(value.tv_nsec) + 0x9e3779b9u + (seed << 6) + (seed >> 2);
        return seed;
    }
};

namespace detail {

template <typename T> struct frequency_key_traits
{
    using hash = std::hash<T>;
    using equal = std::equal_to<T>;
};

template <> struct frequency_key_traits<shared_buffer>
{
    using hash = shared_buffer_hash;
    using equal = value_equal_to;
};

template <> struct frequency_key_traits<yvo::timespec>
{
    using hash = timespec_hash;
    using equal = std::equal_to<yvo::timespec>;
};

} // namespace detail

template <typename T> struct frequency_map
{
    using map_type =
        boost::unordered_flat_map<T, std::uint64_t, typename detail::frequency_key_traits<T>::hash,
                                  typename detail::frequency_key_traits<T>::equal,
                                  tbb::scalable_allocator<std::pair<const T, std::uint64_t>>>;

    map_type counts;

    // The same entries with the same counts, in any order.
    friend bool operator==(const frequency_map & a, const frequency_map & b) { return a.counts == b.counts; }

    // The number of values counted: the sum of the occurrence counts.
    std::uint64_t count() const noexcept
    {
        std::uint64_t sum = 0;
        for (const auto & entry : counts)
            sum += entry.second;
        return sum;
    }

    // The q-quantile of the values (double and int64 maps only): NaN for an
    // empty map or a NaN q; q is clamped to [0, 1]. Where the running count
    // lands exactly on P x q with P even, the neighbours are averaged.
    double quantile(double q) const;
    // The quantiles at each of `levels` (in [0, 1], none NaN) into the
    // answers at the same places, as quantile() gives each: the values are
    // read out of the map once for all of them.
    void quantiles(std::span<const double> levels, std::span<double> answers) const;
};

template <> double frequency_map<double>::quantile(double q) const;
template <> double frequency_map<std::int64_t>::quantile(double q) const;
template <>
void frequency_map<double>::quantiles(std::span<const double> levels, std::span<double> answers) const;
template <>
void frequency_map<std::int64_t>::quantiles(std::span<const double> levels, std::span<double> answers) const;

// A map of the keys of both with their counts added (wrapping). The larger
// map is copied and the smaller probed; with equal sizes `b` is copied, so
// where equal keys are distinct objects (+0.0 and -0.0, two buffers of the
// same bytes) the copied map's key stays. NaN keys never meet: each is kept.
template <typename T> frequency_map<T> merge(const frequency_map<T> & a, const frequency_map<T> & b);

extern template frequency_map<double> merge(const frequency_map<double> &, const frequency_map<double> &);
extern template frequency_map<std::int64_t> merge(const frequency_map<std::int64_t> &,
                                                  const frequency_map<std::int64_t> &);
extern template frequency_map<yvo::timespec> merge(const frequency_map<yvo::timespec> &,
                                                   const frequency_map<yvo::timespec> &);
extern template frequency_map<shared_buffer> merge(const frequency_map<shared_buffer> &,
                                                   const frequency_map<shared_buffer> &);

} // namespace yvo

BOOST_FUSION_ADAPT_TPL_STRUCT((T), (yvo::frequency_map)(T), counts)
