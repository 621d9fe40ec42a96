#pragma once

// A t-digest: clusters of nearby values (centroids) whose sizes grow towards
// the median, for approximate quantiles. The compression bounds the number
// of centroids; the sum of the counts is the number of values.

#include <boost/fusion/include/adapt_struct.hpp>
#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <vector>

namespace yvo {

struct tdigest
{
    struct centroid
    {
        double mean = 0.0;
        std::uint64_t count = 1;

        // NaN means are never equal, not even to themselves.
        friend bool operator==(const centroid &, const centroid &) = default;
    };

    using centroid_list = std::vector<centroid, tbb::scalable_allocator<centroid>>;

    static constexpr std::uint32_t default_compression = 100;

    std::uint32_t compression = default_compression;
    centroid_list centroids;

    friend bool operator==(const tdigest &, const tdigest &) = default;

    // The sum of the centroids' counts.
    std::uint64_t total() const noexcept;

    // One centroid {value, 1} per value, sorted by mean.
    template <typename Iterator> void assign(Iterator first, Iterator last)
    {
        centroids.clear();
        for (; first != last; ++first)
            centroids.push_back(centroid{static_cast<double>(*first), 1});
        sort();
    }

    void sort();
    // Collapses runs of equal means into one centroid counting the run.
    void unique();
    // The single pass of the k2 scale function; releases storage when empty.
    void compress();
    // The q-quantile estimate: NaN for an empty digest or a NaN q; q is
    // clamped to [0, 1].
    double quantile(double q) const noexcept;
};

// Merges two digests into a new one with a's compression.
tdigest merge(const tdigest & a, const tdigest & b);

} // namespace yvo

BOOST_FUSION_ADAPT_STRUCT(yvo::tdigest::centroid, mean, count)
