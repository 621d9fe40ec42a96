#include "serialization/aggregation/qdigest_codec.hpp"

#include "serialization/aggregation/uint128_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

namespace yvo::serialization {
namespace {

using boost::system::error_code;

error_code unexpected() noexcept
{
    return make_error_code(error::unexpected_byte);
}

// 2^127: images at or above it would not fit a signed 128-bit number, and
// their tree would need a universe beyond 128 bits.
constexpr double image_limit = 170141183460469231731687303715884105728.0;

// The span of the tree: image(maximum) - image(minimum), which the caller
// has checked to be in [0, 2^128).
struct span_images
{
    absl::int128 base;
    absl::uint128 span;
};

bool factor_is_valid(double factor) noexcept
{
    return std::isfinite(factor) && factor >= 0.0 && factor <= 1.0;
}

error_code decode_bounds(read_view & input, std::int64_t & minimum, std::int64_t & maximum)
{
    if (auto ec = codec<std::int64_t>::decode(input, minimum)) return ec;
    if (auto ec = codec<std::int64_t>::decode(input, maximum)) return ec;
    return maximum < minimum ? unexpected() : error_code{};
}

error_code decode_bounds(read_view & input, double & minimum, double & maximum)
{
    if (auto ec = codec<double>::decode(input, minimum)) return ec;
    if (!std::isfinite(minimum)) return unexpected();
    if (auto ec = codec<double>::decode(input, maximum)) return ec;
    if (!std::isfinite(maximum)) return unexpected();
    return maximum < minimum ? unexpected() : error_code{};
}

// Integers are their own image.
bool images_of(std::int64_t minimum, std::int64_t maximum, span_images & images) noexcept
{
    images.base = minimum;
    images.span = static_cast<absl::uint128>(absl::int128{maximum} - absl::int128{minimum});
    return true;
}

// Doubles count steps of 0.01 above the minimum, truncated. A range whose
// difference overflows or whose image does not fit the tree is refused
// rather than converted out of range.
bool images_of(double minimum, double maximum, span_images & images) noexcept
{
    const double steps = (maximum - minimum) / yvo::qdigest<double>::key_resolution;
    if (!std::isfinite(steps) || steps >= image_limit) return false;
    images.base = 0;
    images.span = static_cast<absl::uint128>(static_cast<absl::int128>(steps));
    return true;
}

// Every id inside the tree, every count positive, the counts summing to the
// total without wrapping: the invariants that quantiles and merges rely on.
template <typename Nodes>
bool nodes_fit(const Nodes & nodes, absl::uint128 universe, std::uint64_t total) noexcept
{
    absl::uint128 sum = 0;
    for (const auto & [id, count] : nodes) {
        if (id == 0 || (id >> 1) >= universe || count == 0) return false;
        sum += count;
    }
    return sum == total;
}

template <typename T> error_code decode_digest(read_view & input, yvo::qdigest<T> & digest)
{
    double factor = 0.0;
    if (auto ec = codec<double>::decode(input, factor)) return ec;
    if (!factor_is_valid(factor)) return unexpected();
    T minimum{};
    T maximum{};
    if (auto ec = decode_bounds(input, minimum, maximum)) return ec;
    std::uint64_t total = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, total)) return ec;
    typename yvo::qdigest<T>::node_map nodes;
    if (auto ec = codec<typename yvo::qdigest<T>::node_map>::decode(input, nodes)) return ec;
    span_images images{};
    if (!images_of(minimum, maximum, images)) return unexpected();

    // The empty digest spans no keys, whatever its bounds say.
    const absl::int128 range = total == 0 ? 0 : static_cast<absl::int128>(images.span) + 1;
    const absl::uint128 universe = qdigest_universe(range);
    if (!nodes_fit(nodes, universe, total)) return unexpected();

    digest.nodes = std::move(nodes);
    digest.compression = factor;
    digest.min = minimum;
    digest.max = maximum;
    digest.base = total == 0 ? 0 : images.base;
    digest.range = range;
    digest.universe = universe;
    digest.total = total;
    return {};
}

} // namespace

error_code codec<yvo::qdigest<std::int64_t>>::decode(read_view & input, yvo::qdigest<std::int64_t> & digest)
{
    return decode_digest(input, digest);
}

error_code codec<yvo::qdigest<double>>::decode(read_view & input, yvo::qdigest<double> & digest)
{
    return decode_digest(input, digest);
}

} // namespace yvo::serialization
