#include "serialization/aggregation/qdigest_codec.hpp"

#include "serialization/aggregation/uint128_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <bit>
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

// The smallest power of two not below span + 1: 2 to the bit length of span.
absl::uint128 universe_of(absl::uint128 span) noexcept
{
    const std::uint64_t high = absl::Uint128High64(span);
    const std::uint64_t low = absl::Uint128Low64(span);
    const int bits = high != 0 ? 64 + std::bit_width(high) : std::bit_width(low);
    return bits == 128 ? absl::uint128{0} : absl::uint128{1} << bits;
}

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
    const double steps = (maximum - minimum) / yvo::qdigest<double>::double_step;
    if (!std::isfinite(steps) || steps >= image_limit) return false;
    images.base = 0;
    images.span = static_cast<absl::uint128>(static_cast<absl::int128>(steps));
    return true;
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

    digest.nodes = std::move(nodes);
    digest.compression_factor = factor;
    digest.minimum = minimum;
    digest.maximum = maximum;
    digest.base = images.base;
    digest.width = images.span + 1;
    digest.universe = universe_of(images.span);
    digest.total_count = total;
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
