#pragma once

// A t-digest: clusters of nearby values (centroids) whose sizes grow towards
// the median, for approximate quantiles. The compression bounds the number
// of centroids; the sum of the weights is the number of values.

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <vector>

namespace yvo {

struct tdigest
{
    struct centroid
    {
        double mean = 0.0;
        std::uint64_t weight = 1;
    };

    static constexpr std::uint32_t default_compression = 100;

    std::uint32_t compression = default_compression;
    std::vector<centroid> centroids;
};

} // namespace yvo

BOOST_FUSION_ADAPT_STRUCT(yvo::tdigest::centroid, mean, weight)
BOOST_FUSION_ADAPT_STRUCT(yvo::tdigest, compression, centroids)
