#include "node/answers/select_conditions.hpp"

#include "time/row_time.hpp"

#include <bit>
#include <compare>
#include <variant>

namespace yvo::test_node {

namespace {

using query::conditional_expression;

// One operand's value for one row; monostate is NULL (or a missing cell).
using cell_value = std::variant<std::monostate, bool, std::int64_t, double, yvo::timespec, std::string>;

cell_value column_value(const query::identifier & name, const picked_row & row)
{
    if (name.name == "$timestamp") return yvo::time::from_wide_ns(row.time_ns);
    const auto found = row.shard->columns.find(name.name);
    if (found == row.shard->columns.end() || !found->second.present[row.row]) return std::monostate{};
    const auto & column = found->second;
    switch (column.kind) {
    case protocol::ts::column_kind::int64: return column.words[row.row];
    case protocol::ts::column_kind::double_: return std::bit_cast<double>(column.words[row.row]);
    case protocol::ts::column_kind::timespec: return yvo::timespec{column.words[2 * row.row], column.words[2 * row.row + 1]};
    default: return std::string{column.bytes_at(row.row)};
    }
}

cell_value value_of(const conditional_expression & operand, const picked_row & row)
{
    return std::visit(
        [&](const auto & node) -> cell_value {
            using node_type = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, query::identifier>)
                return column_value(node, row);
            else if constexpr (std::is_same_v<node_type, bool> || std::is_same_v<node_type, std::int64_t> ||
                               std::is_same_v<node_type, double> || std::is_same_v<node_type, yvo::timespec> ||
                               std::is_same_v<node_type, std::string>)
                return node;
            else
                return std::monostate{};
        },
        operand.base());
}

// Numbers compare across int64 and double; everything else only with its
// own kind. Nothing for NULL or kinds that do not compare.
std::optional<std::partial_ordering> compare(const cell_value & left, const cell_value & right)
{
    const auto as_number = [](const cell_value & value) -> std::optional<double> {
        if (const auto * integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
        if (const auto * real = std::get_if<double>(&value)) return *real;
        return std::nullopt;
    };
    if (const auto * a = std::get_if<std::int64_t>(&left))
        if (const auto * b = std::get_if<std::int64_t>(&right)) return *a <=> *b;
    if (const auto a = as_number(left), b = as_number(right); a && b) return *a <=> *b;
    if (left.index() != right.index() || std::holds_alternative<std::monostate>(left)) return std::nullopt;
    return std::visit(
        [&](const auto & a) -> std::optional<std::partial_ordering> {
            using type = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<type, std::monostate>)
                return std::nullopt;
            else
                return a <=> std::get<type>(right);
        },
        left);
}

template <typename Tag> std::optional<bool> compared(const conditional_expression & condition, const picked_row & row)
{
    const auto * node = query::get_binary<Tag>(condition);
    if (node == nullptr) return std::nullopt;
    const auto order = compare(value_of(node->lhs, row), value_of(node->rhs, row));
    if (!order) return std::nullopt;
    if constexpr (std::is_same_v<Tag, query::equal>) return *order == 0;
    if constexpr (std::is_same_v<Tag, query::not_equal>) return *order != 0;
    if constexpr (std::is_same_v<Tag, query::less>) return *order < 0;
    if constexpr (std::is_same_v<Tag, query::less_equal>) return *order <= 0;
    if constexpr (std::is_same_v<Tag, query::greater>) return *order > 0;
    return *order >= 0;
}

std::optional<bool> in_set(const cell_value & value, const conditional_expression & set)
{
    return std::visit(
        [&](const auto & node) -> std::optional<bool> {
            using node_type = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, query::condition_set<std::int64_t>> ||
                          std::is_same_v<node_type, query::condition_set<double>> ||
                          std::is_same_v<node_type, query::condition_set<yvo::timespec>> ||
                          std::is_same_v<node_type, query::condition_set<std::string>>) {
                if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
                for (const auto & member : node.get().values) {
                    const auto order = compare(value, cell_value{member});
                    if (order && *order == 0) return true;
                }
                return false;
            } else {
                return std::nullopt;
            }
        },
        set.base());
}

std::optional<bool> truth(const conditional_expression & condition, const picked_row & row)
{
    if (const auto * value = std::get_if<bool>(&condition.base())) return *value;
    if (const auto * node = query::get_binary<query::and_>(condition)) {
        const auto left = truth(node->lhs, row);
        if (left == false) return false;
        const auto right = truth(node->rhs, row);
        if (right == false) return false;
        if (!left || !right) return std::nullopt;
        return true;
    }
    if (const auto * node = query::get_binary<query::or_>(condition)) {
        const auto left = truth(node->lhs, row);
        if (left == true) return true;
        const auto right = truth(node->rhs, row);
        if (right == true) return true;
        if (!left || !right) return std::nullopt;
        return false;
    }
    if (const auto * node = query::get_unary<query::not_>(condition)) {
        const auto operand = truth(node->operand, row);
        if (!operand) return std::nullopt;
        return !*operand;
    }
    if (const auto * node = query::get_unary<query::is_null>(condition))
        return std::holds_alternative<std::monostate>(value_of(node->operand, row));
    if (const auto * node = query::get_binary<query::in_>(condition)) return in_set(value_of(node->lhs, row), node->rhs);
    if (query::get_binary<query::equal>(condition)) return compared<query::equal>(condition, row);
    if (query::get_binary<query::not_equal>(condition)) return compared<query::not_equal>(condition, row);
    if (query::get_binary<query::less>(condition)) return compared<query::less>(condition, row);
    if (query::get_binary<query::less_equal>(condition)) return compared<query::less_equal>(condition, row);
    if (query::get_binary<query::greater>(condition)) return compared<query::greater>(condition, row);
    if (query::get_binary<query::greater_equal>(condition)) return compared<query::greater_equal>(condition, row);
    // A bare column reads as its truth when it holds a boolean.
    if (const auto value = value_of(condition, row); std::holds_alternative<bool>(value)) return std::get<bool>(value);
    return std::nullopt;
}

bool readable_operand(const conditional_expression & operand)
{
    return std::visit(
        [](const auto & node) {
            using node_type = std::decay_t<decltype(node)>;
            return std::is_same_v<node_type, query::null_value> || std::is_same_v<node_type, std::int64_t> ||
                   std::is_same_v<node_type, double> || std::is_same_v<node_type, bool> ||
                   std::is_same_v<node_type, yvo::timespec> || std::is_same_v<node_type, std::string> ||
                   std::is_same_v<node_type, query::identifier> ||
                   std::is_same_v<node_type, query::condition_set<std::int64_t>> ||
                   std::is_same_v<node_type, query::condition_set<double>> ||
                   std::is_same_v<node_type, query::condition_set<yvo::timespec>> ||
                   std::is_same_v<node_type, query::condition_set<std::string>>;
        },
        operand.base());
}

template <typename... Tags> bool readable_comparison(const conditional_expression & condition)
{
    const auto readable = [&]<typename Tag>(Tag) {
        const auto * node = query::get_binary<Tag>(condition);
        return node != nullptr && readable_operand(node->lhs) && readable_operand(node->rhs);
    };
    return (readable(Tags{}) || ...);
}

} // namespace

bool readable_condition(const conditional_expression & condition)
{
    if (std::holds_alternative<bool>(condition.base())) return true;
    if (const auto * node = query::get_binary<query::and_>(condition))
        return readable_condition(node->lhs) && readable_condition(node->rhs);
    if (const auto * node = query::get_binary<query::or_>(condition))
        return readable_condition(node->lhs) && readable_condition(node->rhs);
    if (const auto * node = query::get_unary<query::not_>(condition)) return readable_condition(node->operand);
    if (const auto * node = query::get_unary<query::is_null>(condition)) return readable_operand(node->operand);
    if (std::holds_alternative<query::identifier>(condition.base())) return true;
    return readable_comparison<query::equal, query::not_equal, query::less, query::less_equal, query::greater,
                               query::greater_equal, query::in_>(condition);
}

bool row_matches(const conditional_expression & condition, const picked_row & row)
{
    return truth(condition, row) == true;
}

} // namespace yvo::test_node
