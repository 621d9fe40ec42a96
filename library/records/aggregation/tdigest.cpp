#include "records/aggregation/tdigest.hpp"
#include "records/aggregation/radix_sort.hpp"
#include "records/aggregation/tdigest_runs.hpp"

#include "util/relative_difference.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace yvo {
namespace {

constexpr double smallest_fraction = 1e-15;
constexpr double largest_fraction = 0.999999999999999;
// ln(1e-15), the logit of the first limit.
constexpr double first_logit = -34.538776394910684;

// The weight at which the k2 scale function has grown by one from the
// fraction whose logit is given.
double next_limit(double logit, double delta, double normaliser, double total) noexcept
{
    const double k = (delta * logit) / normaliser;
    const double e = ((k + 1.0) * normaliser) / delta;
    const double w = std::exp(e);
    return (w / (w + 1.0)) * total;
}

// Two NaN means are close; otherwise the relative test of the comparisons.
bool means_close(double x, double y) noexcept
{
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return within_relative_epsilon(x, y);
}

} // namespace

std::uint64_t tdigest::total() const noexcept
{
    std::uint64_t sum = 0;
    for (const auto & c : centroids)
        sum += c.count;
    return sum;
}

void tdigest::sort()
{
    std::sort(centroids.begin(), centroids.end(),
              [](const centroid & a, const centroid & b) { return a.mean < b.mean; });
}

void tdigest::unique()
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < centroids.size();) {
        std::size_t j = i + 1;
        while (j < centroids.size() && centroids[j].mean == centroids[i].mean)
            ++j;
        centroids[out++] = centroid{centroids[i].mean, static_cast<std::uint64_t>(j - i)};
        i = j;
    }
    centroids.resize(out);
}

void tdigest::compress()
{
    if (centroids.empty()) {
        centroid_list{}.swap(centroids);
        return;
    }
    // A digest without compression has no scale: it is left as it is
    // (decoding refuses one; this guards digests made in memory).
    if (compression == 0) return;
    const std::uint64_t n = total();
    const double delta = static_cast<double>(compression);
    const std::uint64_t m = n / compression;
    const double normaliser = 4.0 * std::log(static_cast<double>(m)) + 24.0;
    const double total_weight = static_cast<double>(n);
    double limit = next_limit(first_logit, delta, normaliser, total_weight);

    centroid_list merged;
    std::uint64_t emitted = 0;
    std::uint64_t cluster_count = 0;
    double cluster_sum = 0.0;
    for (const auto & c : centroids) {
        cluster_count += c.count;
        cluster_sum += c.mean * static_cast<double>(c.count);
        const std::uint64_t cumulative = emitted + cluster_count;
        if (static_cast<double>(cumulative) > limit) {
            double q = static_cast<double>(cumulative) / total_weight;
            if (q < smallest_fraction)
                q = smallest_fraction;
            else if (q > largest_fraction)
                q = largest_fraction;
            limit = next_limit(std::log(q / (1.0 - q)), delta, normaliser, total_weight);
            merged.push_back(centroid{cluster_sum / static_cast<double>(cluster_count), cluster_count});
            emitted = cumulative;
            cluster_count = 0;
            cluster_sum = 0.0;
        }
    }
    if (cluster_count != 0)
        merged.push_back(centroid{cluster_sum / static_cast<double>(cluster_count), cluster_count});
    centroids.swap(merged);
}

// The rank is clamped to [1, N] and read at rank - 1/2 on the line through
// the centroids' centres, so that the estimate never decreases as q grows
// and q = 0 gives the smallest mean.
double tdigest::quantile(double q) const noexcept
{
    if (centroids.empty() || std::isnan(q)) return std::numeric_limits<double>::quiet_NaN();
    q = std::clamp(q, 0.0, 1.0);
    const double n = static_cast<double>(total());
    const double rank = std::clamp(std::ceil(n * q), 1.0, n);
    const double position = rank - 0.5;

    double before = 0.0;
    double previous_centre = 0.0;
    for (std::size_t i = 0; i < centroids.size(); ++i) {
        const double weight = static_cast<double>(centroids[i].count);
        const double centre = before + weight * 0.5;
        if (position <= centre) {
            if (i == 0) return centroids[0].mean;
            const double fraction = (position - previous_centre) / (centre - previous_centre);
            return centroids[i - 1].mean + fraction * (centroids[i].mean - centroids[i - 1].mean);
        }
        previous_centre = centre;
        before += weight;
    }
    return centroids.back().mean;
}

tdigest merge(const tdigest & a, const tdigest & b)
{
    if (a.centroids.empty()) return b;
    if (b.centroids.empty()) return a;
    tdigest result;
    result.compression = a.compression;
    result.centroids.reserve(a.centroids.size() + b.centroids.size());
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.centroids.size() && j < b.centroids.size()) {
        const auto & x = a.centroids[i];
        const auto & y = b.centroids[j];
        if (means_close(x.mean, y.mean)) {
            const double weighted =
                static_cast<double>(x.count) * x.mean + static_cast<double>(y.count) * y.mean;
            result.centroids.push_back(
                tdigest::centroid{weighted / static_cast<double>(x.count + y.count), x.count + y.count});
            ++i;
            ++j;
        } else if (y.mean <= x.mean || std::isnan(y.mean) || std::isnan(x.mean)) {
            result.centroids.push_back(y);
            ++j;
        } else {
            result.centroids.push_back(x);
            ++i;
        }
    }
    result.centroids.insert(result.centroids.end(), a.centroids.begin() + static_cast<std::ptrdiff_t>(i),
                            a.centroids.end());
    result.centroids.insert(result.centroids.end(), b.centroids.begin() + static_cast<std::ptrdiff_t>(j),
                            b.centroids.end());
    result.compress();
    return result;
}

namespace {

// The bits of a double as an unsigned key in the order of the values: -0
// before +0, NaNs with the sign bit before -inf, the others after +inf.
std::uint64_t ordered_bits(double value) noexcept
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_ordered_bits(std::uint64_t key) noexcept
{
    return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// Sorts by ordered_bits, a total order (std::sort's less-than is none once a
// NaN is among the values): a least-significant-byte-first radix sort, which
// skips the bytes that all keys share. Returns the number of runs of equal
// values (each NaN a run of its own).
std::size_t sort_by_ordered_bits(tdigest_values & values)
{
    const std::size_t n = values.size();
    if (n == 0) return 0;
    // Written before read: no need to clear them.
    const auto keys_buffer = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    const auto scratch_buffer = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    std::uint64_t * keys = keys_buffer.get();
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = ordered_bits(values[i]);
    keys = radix_sort_keys(keys, scratch_buffer.get(), n);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = from_ordered_bits(keys[i]);
        if (i == 0 || values[i] != values[i - 1]) ++runs;
    }
    return runs;
}

} // namespace

void assign_runs(tdigest & digest, tdigest_values & values)
{
    const std::size_t runs = sort_by_ordered_bits(values);
    digest.centroids.clear();
    digest.centroids.reserve(runs);
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i + 1;
        while (j < values.size() && values[j] == values[i])
            ++j;
        digest.centroids.push_back(tdigest::centroid{values[i], static_cast<std::uint64_t>(j - i)});
        i = j;
    }
}

} // namespace yvo
