// IN: whether a value, or each element of a run, equals an element of the
// right run. Membership is exact (no tolerance), and an int64 meets a double
// as its nearest double, as in `=`: x IN (a, b) keeps the rows of x = a OR
// x = b. A NULL element is never a member; element kinds that never compare
// give no_rows, not a failure.
// A right run is binary-searched when it is ascending (and free of NaN),
// otherwise through a sorted copy, since it may come from anywhere.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace yvo::query {
namespace {

// An ascending view of the right elements, copied only when they arrive out
// of order (or with NaN among doubles).
template <typename T, typename Less = std::less<>> class sorted_set
{
  public:
    sorted_set(std::span<const T> elements, Less less = {}) : less_{less}
    {
        bool usable = std::is_sorted(elements.begin(), elements.end(), less_);
        if constexpr (std::is_same_v<T, double>)
            usable = usable &&
                     std::none_of(elements.begin(), elements.end(), [](double d) { return std::isnan(d); });
        if (usable) {
            view_ = elements;
            return;
        }
        for (const T & e : elements) {
            if constexpr (std::is_same_v<T, double>)
                if (std::isnan(e)) continue;
            copy_.push_back(e);
        }
        std::sort(copy_.begin(), copy_.end(), less_);
        view_ = copy_;
    }

    bool contains(const T & value) const
    {
        const auto at = std::lower_bound(view_.begin(), view_.end(), value, less_);
        return at != view_.end() && !less_(value, *at);
    }

    std::span<const T> elements() const noexcept { return view_; }

  private:
    Less less_;
    std::vector<T> copy_;
    std::span<const T> view_;
};

struct bytes_less
{
    bool operator()(std::string_view a, std::string_view b) const noexcept { return compare_bytes(a, b) < 0; }
};

// The texts of a string, symbol or blob run, ascending: an ascending string
// run in place, anything else through a sorted copy of its non-empty texts.
class text_set
{
  public:
    explicit text_set(const evaluator_value & run)
    {
        const std::span<const std::string> strings = run_of<std::string>(run);
        if (!strings.empty() && std::is_sorted(strings.begin(), strings.end(), bytes_less{})) {
            strings_ = strings;
            return;
        }
        std::visit(
            [this](const auto & side) {
                using S = std::decay_t<decltype(side)>;
                if constexpr (!is_repeated<S>) {
                    texts_.reserve(side.size());
                    for (const auto & e : side)
                        if (const std::string_view t = bytes_of(e); !t.empty()) texts_.push_back(t);
                }
            },
            text_of(run));
        std::sort(texts_.begin(), texts_.end(), bytes_less{});
    }
    bool contains(std::string_view value) const
    {
        if (value.empty()) return false;
        if (!strings_.empty()) return found(strings_, value);
        return found(texts_, value);
    }

  private:
    template <typename Texts> static bool found(const Texts & texts, std::string_view value)
    {
        const auto at =
            std::lower_bound(texts.begin(), texts.end(), value,
                             [](const auto & e, std::string_view v) { return compare_bytes(e, v) < 0; });
        return at != texts.end() && equal_bytes(*at, value);
    }

    std::span<const std::string> strings_;
    std::vector<std::string_view> texts_;
};

// Whether a non-NULL element of an ascending int64 set converts to `d`. The
// conversion keeps the order, so the elements that meet `d` lie side by side
// (INT64_MAX and 2^63 - 512 both meet 2^63), NULL, the least, first.
bool meets_as_double(std::span<const std::int64_t> ascending, double d)
{
    auto at = std::lower_bound(ascending.begin(), ascending.end(), d,
                               [](std::int64_t e, double v) { return static_cast<double>(e) < v; });
    for (; at != ascending.end() && static_cast<double>(*at) == d; ++at)
        if (!is_null_int64(*at)) return true;
    return false;
}

enum class element_group
{
    none,
    boolean,
    int64,
    float64,
    timestamp,
    text,
    symbol,
    blob,
};

element_group group_of(value_kind k)
{
    using enum value_kind;
    switch (k) {
    case boolean:
        return element_group::boolean;
    case int64:
    case int64_list:
    case int64_column:
        return element_group::int64;
    case float64:
    case double_list:
    case double_column:
        return element_group::float64;
    case timestamp:
    case timestamp_list:
    case timestamp_column:
        return element_group::timestamp;
    case string:
    case string_reference:
    case string_list:
    case string_column:
        return element_group::text;
    case symbol_column:
        return element_group::symbol;
    case blob_column:
        return element_group::blob;
    default:
        return element_group::none;
    }
}

// Whether elements of the left group ever compare with those of the right.
bool comparable(element_group l, element_group r)
{
    using enum element_group;
    switch (l) {
    case boolean:
    case int64:
    case float64:
        return r == int64 || r == float64;
    case timestamp:
        return r == timestamp;
    case text:
        return r == text || r == symbol || r == blob;
    case symbol:
        return r == text || r == symbol;
    case blob:
        return r == text || r == blob;
    default:
        return false;
    }
}

// Row i of the left operand tested with `member`; a single value gives a bool.
template <typename T, typename Member> evaluator_value test_left(const evaluator_value & left, Member member)
{
    if (const auto * single = std::get_if<T>(&left)) return member(*single);
    const std::span<const T> run = run_of<T>(left);
    return column_condition_type::per_rows(
        raw_timeseries_bitmap::from_rows(run.size(), [&](std::size_t i) { return member(run[i]); }));
}

template <typename Member> evaluator_value test_left_text(const evaluator_value & left, Member member)
{
    return std::visit(
        [&](const auto & side) -> evaluator_value {
            using S = std::decay_t<decltype(side)>;
            if constexpr (is_repeated<S>)
                return member(side.value);
            else
                return column_condition_type::per_rows(raw_timeseries_bitmap::from_rows(
                    side.size(), [&](std::size_t i) { return member(bytes_of(side[i])); }));
        },
        text_of(left));
}

} // namespace

evaluator_value membership(const evaluator_value & left, const evaluator_value & right)
{
    require(operation::in, left, right);
    const value_kind lk = kind_of(left);
    const value_kind rk = kind_of(right);
    const std::size_t m = run_size(right);
    const auto no_rows = [] { return column_condition_type::whole(selection_state::no_rows); };

    if (lk == value_kind::null) return m == 0 ? evaluator_value{no_rows()} : evaluator_value{false};
    const element_group lg = group_of(lk);
    const element_group rg = group_of(rk);
    if (!comparable(lg, rg) || m == 0) return no_rows();

    switch (lg) {
    case element_group::boolean: {
        const bool b = std::get<bool>(left);
        if (rg == element_group::int64)
            return sorted_set<std::int64_t>{run_of<std::int64_t>(right)}.contains(b ? 1 : 0);
        return sorted_set<double>{run_of<double>(right)}.contains(b ? 1.0 : 0.0);
    }
    case element_group::int64:
        if (rg == element_group::int64) {
            const sorted_set<std::int64_t> set{run_of<std::int64_t>(right)};
            return test_left<std::int64_t>(
                left, [&](std::int64_t v) { return !is_null_int64(v) && set.contains(v); });
        } else {
            const sorted_set<double> set{run_of<double>(right)};
            return test_left<std::int64_t>(left, [&](std::int64_t v) {
                return !is_null_int64(v) && set.contains(static_cast<double>(v));
            });
        }
    case element_group::float64:
        if (rg == element_group::int64) {
            const sorted_set<std::int64_t> set{run_of<std::int64_t>(right)};
            return test_left<double>(
                left, [&](double d) { return !std::isnan(d) && meets_as_double(set.elements(), d); });
        } else {
            const sorted_set<double> set{run_of<double>(right)};
            return test_left<double>(left, [&](double d) { return !std::isnan(d) && set.contains(d); });
        }
    case element_group::timestamp: {
        const sorted_set<timespec> set{run_of<timespec>(right)};
        return test_left<timespec>(left, [&](const timespec & t) { return !t.is_null() && set.contains(t); });
    }
    default: {
        const text_set set{right};
        return test_left_text(left, [&](std::string_view t) { return set.contains(t); });
    }
    }
}

} // namespace yvo::query
