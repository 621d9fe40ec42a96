#pragma once

// The one rule by which two partial results of the same aggregation become
// one. It is the same for every aggregator; what differs is the run of
// alternatives that an aggregator produces itself (its own alternatives) and
// how it combines two of them. An aggregator X derives from
// aggregator_base<X> and supplies
//
//   static constexpr std::size_t own_first, own_last;  // inclusive; empty when first > last
//   T do_merge_results(const T & left, const T & right) const;  // per own T
//
// The rule is a template so that the kernels and grouping loops that merge
// in their inner loops can expand it in place.

#include "log/emit.hpp"
#include "log/level.hpp"
#include "records/aggregation/partial_result.hpp"

#include <cstddef>
#include <type_traits>
#include <variant>

namespace yvo::aggregation {

template <typename X> class aggregator_base
{
  public:
    static constexpr bool owns(std::size_t index) noexcept
    {
        return X::own_first <= index && index <= X::own_last;
    }

    // Merges `left` (the older state, at every caller that has one) with
    // `right`. Never throws but for std::bad_alloc; every failure is the
    // invalid result, which every later merge keeps.
    partial_result merge_results(const partial_result & left, const partial_result & right) const
    {
        const std::size_t i = left.index();
        const std::size_t j = right.index();
        if (owns(i)) {
            if (j == i) return combine_results(left, right);
            if (j == 0) return left;
            return invalid_result{};
        }
        if (j == i && is_result_data_point(left)) {
            if (data_points_identical(left, right)) return left;
            log::emit(log::level::error, "different data point values while aggregating");
            return invalid_result{};
        }
        if (owns(j)) return i == 0 ? right : partial_result{invalid_result{}};
        if (i == 0 && j == 0) return left;
        return invalid_result{};
    }

    // The combine of two results of one own alternative, for callers that
    // have tested the alternatives themselves. Throws std::bad_variant_access
    // when `left` holds no own alternative or `right` another one.
    partial_result combine_results(const partial_result & left, const partial_result & right) const
    {
        if constexpr (X::own_first > X::own_last) {
            throw std::bad_variant_access{};
        } else {
            return combine_from<X::own_first>(left, right);
        }
    }

  private:
    // Only the own alternatives are looked at, one after the other: a visit
    // of every alternative would make a function of each of them in every
    // aggregator, all but a few of which only throw.
    template <std::size_t Index>
    partial_result combine_from(const partial_result & left, const partial_result & right) const
    {
        if (left.index() == Index) return combine_at<Index>(left, right);
        if constexpr (Index < X::own_last) {
            return combine_from<Index + 1>(left, right);
        } else {
            throw std::bad_variant_access{};
        }
    }

    template <std::size_t Index>
    partial_result combine_at(const partial_result & left, const partial_result & right) const
    {
        using T = std::variant_alternative_t<Index, partial_result::variant_type>;
        const X & self = static_cast<const X &>(*this);
        if constexpr (requires(const T & a) { self.do_merge_results(a, a); }) {
            return partial_result{self.do_merge_results(std::get<Index>(left.as_variant()),
                                                        std::get<Index>(right.as_variant()))};
        } else {
            throw std::bad_variant_access{};
        }
    }
};

// The first two steps of nearly every combine: a side that aggregated no
// value gives way whole to the other (the left one first), whatever else it
// holds; only two sides with values reach `both`.
template <typename T, typename Both> T combine_counted(const T & left, const T & right, Both both)
{
    if (left.count == 0) return right;
    if (right.count == 0) return left;
    return both(left, right);
}

} // namespace yvo::aggregation
