#pragma once

// A partial aggregate: what a node returns for one aggregation over one group
// of rows and what the client merges. The alternatives' order is their wire
// index.

#include "query_results/data_point.hpp"
#include "time/timespec.hpp"
#include "util/shared_buffer.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::aggregation {

// Nothing aggregated yet.
struct empty_result
{
    friend bool operator==(const empty_result &, const empty_result &) = default;
};

// A value that cannot be aggregated (for instance an interval where a point
// was expected).
struct invalid_result
{
    friend bool operator==(const invalid_result &, const invalid_result &) = default;
};

// Stands for the alternative of wire index `Index` until its aggregation kind
// (counts, accumulations, changes, products, extremes, moments, frequency
// maps, data arrays and quantile sketches) is built with its merge code.
template <std::size_t Index> struct placeholder_alternative
{
};

inline constexpr std::size_t partial_result_alternatives = 40;

namespace detail {

// Appends the placeholders that follow the known alternatives, in wire order.
template <typename Known, typename Indices> struct append_placeholders;

template <typename... Known, std::size_t... I>
struct append_placeholders<std::variant<Known...>, std::index_sequence<I...>>
{
    using type = std::variant<Known..., placeholder_alternative<sizeof...(Known) + I>...>;
};

using known_alternatives =
    std::variant<empty_result, placeholder_alternative<1>, invalid_result, data_point<shared_buffer>,
                 data_point<double>, data_point<std::int64_t>, data_point<yvo::timespec>>;

using partial_result_variant = append_placeholders<
    known_alternatives,
    std::make_index_sequence<partial_result_alternatives - std::variant_size_v<known_alternatives>>>::type;

} // namespace detail

// Default-made, it holds alternative 0, the empty result. Assigning another
// alternative releases what the previous one held.
class partial_result : public detail::partial_result_variant
{
  public:
    using variant_type = detail::partial_result_variant;
    using variant_type::variant_type;
    using variant_type::operator=;

    partial_result() noexcept = default;

    const variant_type & as_variant() const noexcept { return *this; }
    variant_type & as_variant() noexcept { return *this; }
};

static_assert(std::variant_size_v<partial_result::variant_type> == partial_result_alternatives);
static_assert(std::is_same_v<std::variant_alternative_t<39, partial_result::variant_type>,
                             placeholder_alternative<39>>);

} // namespace yvo::aggregation
