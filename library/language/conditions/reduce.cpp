#include "language/conditions/reduce.hpp"

#include "time/timezone_offset.hpp"
#include "time/wrapping.hpp"

#include <yvo/error.h>

#include <cmath>
#include <limits>
#include <optional>

namespace yvo::query {

namespace {

using condition = conditional_expression;
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

bool is_null_timestamp(const timespec & t) noexcept
{
    return t.tv_sec == int64_null && t.tv_nsec == int64_null;
}
bool is_zero_timestamp(const timespec & t) noexcept
{
    return t.tv_sec == 0 && t.tv_nsec == 0;
}
bool is_null_integer(const condition & e) noexcept
{
    const auto * i = std::get_if<std::int64_t>(&e.base());
    return i != nullptr && *i == int64_null;
}

// The truth of an operand for AND, OR: nothing when undecided. The int64
// NULL is no number: read as a condition it is unknown.
std::optional<bool> truth(const condition & e)
{
    if (const auto * b = std::get_if<bool>(&e.base())) return *b;
    if (is_null_integer(e)) return std::nullopt;
    if (const auto * i = std::get_if<std::int64_t>(&e.base())) return *i != 0;
    if (const auto * d = std::get_if<double>(&e.base())) {
        if (std::isnan(*d)) return std::nullopt;
        return *d != 0.0;
    }
    if (const auto * t = std::get_if<timespec>(&e.base())) return !is_zero_timestamp(*t);
    return std::nullopt;
}

// The constants that stand for NULL: the NULL literal, NaN, the int64 NULL
// and the empty string (what a column stores for NULL). A test of them is
// unknown, and so is its NOT: false would make NOT keep every row.
bool is_unknown_constant(const condition & e)
{
    if (std::holds_alternative<null_value>(e.base()) || is_null_integer(e)) return true;
    if (const auto * s = std::get_if<std::string>(&e.base())) return s->empty();
    if (const auto * d = std::get_if<double>(&e.base())) return std::isnan(*d);
    return false;
}

// NULL, strings and NaN: AND and OR still decide between them, three-valued,
// a NULL among them unknown (nothing) and a text true.
std::optional<std::optional<bool>> weak_truth(const condition & e)
{
    if (is_unknown_constant(e)) return std::optional<bool>{};
    if (std::holds_alternative<std::string>(e.base())) return std::optional<bool>{true};
    return std::nullopt;
}

bool is_constant_kind(const condition & e)
{
    return e.index() <= 6 || (e.index() >= 9 && e.index() <= 12);
}

template <typename T> const T * as(const condition & e)
{
    return std::get_if<T>(&e.base());
}

// A number of a comparison or of arithmetic: int64, double or bool.
struct number
{
    enum kind_t
    {
        integer,
        real,
        boolean
    } kind;
    std::int64_t i;
    double d;
};

std::optional<number> as_number(const condition & e)
{
    if (const auto * i = as<std::int64_t>(e)) return number{number::integer, *i, static_cast<double>(*i)};
    if (const auto * d = as<double>(e)) return number{number::real, 0, *d};
    if (const auto * b = as<bool>(e)) return number{number::boolean, *b ? 1 : 0, *b ? 1.0 : 0.0};
    return std::nullopt;
}

template <typename Tag> bool compare_ordered(int order)
{
    if constexpr (std::is_same_v<Tag, equal>)
        return order == 0;
    else if constexpr (std::is_same_v<Tag, not_equal>)
        return order != 0;
    else if constexpr (std::is_same_v<Tag, less>)
        return order < 0;
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return order <= 0;
    else if constexpr (std::is_same_v<Tag, greater>)
        return order > 0;
    else
        return order >= 0;
}

template <typename Tag>
constexpr bool is_comparison_tag =
    std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal> || std::is_same_v<Tag, less> ||
    std::is_same_v<Tag, less_equal> || std::is_same_v<Tag, greater> || std::is_same_v<Tag, greater_equal>;

template <typename Tag>
constexpr bool is_arithmetic_tag =
    std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> || std::is_same_v<Tag, times> ||
    std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus> || std::is_same_v<Tag, bitwise_and>;

template <typename Tag>
constexpr bool is_match_tag =
    std::is_same_v<Tag, match> || std::is_same_v<Tag, no_match> || std::is_same_v<Tag, insensitive_match> ||
    std::is_same_v<Tag, no_insensitive_match>;

int order_of(const std::string & a, const std::string & b)
{
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

template <typename T> bool sets_equal(const ordered_set<T> & a, const ordered_set<T> & b)
{
    if (a.values.size() != b.values.size()) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if constexpr (std::is_same_v<T, timespec>) {
            if (a.values[i].tv_sec != b.values[i].tv_sec || a.values[i].tv_nsec != b.values[i].tv_nsec)
                return false;
        } else if (!(a.values[i] == b.values[i]))
            return false;
    }
    return true;
}

template <typename Tag> std::optional<condition> fold_comparison(const condition & l, const condition & r)
{
    if (const auto a = as_number(l), b = as_number(r); a && b) {
        if ((a->kind == number::integer && a->i == int64_null) ||
            (b->kind == number::integer && b->i == int64_null) ||
            (a->kind == number::real && std::isnan(a->d)) || (b->kind == number::real && std::isnan(b->d)))
            return condition{null_value{}};
        // Doubles fold exactly, as the nodes and the client's evaluator
        // compare them: a constant test agrees with the same test over rows.
        if (a->kind == number::real || b->kind == number::real)
            return condition{compare_ordered<Tag>(a->d < b->d ? -1 : (a->d > b->d ? 1 : 0))};
        return condition{compare_ordered<Tag>(a->i < b->i ? -1 : (a->i > b->i ? 1 : 0))};
    }
    if (const auto * a = as<timespec>(l), *b = as<timespec>(r); a && b) {
        if (is_null_timestamp(*a) || is_null_timestamp(*b)) return condition{null_value{}};
        const int order = a->tv_sec != b->tv_sec
                              ? (a->tv_sec < b->tv_sec ? -1 : 1)
                              : (a->tv_nsec < b->tv_nsec ? -1 : (a->tv_nsec > b->tv_nsec ? 1 : 0));
        return condition{compare_ordered<Tag>(order)};
    }
    if (const auto * a = as<std::string>(l), *b = as<std::string>(r); a && b) {
        if (a->empty() || b->empty()) return condition{null_value{}};
        return condition{compare_ordered<Tag>(order_of(*a, *b))};
    }
    if (const auto * a = as<regex>(l), *b = as<regex>(r); a && b) {
        int order = a->case_sensitive() != b->case_sensitive() ? (a->case_sensitive() ? 1 : -1)
                                                               : order_of(a->pattern(), b->pattern());
        if constexpr (std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal>)
            order = (*a == *b) ? 0 : 1;
        return condition{compare_ordered<Tag>(order)};
    }
    if constexpr (std::is_same_v<Tag, equal> || std::is_same_v<Tag, not_equal>) {
        std::optional<bool> same;
        auto try_set = [&]<typename T>(std::type_identity<T>) {
            const auto * a = as<condition_set<T>>(l);
            const auto * b = as<condition_set<T>>(r);
            if (a != nullptr && b != nullptr) same = sets_equal(a->get(), b->get());
        };
        try_set(std::type_identity<std::int64_t>{});
        try_set(std::type_identity<double>{});
        try_set(std::type_identity<timespec>{});
        try_set(std::type_identity<std::string>{});
        if (same) return condition{std::is_same_v<Tag, equal> ? *same : !*same};
    }
    return std::nullopt;
}

// Remainder with the sign of the dividend; the smallest count by -1 is 0.
std::int64_t integer_remainder(std::int64_t a, std::int64_t b)
{
    return b == -1 ? 0 : a % b;
}
std::int64_t integer_quotient(std::int64_t a, std::int64_t b)
{
    return b == -1 ? static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(a)) : a / b;
}
std::int64_t wrap(std::uint64_t value)
{
    return static_cast<std::int64_t>(value);
}

template <typename Tag> std::optional<condition> fold_arithmetic(const condition & l, const condition & r)
{
    const auto a = as_number(l);
    const auto b = as_number(r);
    if (a && b) {
        // An int64 NULL operand gives NULL, of the kind the result has, as
        // the select list and the nodes compute: wrapped as the number it is
        // stored as, 1 / (9223372036854775807 + 1) would be 0 and a
        // condition would keep the rows it compares equal.
        if (is_null_integer(l) || is_null_integer(r)) {
            if (a->kind == number::real || b->kind == number::real)
                return condition{std::numeric_limits<double>::quiet_NaN()};
            return condition{int64_null};
        }
        const bool both_bool = a->kind == number::boolean && b->kind == number::boolean;
        const bool any_real = a->kind == number::real || b->kind == number::real;
        const auto ua = static_cast<std::uint64_t>(a->i);
        const auto ub = static_cast<std::uint64_t>(b->i);
        if (both_bool) {
            const bool x = a->i != 0;
            const bool y = b->i != 0;
            if constexpr (std::is_same_v<Tag, plus>)
                return condition{x || y};
            else if constexpr (std::is_same_v<Tag, minus>)
                return condition{x || !y};
            else if constexpr (std::is_same_v<Tag, times> || std::is_same_v<Tag, bitwise_and>)
                return condition{x && y};
            else
                return std::nullopt;
        }
        if (any_real) {
            if constexpr (std::is_same_v<Tag, plus>)
                return condition{a->d + b->d};
            else if constexpr (std::is_same_v<Tag, minus>)
                return condition{a->d - b->d};
            else if constexpr (std::is_same_v<Tag, times>)
                return condition{a->d * b->d};
            else if constexpr (std::is_same_v<Tag, divide>) {
                // By zero NULL, whatever the kinds, as the select list and
                // the nodes divide: an infinity here would keep other rows.
                if (b->d == 0.0) return condition{std::numeric_limits<double>::quiet_NaN()};
                return condition{a->d / b->d};
            } else if constexpr (std::is_same_v<Tag, modulus>) {
                if (a->kind != number::real || b->kind != number::real) return std::nullopt;
                if (b->d == 0.0) return condition{std::numeric_limits<double>::quiet_NaN()};
                return condition{std::remainder(a->d, b->d)};
            } else
                return std::nullopt;
        }
        if constexpr (std::is_same_v<Tag, plus>)
            return condition{wrap(ua + ub)};
        else if constexpr (std::is_same_v<Tag, minus>)
            return condition{wrap(ua - ub)};
        else if constexpr (std::is_same_v<Tag, times>)
            return condition{wrap(ua * ub)};
        else if constexpr (std::is_same_v<Tag, bitwise_and>)
            return condition{wrap(ua & ub)};
        else if constexpr (std::is_same_v<Tag, divide>)
            return condition{b->i == 0 ? int64_null : integer_quotient(a->i, b->i)};
        else
            return condition{b->i == 0 ? int64_null : integer_remainder(a->i, b->i)};
    }
    if (const auto * x = as<timespec>(l), *y = as<timespec>(r); x && y) {
        timespec result = *x;
        if constexpr (std::is_same_v<Tag, plus>) {
            if (!is_zero_timestamp(*y)) result += *y;
            return condition{result};
        } else if constexpr (std::is_same_v<Tag, minus>) {
            if (!is_zero_timestamp(*y)) result -= *y;
            return condition{result};
        }
    }
    if constexpr (std::is_same_v<Tag, plus>) {
        if (const auto * x = as<std::string>(l), *y = as<std::string>(r); x && y) return condition{*x + *y};
        if (const auto * x = as<regex>(l), *y = as<regex>(r); x && y) {
            regex joined{x->case_sensitive() || y->case_sensitive(), x->pattern() + y->pattern()};
            (void)joined.compile();
            return condition{std::move(joined)};
        }
    }
    return std::nullopt;
}

std::optional<std::string> concat_text(const condition & e)
{
    if (const auto * s = as<std::string>(e)) return *s;
    if (const auto * i = as<std::int64_t>(e)) return std::to_string(*i);
    return std::nullopt;
}

struct reducer
{
    condition & slot;

    template <typename Leaf> void operator()(Leaf &) const {}

    template <typename Tag> void operator()(condition_binary<Tag> & node) const
    {
        auto & n = node.get();
        reduce_inplace(n.lhs);
        reduce_inplace(n.rhs);
        if constexpr (std::is_same_v<Tag, and_> || std::is_same_v<Tag, or_>)
            junction<Tag>(n);
        else {
            if (auto folded = fold_binary<Tag>(n.lhs, n.rhs)) slot = std::move(*folded);
        }
    }

    template <typename Tag>
    static std::optional<condition> fold_binary(const condition & l, const condition & r)
    {
        const bool l_null = std::holds_alternative<null_value>(l.base());
        const bool r_null = std::holds_alternative<null_value>(r.base());
        if constexpr (is_comparison_tag<Tag> || is_arithmetic_tag<Tag>) {
            if (l_null || r_null) {
                if (!is_constant_kind(l) || !is_constant_kind(r)) return std::nullopt;
                // NULL = NULL holds, as in the client's evaluator; every
                // other comparison with NULL is unknown.
                if constexpr (is_comparison_tag<Tag>)
                    return std::is_same_v<Tag, equal> && l_null && r_null ? condition{true}
                                                                          : condition{null_value{}};
                else
                    return condition{null_value{}};
            }
        }
        if constexpr (is_comparison_tag<Tag>)
            return fold_comparison<Tag>(l, r);
        else if constexpr (is_arithmetic_tag<Tag>)
            return fold_arithmetic<Tag>(l, r);
        else if constexpr (std::is_same_v<Tag, concat>) {
            // The digits of the int64 NULL are no text of it.
            if (is_null_integer(l) || is_null_integer(r)) return std::nullopt;
            const auto a = concat_text(l);
            const auto b = concat_text(r);
            if (a && b) return condition{*a + *b};
            return std::nullopt;
        } else if constexpr (is_match_tag<Tag>) {
            const auto * text = as<std::string>(l);
            const auto * pattern = as<regex>(r);
            if (text == nullptr || pattern == nullptr) return std::nullopt;
            const bool matched = pattern->match(*text);
            return condition{std::is_same_v<Tag, no_match> || std::is_same_v<Tag, no_insensitive_match>
                                 ? !matched
                                 : matched};
        } else
            return std::nullopt;
    }

    template <typename Tag> void junction(binary_operation<condition, Tag> & n) const
    {
        constexpr bool is_and = std::is_same_v<Tag, and_>;
        const auto left = truth(n.lhs);
        const auto right = truth(n.rhs);
        // The deciding value: false for AND, true for OR.
        constexpr bool decides = !is_and;
        if ((left && *left == decides) || (right && *right == decides)) {
            slot = condition{decides};
            return;
        }
        if (left && right) {
            slot = condition{!decides};
            return;
        }
        if (left || right) {
            condition kept = std::move(left ? n.rhs : n.lhs);
            slot = std::move(kept);
            return;
        }
        const auto a = weak_truth(n.lhs);
        const auto b = weak_truth(n.rhs);
        if (!a || !b) return;
        if (*a == decides || *b == decides)
            slot = condition{decides};
        else if (!a->has_value() || !b->has_value())
            slot = condition{null_value{}};
        else
            slot = condition{!decides};
    }

    template <typename Tag> void operator()(condition_unary<Tag> & node) const
    {
        auto & n = node.get();
        reduce_inplace(n.operand);
        const condition & x = n.operand;
        if constexpr (std::is_same_v<Tag, not_>) {
            if (std::holds_alternative<null_value>(x.base()) || is_null_integer(x))
                slot = condition{null_value{}};
            else if (const auto * i = as<std::int64_t>(x))
                slot = condition{std::int64_t{*i == 0 ? 1 : 0}};
            else if (is_unknown_constant(x))
                slot = condition{null_value{}};
            else if (const auto * d = as<double>(x))
                slot = condition{*d == 0.0};
            else if (const auto * b = as<bool>(x))
                slot = condition{!*b};
            else if (const auto * t = as<timespec>(x))
                slot = condition{!is_zero_timestamp(*t)};
            else if (as<std::string>(x) != nullptr)
                slot = condition{false};
            else if (const auto * r = as<regex>(x))
                slot = condition{r->pattern().empty()};
        } else if constexpr (std::is_same_v<Tag, negation>) {
            if (std::holds_alternative<null_value>(x.base()))
                slot = condition{null_value{}};
            else if (const auto * i = as<std::int64_t>(x))
                slot = condition{wrap(std::uint64_t{0} - static_cast<std::uint64_t>(*i))};
            else if (const auto * d = as<double>(x))
                slot = condition{-*d};
            else if (const auto * b = as<bool>(x))
                slot = condition{!*b};
            else if (const auto * t = as<timespec>(x)) {
                timespec zero{};
                zero -= *t;
                slot = condition{zero};
            }
        } else if constexpr (std::is_same_v<Tag, is_null>) {
            if (const auto * i = as<std::int64_t>(x))
                slot = condition{*i == int64_null};
            else if (const auto * d = as<double>(x))
                slot = condition{std::isnan(*d)};
            else if (const auto * t = as<timespec>(x))
                slot = condition{is_null_timestamp(*t)};
            else if (const auto * s = as<std::string>(x))
                slot = condition{s->empty()};
            else if (is_constant_kind(x))
                slot = condition{false};
        } else if constexpr (std::is_same_v<Tag, cast>) {
            const auto * t = as<timespec>(x);
            if (t == nullptr) return;
            const auto total = wrap(static_cast<std::uint64_t>(t->tv_sec) * 1'000'000'000u +
                                    static_cast<std::uint64_t>(t->tv_nsec));
            switch (n.op.type) {
            case cast_type::epoch_ns:
                slot = condition{total};
                break;
            case cast_type::epoch_us:
                slot = condition{total / 1000};
                break;
            case cast_type::epoch_ms:
                slot = condition{total / 1'000'000};
                break;
            case cast_type::epoch_s:
                slot = condition{total / 1'000'000'000};
                break;
            default:
                throw yvo_error_t{yvo_e_incompatible_type};
            }
        } else if constexpr (std::is_same_v<Tag, at_time_zone>) {
            const auto * t = as<timespec>(x);
            if (t == nullptr) return;
            if (is_null_timestamp(*t)) {
                slot = condition{*t};
                return;
            }
            if (n.op.zone_handle == nullptr) return; // not resolved: nothing to fold with
            const std::int64_t offset = util::utc_offset_seconds(*n.op.zone_handle, t->tv_sec);
            slot = condition{timespec{time::detail::wrapping_add(t->tv_sec, offset), t->tv_nsec}};
        }
    }
};

} // namespace

void reduce_inplace(conditional_expression & expression)
{
    std::visit(reducer{expression}, expression.base());
}

conditional_expression reduce(conditional_expression expression)
{
    reduce_inplace(expression);
    return expression;
}

} // namespace yvo::query
