#include "query/select/compact_group_state.hpp"

#include <boost/container/small_vector.hpp>
#include <tbb/scalable_allocator.h>

#include <memory>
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

template <typename State> struct held_value_type_of
{
    using type = void;
};
template <typename T> struct held_value_type_of<one_value_count<T>>
{
    using type = T;
};
template <typename T> struct held_value_type_of<few_value_counts<T>>
{
    using type = T;
};

template <typename T>
using value_entries = boost::container::small_vector<std::pair<T, std::uint64_t>, 2 * most_values_held_small>;

template <typename T> std::span<std::pair<T, std::uint64_t>> span_of(value_entries<T> & entries) noexcept
{
    return {entries.data(), entries.size()};
}

template <typename T> std::uint64_t total_of(std::span<const std::pair<T, std::uint64_t>> entries) noexcept
{
    std::uint64_t sum = 0;
    for (const auto & entry : entries)
        sum += entry.second;
    return sum;
}

// The state that holds `entries` (at least one, counting anything but 0 in
// all): one in the state, more in an array of their own.
template <typename T> compact_group_state held_small(std::span<std::pair<T, std::uint64_t>> entries)
{
    if (entries.size() == 1)
        return one_value_count<T>{std::move(entries.front().first), entries.front().second};
    return few_value_counts<T>{entries};
}

// The values of `map` when it has few enough, with counts that add up to
// anything but 0 (a map that counts nothing gives way whole in a merge).
template <typename T> std::optional<compact_group_state> small_form_of(const frequency_map<T> & map)
{
    if (map.counts.size() == 1) {
        // Most groups: one value, read without walking the table again.
        const auto & only = *map.counts.begin();
        if (only.second == 0) return std::nullopt;
        return one_value_count<T>{only.first, only.second};
    }
    if (map.counts.empty() || map.counts.size() > most_values_held_small || map.count() == 0)
        return std::nullopt;
    value_entries<T> entries(map.counts.begin(), map.counts.end());
    return held_small<T>(span_of<T>(entries));
}

// The entries of the map merge of `held` (the older) and `next`, or nothing
// when they are more than the small form holds. As the map merge does, the
// one that holds more values is copied (`next` when both hold as many) and
// each value of the other is looked up in the copy.
template <typename T>
std::optional<value_entries<T>> merged_entries(std::span<const std::pair<T, std::uint64_t>> held,
                                               const frequency_map<T> & next)
{
    const typename yvo::detail::frequency_key_traits<T>::equal equal{};
    value_entries<T> out;
    const auto add = [&](const T & value, std::uint64_t count) {
        for (auto & entry : out)
            if (equal(entry.first, value)) {
                entry.second += count;
                return true;
            }
        if (out.size() == most_values_held_small) return false;
        out.emplace_back(value, count);
        return true;
    };
    if (next.counts.size() >= held.size()) {
        out.assign(next.counts.begin(), next.counts.end());
        for (const auto & [value, count] : held)
            if (!add(value, count)) return std::nullopt;
    } else {
        out.assign(held.begin(), held.end());
        for (const auto & [value, count] : next.counts)
            if (!add(value, count)) return std::nullopt;
    }
    return out;
}

// Folds the map `next` into `held`, whose alternative is `state`, a small
// form of values T.
template <typename T, typename State>
bool fold_small(compact_group_state & held, const State & state, const frequency_map<T> & next)
{
    if constexpr (std::is_same_v<State, one_value_count<T>>) {
        // The commonest case: a value that the group holds already, read
        // without walking the table again.
        if (next.counts.size() == 1) {
            const auto & only = *next.counts.begin();
            if (only.second == 0) return false;
            if (typename yvo::detail::frequency_key_traits<T>::equal{}(state.value, only.first)) {
                const std::uint64_t sum = state.count + only.second;
                if (sum == 0) return false;
                held = one_value_count<T>{only.first, sum};
                return true;
            }
        }
    }
    if (next.counts.empty() || next.counts.size() > most_values_held_small) return false;
    const std::uint64_t next_total = next.count();
    if (next_total == 0) return false;
    std::optional<value_entries<T>> entries;
    std::uint64_t held_total = 0;
    if constexpr (std::is_same_v<State, one_value_count<T>>) {
        const std::pair<T, std::uint64_t> one[] = {{state.value, state.count}};
        entries = merged_entries<T>(one, next);
        held_total = state.count;
    } else {
        entries = merged_entries<T>(state.entries(), next);
        held_total = total_of<T>(state.entries());
    }
    if (!entries || held_total + next_total == 0) return false;
    held = held_small<T>(span_of<T>(*entries));
    return true;
}

} // namespace

template <typename T> few_value_counts<T>::few_value_counts(std::span<entry> entries)
{
    tbb::scalable_allocator<entry> allocator;
    entries_ = allocator.allocate(entries.size());
    std::uninitialized_move(entries.begin(), entries.end(), entries_);
    size_ = static_cast<std::uint32_t>(entries.size());
}

template <typename T> void few_value_counts<T>::release() noexcept
{
    if (entries_ == nullptr) return;
    std::destroy_n(entries_, size_);
    tbb::scalable_allocator<entry>{}.deallocate(entries_, size_);
    entries_ = nullptr;
    size_ = 0;
}

template class few_value_counts<double>;
template class few_value_counts<std::int64_t>;
template class few_value_counts<yvo::timespec>;
template class few_value_counts<shared_buffer>;

compact_forms compact_forms_of(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::count:
        return compact_forms::count;
    case aggregation_type::distinct_count:
    case aggregation_type::median:
    case aggregation_type::histogram:
        return compact_forms::few_values;
    default:
        return compact_forms::none;
    }
}

std::optional<compact_group_state> compact_form_of(compact_forms forms,
                                                   const aggregation::partial_result & result)
{
    switch (forms) {
    case compact_forms::none:
        return std::nullopt;
    case compact_forms::count:
        if (const auto * count = std::get_if<aggregation::count_result>(&result.as_variant())) return *count;
        return std::nullopt;
    case compact_forms::few_values:
        return std::visit(
            [](const auto & held) -> std::optional<compact_group_state> {
                using value_type = typename frequency_value_of<std::remove_cvref_t<decltype(held)>>::type;
                if constexpr (!std::is_void_v<value_type>) return small_form_of(held);
                return std::nullopt;
            },
            result.as_variant());
    }
    return std::nullopt;
}

bool fold_compact(compact_group_state & held, const aggregation::partial_result & next)
{
    return std::visit(
        [&held, &next](auto & state) {
            using state_type = std::remove_cvref_t<decltype(state)>;
            if constexpr (std::is_same_v<state_type, aggregation::count_result>) {
                const auto * count = std::get_if<aggregation::count_result>(&next.as_variant());
                if (count == nullptr) return false;
                state.count += count->count;
                return true;
            } else if constexpr (std::is_same_v<state_type, whole_result_at>) {
                return false;
            } else {
                using value_type = typename held_value_type_of<state_type>::type;
                const auto * map = std::get_if<frequency_map<value_type>>(&next.as_variant());
                return map != nullptr && fold_small<value_type>(held, state, *map);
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
            } else if constexpr (std::is_same_v<
                                     state_type,
                                     one_value_count<typename held_value_type_of<state_type>::type>>) {
                frequency_map<typename held_value_type_of<state_type>::type> map;
                map.counts.emplace(std::move(held.value), held.count);
                return map;
            } else {
                frequency_map<typename held_value_type_of<state_type>::type> map;
                const auto entries = held.entries();
                map.counts.reserve(entries.size());
                for (auto & [value, count] : entries)
                    map.counts.emplace(std::move(value), count);
                return map;
            }
        },
        std::move(state));
}

} // namespace yvo::query::detail
