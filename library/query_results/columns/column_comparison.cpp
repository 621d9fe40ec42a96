#include "query_results/columns/column_comparison.hpp"

#include "query_results/columns/column_building.hpp"
#include "query_results/columns/column_comparison_values.hpp"
#include "query_results/columns/result_kind_rules.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

namespace yvo::query {
namespace {

using int64_storage = yvo::detail::result_column_storage<std::int64_t>;
constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

// The six relations, on the three-way order of two non-null values.
struct result_equal
{
    static bool holds(int order) noexcept { return order == 0; }
};
struct result_not_equal
{
    static bool holds(int order) noexcept { return order != 0; }
};
struct result_less
{
    static bool holds(int order) noexcept { return order < 0; }
};
struct result_greater
{
    static bool holds(int order) noexcept { return order > 0; }
};
struct result_less_equal
{
    static bool holds(int order) noexcept { return order <= 0; }
};
struct result_greater_equal
{
    static bool holds(int order) noexcept { return order >= 0; }
};

template <typename Relation> struct comparison_rule
{
    template <typename L, typename R> static constexpr bool accepts = detail::comparable<L, R>::value;

    template <typename L, typename R> static std::int64_t value(const L & a, const R & b) noexcept
    {
        return Relation::holds(detail::compare_values(a, b)) ? 1 : 0;
    }
};

// The counts differ (has_null) or, negated, are equal (has_no_null).
template <typename Negation> struct result_has_null
{
    template <typename L, typename R>
    static constexpr bool accepts = std::is_same_v<L, std::int64_t> && std::is_same_v<R, std::int64_t>;

    static std::int64_t value(std::int64_t a, std::int64_t b) noexcept { return Negation{}(a != b) ? 1 : 0; }
};

template <typename Rule, typename L, typename R> std::int64_t point_value(const L & a, const R & b) noexcept
{
    if (detail::is_null_value(a) || detail::is_null_value(b)) return null_int64;
    return Rule::value(a, b);
}

// The positions of a storage in timestamp order: the storage order when it
// is sorted (no table is made), else a stable sort of it, so that the merge
// pairs points by time whatever order an operand holds them in.
class time_order
{
  public:
    template <typename S> explicit time_order(const S & s) : size_{s.size()}
    {
        if (s.is_sorted()) return;
        order_.resize(size_);
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&s](std::size_t a, std::size_t b) { return s.timestamps[a] < s.timestamps[b]; });
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t operator[](std::size_t i) const noexcept { return order_.empty() ? i : order_[i]; }

  private:
    std::size_t size_;
    std::vector<std::size_t> order_;
};

template <typename S> void add_unmatched(int64_storage & out, const S & s, std::size_t i)
{
    if (!detail::is_null_value(s.values[i])) append_null_point(out, s.timestamps[i]);
}

yvo::timespec single_timestamp(const yvo::timespec & l, const yvo::timespec & r) noexcept
{
    if (l == r || r.is_null()) return l;
    if (l.is_null()) return r;
    return yvo::timespec::null();
}

template <typename Rule, typename LS, typename RS>
void both_single(int64_storage & out, const LS & l, const RS & r)
{
    out.push_back(single_timestamp(l.timestamps[0], r.timestamps[0]),
                  point_value<Rule>(l.values[0], r.values[0]));
}

template <typename Rule, typename LS, typename RS>
void single_with_column(int64_storage & out, const LS & l, const RS & r)
{
    const auto & single = l.values[0];
    for (std::size_t i = 0; i < r.size(); ++i)
        out.push_back(r.timestamps[i], point_value<Rule>(single, r.values[i]));
}

template <typename Rule, typename LS, typename RS>
void column_with_single(int64_storage & out, const LS & l, const RS & r)
{
    const auto & single = r.values[0];
    for (std::size_t i = 0; i < l.size(); ++i)
        out.push_back(l.timestamps[i], point_value<Rule>(l.values[i], single));
}

// The time-aligned merge: equal timestamps pair one to one; a point without
// a partner gives a null point when its own value is not null, else nothing.
template <typename Rule, typename LS, typename RS>
void column_pair(int64_storage & out, const LS & l, const RS & r)
{
    const time_order left_order{l};
    const time_order right_order{r};
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < left_order.size()) {
        const std::size_t a = left_order[i];
        if (j == right_order.size()) {
            add_unmatched(out, l, a);
            ++i;
            continue;
        }
        const std::size_t b = right_order[j];
        if (l.timestamps[a] == r.timestamps[b]) {
            out.push_back(l.timestamps[a], point_value<Rule>(l.values[a], r.values[b]));
            ++i;
            ++j;
        } else if (l.timestamps[a] < r.timestamps[b]) {
            add_unmatched(out, l, a);
            ++i;
        } else {
            add_unmatched(out, r, b);
            ++j;
        }
    }
    for (; j < right_order.size(); ++j)
        add_unmatched(out, r, right_order[j]);
}

column_ptr or_empty(const column_ptr & column)
{
    return column ? column : make_result_column(yvo_query_result_none);
}

// Chooses the path by the operands' sizes (exactly one point makes a single
// value) once the storages are known to pair under the rule.
template <typename Rule>
column_ptr run_paths(const timestamped_column & left, const timestamped_column & right)
{
    return std::visit(
        [](const auto & l, const auto & r) -> column_ptr {
            using L = typename std::remove_cvref_t<decltype(l)>::value_type;
            using R = typename std::remove_cvref_t<decltype(r)>::value_type;
            if constexpr (!Rule::template accepts<L, R>) {
                throw_incompatible_type();
            } else {
                auto result = make_result_column(yvo_query_result_int64);
                auto & out = std::get<int64_storage>(result->storage);
                out.reserve(l.size() + r.size());
                if (l.size() == 1 && r.size() == 1)
                    both_single<Rule>(out, l, r);
                else if (l.size() == 1)
                    single_with_column<Rule>(out, l, r);
                else if (r.size() == 1)
                    column_with_single<Rule>(out, l, r);
                else
                    column_pair<Rule>(out, l, r);
                return result;
            }
        },
        left.storage, right.storage);
}

template <typename Relation>
column_ptr column_binary_operation(const column_ptr & left_operand, const column_ptr & right_operand)
{
    const auto left = or_empty(left_operand);
    const auto right = or_empty(right_operand);
    result_comparison_base::result_data_type(left->value_type, right->value_type);
    return run_paths<comparison_rule<Relation>>(*left, *right);
}

bool is_count_column(const timestamped_column & column) noexcept
{
    return column.value_type == yvo_query_result_count && column.storage.index() == 0;
}

template <typename Negation> column_ptr has_value(const timestamped_column & column)
{
    const auto & in = std::get<int64_storage>(column.storage);
    auto result = make_result_column(yvo_query_result_int64);
    auto & out = std::get<int64_storage>(result->storage);
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::int64_t c = in.values[i];
        out.push_back(in.timestamps[i], detail::is_null_value(c) ? null_int64 : (Negation{}(c > 0) ? 1 : 0));
    }
    return result;
}

} // namespace

column_ptr op_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_equal>(left, right);
}

column_ptr op_not_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_not_equal>(left, right);
}

column_ptr op_less(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_less>(left, right);
}

column_ptr op_greater(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_greater>(left, right);
}

column_ptr op_less_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_less_equal>(left, right);
}

column_ptr op_greater_equal(const column_ptr & left, const column_ptr & right)
{
    return column_binary_operation<result_greater_equal>(left, right);
}

column_ptr op_has_null(const column_ptr & lhs_operand, const column_ptr & rhs_operand, bool negate)
{
    const auto lhs = or_empty(lhs_operand);
    const auto rhs = or_empty(rhs_operand);
    if (!is_count_column(*lhs) || !is_count_column(*rhs)) throw_incompatible_type();
    return negate ? run_paths<result_has_null<std::logical_not<bool>>>(*lhs, *rhs)
                  : run_paths<result_has_null<std::identity>>(*lhs, *rhs);
}

column_ptr op_has_value(const column_ptr & operand, bool negate)
{
    const auto column = or_empty(operand);
    if (!is_count_column(*column)) throw_incompatible_type();
    return negate ? has_value<std::logical_not<bool>>(*column) : has_value<std::identity>(*column);
}

} // namespace yvo::query
