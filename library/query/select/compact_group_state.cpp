#include "query/select/compact_group_state.hpp"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace yvo::query::detail {

namespace {

template <typename Result> struct frequency_value_of
{
    using type = void;
};
template <typename T> struct frequency_value_of<frequency_map<T>>
{
    using type = T;
};

template <typename State> struct one_value_type_of
{
    using type = void;
};
template <typename T> struct one_value_type_of<one_value_count<T>>
{
    using type = T;
};

// The one value of a map that holds exactly one, with a count above 0.
template <typename T> const std::pair<const T, std::uint64_t> * only_value_of(const frequency_map<T> & map) noexcept
{
    if (map.counts.size() != 1) return nullptr;
    const auto & only = *map.counts.begin();
    return only.second == 0 ? nullptr : &only;
}

} // namespace

compact_forms compact_forms_of(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::count: return compact_forms::count;
    case aggregation_type::distinct_count:
    case aggregation_type::median:
    case aggregation_type::histogram: return compact_forms::one_value;
    default: return compact_forms::none;
    }
}

std::optional<compact_group_state> compact_form_of(compact_forms forms, const aggregation::partial_result & result)
{
    switch (forms) {
    case compact_forms::none: return std::nullopt;
    case compact_forms::count:
        if (const auto * count = std::get_if<aggregation::count_result>(&result.as_variant())) return *count;
        return std::nullopt;
    case compact_forms::one_value:
        return std::visit(
            [](const auto & held) -> std::optional<compact_group_state> {
                using value_type = typename frequency_value_of<std::remove_cvref_t<decltype(held)>>::type;
                if constexpr (!std::is_void_v<value_type>)
                    if (const auto * only = only_value_of(held))
                        return one_value_count<value_type>{only->first, only->second};
                return std::nullopt;
            },
            result.as_variant());
    }
    return std::nullopt;
}

bool fold_compact(compact_group_state & held, const aggregation::partial_result & next)
{
    return std::visit(
        [&next](auto & state) {
            using state_type = std::remove_cvref_t<decltype(state)>;
            if constexpr (std::is_same_v<state_type, aggregation::count_result>) {
                const auto * count = std::get_if<aggregation::count_result>(&next.as_variant());
                if (count == nullptr) return false;
                state.count += count->count;
                return true;
            } else if constexpr (std::is_same_v<state_type, whole_result_at>) {
                return false;
            } else {
                using value_type = typename one_value_type_of<state_type>::type;
                const auto * map = std::get_if<frequency_map<value_type>>(&next.as_variant());
                const auto * only = map == nullptr ? nullptr : only_value_of(*map);
                if (only == nullptr) return false;
                if (!typename yvo::detail::frequency_key_traits<value_type>::equal{}(state.value, only->first))
                    return false;
                const std::uint64_t sum = state.count + only->second;
                if (sum == 0) return false;
                state = one_value_count<value_type>{only->first, sum};
                return true;
            }
        },
        held);
}

aggregation::partial_result expand_compact(compact_group_state && state)
{
    return std::visit(
        [](auto && held) -> aggregation::partial_result {
            using state_type = std::remove_cvref_t<decltype(held)>;
            if constexpr (std::is_same_v<state_type, aggregation::count_result>) {
                return held;
            } else if constexpr (std::is_same_v<state_type, whole_result_at>) {
                throw std::logic_error{"a whole result has no compact form"};
            } else {
                frequency_map<typename one_value_type_of<state_type>::type> map;
                map.counts.emplace(std::move(held.value), held.count);
                return map;
            }
        },
        std::move(state));
}

} // namespace yvo::query::detail
