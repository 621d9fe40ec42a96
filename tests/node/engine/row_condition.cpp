#include "node/engine/row_condition.hpp"

#include "node/engine/cell_arithmetic.hpp"
#include "node/engine/cell_concatenation.hpp"
#include "node/engine/cell_order.hpp"
#include "node/engine/unmodelled_request.hpp"

#include "time/timezone_offset.hpp"
#include "time/wrapping.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <limits>
#include <stdexcept>
#include <type_traits>

namespace yvo::test_node {

namespace {

using query::conditional_expression;

// Three-valued truth: true, false, or unknown (NULL).
cell_value three_valued(std::optional<bool> value)
{
    if (!value) return std::monostate{};
    return *value;
}

std::optional<bool> truth_of_cell(const cell_value & value)
{
    if (const auto * flag = std::get_if<bool>(&value)) return *flag;
    return std::nullopt;
}

template <typename Tag, typename Node>
constexpr bool is_condition_node =
    std::is_same_v<Node, query::condition_binary<Tag>> || std::is_same_v<Node, query::condition_unary<Tag>>;

} // namespace

std::size_t row_condition::add_node(node made)
{
    nodes_.push_back(std::move(made));
    return nodes_.size() - 1;
}

void row_condition::read_symbols(const query::ast::table_info & table, symbol_texts sent)
{
    symbol_columns_.clear();
    for (const auto & [name, column] : table.columns)
        if (column.type == kernel::column_type::symbol && column.symtable)
            symbol_columns_.emplace(name, *column.symtable);
    sent_symbols_ = std::move(sent);
}

const std::string * row_condition::symbol_table_of(const conditional_expression & operand) const
{
    const auto * column = std::get_if<query::identifier>(&operand.base());
    if (column == nullptr) return nullptr;
    const auto found = symbol_columns_.find(column->name);
    return found == symbol_columns_.end() ? nullptr : &found->second;
}

bool row_condition::compares_codes(const conditional_expression & left, const conditional_expression & right,
                                   bool in_list) const
{
    const auto is_code = [in_list](const conditional_expression & operand) {
        return in_list ? std::holds_alternative<query::condition_set<std::int64_t>>(operand.base())
                       : std::holds_alternative<std::int64_t>(operand.base());
    };
    const bool left_column = std::holds_alternative<query::identifier>(left.base());
    const bool right_column = std::holds_alternative<query::identifier>(right.base());
    const auto * left_table = symbol_table_of(left);
    const auto * right_table = symbol_table_of(right);
    if (left_column && right_column)
        return left_table != nullptr && right_table != nullptr && *left_table == *right_table;
    if (left_column) return left_table != nullptr && is_code(right);
    if (right_column) return right_table != nullptr && is_code(left);
    return false;
}

std::size_t row_condition::compile_column(const query::identifier & column, bool as_text)
{
    columns_.push_back(column.name);
    const std::size_t position = columns_.size() - 1;
    const auto symbol_column = symbol_columns_.find(column.name);
    if (!as_text || symbol_column == symbol_columns_.end())
        return add_node({operation::column, 0, 0, {}, position});
    const auto table = sent_symbols_.find(symbol_column->second);
    if (table == sent_symbols_.end())
        throw unmodelled_request{
            fmt::format("the texts of symbol column \"{}\" without its symbol table \"{}\"", column.name,
                        symbol_column->second)};
    symbol_tables_.push_back(&table->second);
    return add_node({operation::symbol_text, symbol_tables_.size() - 1, 0, {}, position});
}

void row_condition::require(const conditional_expression & condition)
{
    if (const auto * constant = std::get_if<bool>(&condition.base()); constant != nullptr && *constant)
        return;
    required_.push_back(compile(condition));
}

std::size_t row_condition::compile(const conditional_expression & condition, bool as_text)
{
    // Every binary node but = and != needs the texts of the symbols below it.
    const auto binary = [&](operation kind, const auto & operands, std::size_t slot = 0) {
        const bool texts = (kind != operation::equal && kind != operation::not_equal) ||
                           !compares_codes(operands.lhs, operands.rhs, false);
        const std::size_t left = compile(operands.lhs, texts);
        const std::size_t right = compile(operands.rhs, texts);
        return add_node({kind, left, right, {}, slot});
    };
    const auto unary = [&](operation kind, const auto & operand) {
        const std::size_t inner = compile(operand.operand, kind != operation::is_null && as_text);
        return add_node({kind, inner, 0, {}, 0});
    };
    // The decoder compiled the pattern already, in the case the node asks
    // for (a case-insensitive match carries a case-insensitive pattern).
    const auto pattern = [&](operation kind, const auto & operands) {
        const auto * expression = std::get_if<query::regex>(&operands.rhs.base());
        if (expression == nullptr)
            throw unmodelled_request{"a match whose pattern is not a regular expression"};
        if (!expression->compiled() && !expression->pattern().empty())
            throw unmodelled_request{fmt::format("the pattern \"{}\"", expression->pattern())};
        patterns_.push_back(*expression);
        const std::size_t left = compile(operands.lhs, true);
        return add_node({kind, left, 0, {}, patterns_.size() - 1});
    };
    return std::visit(
        [&](const auto & alternative) -> std::size_t {
            using alternative_type = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<alternative_type, query::null_value>) {
                return add_node({operation::literal, 0, 0, std::monostate{}, 0});
            } else if constexpr (std::is_same_v<alternative_type, std::int64_t> ||
                                 std::is_same_v<alternative_type, double> ||
                                 std::is_same_v<alternative_type, bool> ||
                                 std::is_same_v<alternative_type, yvo::timespec>) {
                // The literals obey the NULL rules of cells: NaN and INT64_MIN are NULL.
                cell_value value = alternative;
                if constexpr (std::is_same_v<alternative_type, std::int64_t>)
                    if (alternative == std::numeric_limits<std::int64_t>::min()) value = std::monostate{};
                if constexpr (std::is_same_v<alternative_type, double>)
                    if (alternative != alternative) value = std::monostate{};
                if constexpr (std::is_same_v<alternative_type, yvo::timespec>)
                    if (alternative.is_null()) value = std::monostate{};
                return add_node({operation::literal, 0, 0, value, 0});
            } else if constexpr (std::is_same_v<alternative_type, std::string>) {
                texts_.push_back(alternative);
                const cell_value value =
                    texts_.back().empty() ? cell_value{} : cell_value{std::string_view{texts_.back()}};
                return add_node({operation::literal, 0, 0, value, 0});
            } else if constexpr (std::is_same_v<alternative_type, query::identifier>) {
                if (!alternative.json_path.empty())
                    throw unmodelled_request{fmt::format("the JSON path of column \"{}\"", alternative.name)};
                if (alternative.name == "$timestamp") return add_node({operation::row_time, 0, 0, {}, 0});
                if (alternative.name == "$table") return add_node({operation::table_name, 0, 0, {}, 0});
                return compile_column(alternative, as_text);
            } else if constexpr (is_condition_node<query::and_, alternative_type>) {
                return compile_chain<query::and_>(operation::and_, condition);
            } else if constexpr (is_condition_node<query::or_, alternative_type>) {
                return compile_chain<query::or_>(operation::or_, condition);
            } else if constexpr (is_condition_node<query::not_, alternative_type>) {
                return unary(operation::not_, alternative.get());
            } else if constexpr (is_condition_node<query::is_null, alternative_type>) {
                return unary(operation::is_null, alternative.get());
            } else if constexpr (is_condition_node<query::equal, alternative_type>) {
                return binary(operation::equal, alternative.get());
            } else if constexpr (is_condition_node<query::not_equal, alternative_type>) {
                return binary(operation::not_equal, alternative.get());
            } else if constexpr (is_condition_node<query::less, alternative_type>) {
                return binary(operation::less, alternative.get());
            } else if constexpr (is_condition_node<query::less_equal, alternative_type>) {
                return binary(operation::less_equal, alternative.get());
            } else if constexpr (is_condition_node<query::greater, alternative_type>) {
                return binary(operation::greater, alternative.get());
            } else if constexpr (is_condition_node<query::greater_equal, alternative_type>) {
                return binary(operation::greater_equal, alternative.get());
            } else if constexpr (is_condition_node<query::in_, alternative_type>) {
                value_set list;
                if (!list.assign(alternative.get().rhs))
                    throw unmodelled_request{"IN over anything but a list of values"};
                sets_.push_back(std::move(list));
                const std::size_t slot = sets_.size() - 1;
                const std::size_t left =
                    compile(alternative.get().lhs,
                            !compares_codes(alternative.get().lhs, alternative.get().rhs, true));
                return add_node({operation::in_list, left, 0, {}, slot});
            } else if constexpr (is_condition_node<query::match, alternative_type>) {
                return pattern(operation::match, alternative.get());
            } else if constexpr (is_condition_node<query::no_match, alternative_type>) {
                return pattern(operation::no_match, alternative.get());
            } else if constexpr (is_condition_node<query::insensitive_match, alternative_type>) {
                return pattern(operation::match, alternative.get());
            } else if constexpr (is_condition_node<query::no_insensitive_match, alternative_type>) {
                return pattern(operation::no_match, alternative.get());
            } else if constexpr (is_condition_node<query::plus, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::plus));
            } else if constexpr (is_condition_node<query::minus, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::minus));
            } else if constexpr (is_condition_node<query::times, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::times));
            } else if constexpr (is_condition_node<query::divide, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::divide));
            } else if constexpr (is_condition_node<query::modulus, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::modulus));
            } else if constexpr (is_condition_node<query::bitwise_and, alternative_type>) {
                return binary(operation::arithmetic, alternative.get(),
                              static_cast<std::size_t>(arithmetic::bitwise_and));
            } else if constexpr (is_condition_node<query::negation, alternative_type>) {
                return unary(operation::negate, alternative.get());
            } else if constexpr (is_condition_node<query::at_time_zone, alternative_type>) {
                // The client sends the zone's database name.
                const std::string & name = alternative.get().op.zone;
                try {
                    zones_.push_back(date::locate_zone(name));
                } catch (const std::runtime_error &) {
                    throw unmodelled_request{fmt::format("the time zone \"{}\"", name)};
                }
                const std::size_t inner = compile(alternative.get().operand, as_text);
                return add_node({operation::at_time_zone, inner, 0, {}, zones_.size() - 1});
            } else if constexpr (is_condition_node<query::concat, alternative_type>) {
                return binary(operation::concat, alternative.get());
            } else {
                throw unmodelled_request{fmt::format("the condition \"{}\"", condition.print())};
            }
        },
        condition.base());
}

template <typename Tag>
std::size_t row_condition::compile_chain(operation kind, const conditional_expression & condition)
{
    // The links of the chain are walked from a list, not by recursion: a
    // chain is as long as the statement made it.
    std::vector<std::size_t> operands;
    std::vector<const conditional_expression *> pending{&condition};
    while (!pending.empty()) {
        const auto * at = pending.back();
        pending.pop_back();
        if (const auto * link = query::get_binary<Tag>(*at)) {
            pending.push_back(&link->rhs);
            pending.push_back(&link->lhs);
            continue;
        }
        operands.push_back(compile(*at, true));
    }
    chains_.push_back(std::move(operands));
    return add_node({kind, 0, 0, {}, chains_.size() - 1});
}

void row_condition::bind(const stored_shard & shard) const
{
    if (bound_shard_ == &shard && bound_layout_ == shard.layout.number()) return;
    bound_shard_ = &shard;
    bound_layout_ = shard.layout.number();
    bound_.assign(columns_.size(), nullptr);
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (const auto found = shard.columns.find(columns_[i]); found != shard.columns.end())
            bound_[i] = &found->second;
}

cell_value row_condition::evaluate(std::size_t index, const stored_shard & shard, std::size_t row) const
{
    const node & at = nodes_[index];
    const auto compared = [&](auto holds) -> cell_value {
        const auto order = order_cells(evaluate(at.left, shard, row), evaluate(at.right, shard, row));
        if (!order) return std::monostate{};
        return holds(*order);
    };
    switch (at.kind) {
    case operation::literal:
        return at.literal;
    case operation::column:
        return stored_cell(bound_[at.slot], row);
    case operation::symbol_text: {
        // A code the table does not hold reads as NULL, as an empty text does.
        const auto code = stored_cell(bound_[at.slot], row);
        const auto * number = std::get_if<std::int64_t>(&code);
        if (number == nullptr) return std::monostate{};
        const auto & texts = *symbol_tables_[at.left];
        const auto found = texts.find(*number);
        if (found == texts.end() || found->second.empty()) return std::monostate{};
        return std::string_view{found->second};
    }
    case operation::row_time:
        return stored_row_time(shard, row);
    case operation::table_name:
        return shard.table.empty() ? cell_value{} : cell_value{std::string_view{shard.table}};
    case operation::and_:
    case operation::or_: {
        // AND stops at the first false operand, OR at the first true one,
        // in their order; else an unknown operand leaves the whole unknown.
        const bool deciding = at.kind == operation::or_;
        bool unknown = false;
        for (const std::size_t operand : chains_[at.slot]) {
            const auto truth = truth_of_cell(evaluate(operand, shard, row));
            if (truth == deciding) return deciding;
            unknown = unknown || !truth;
        }
        if (unknown) return std::monostate{};
        return !deciding;
    }
    case operation::not_: {
        const auto operand = truth_of_cell(evaluate(at.left, shard, row));
        return three_valued(operand ? std::optional<bool>{!*operand} : std::nullopt);
    }
    case operation::is_null:
        return is_null(evaluate(at.left, shard, row));
    case operation::equal:
        return compared([](std::partial_ordering o) { return o == 0; });
    case operation::not_equal:
        return compared([](std::partial_ordering o) { return o != 0; });
    case operation::less:
        return compared([](std::partial_ordering o) { return o < 0; });
    case operation::less_equal:
        return compared([](std::partial_ordering o) { return o <= 0; });
    case operation::greater:
        return compared([](std::partial_ordering o) { return o > 0; });
    case operation::greater_equal:
        return compared([](std::partial_ordering o) { return o >= 0; });
    case operation::in_list:
        return three_valued(sets_[at.slot].contains(evaluate(at.left, shard, row)));
    case operation::match:
    case operation::no_match: {
        const auto value = evaluate(at.left, shard, row);
        const auto * text = std::get_if<std::string_view>(&value);
        if (text == nullptr) return std::monostate{};
        const auto matched = patterns_[at.slot].try_match(*text);
        if (!matched) throw unmodelled_request{"a match the regular expression engine gave up on"};
        return at.kind == operation::match ? *matched : !*matched;
    }
    case operation::arithmetic:
        return apply_arithmetic(static_cast<arithmetic>(at.slot), evaluate(at.left, shard, row),
                                evaluate(at.right, shard, row));
    case operation::at_time_zone: {
        const auto value = evaluate(at.left, shard, row);
        if (is_null(value)) return value;
        const auto * instant = std::get_if<yvo::timespec>(&value);
        if (instant == nullptr) throw unmodelled_request{"AT TIME ZONE of a value that is not a timestamp"};
        const std::int64_t offset = util::utc_offset_seconds(*zones_[at.slot], instant->tv_sec);
        return yvo::timespec{time::detail::wrapping_add(instant->tv_sec, offset), instant->tv_nsec};
    }
    case operation::concat: {
        const auto left = evaluate(at.left, shard, row);
        const auto right = evaluate(at.right, shard, row);
        return join_cells(left, right, joined_.emplace_back());
    }
    default:
        return negate_cell(evaluate(at.left, shard, row));
    }
}

bool row_condition::matches(const stored_shard & shard, std::size_t row) const
{
    if (required_.empty()) return true;
    bind(shard);
    joined_.clear();
    for (const std::size_t root : required_)
        if (truth_of_cell(evaluate(root, shard, row)) != true) return false;
    return true;
}

std::size_t row_condition::add_value(const conditional_expression & expression)
{
    return compile(expression);
}

cell_value row_condition::value_of(std::size_t slot, const stored_shard & shard, std::size_t row) const
{
    bind(shard);
    joined_.clear();
    return evaluate(slot, shard, row);
}

bool reads_aggregates(const conditional_expression & condition)
{
    return std::visit(
        [](const auto & node) {
            using node_type = std::decay_t<decltype(node)>;
            if constexpr (is_condition_node<query::aggregation_op, node_type> ||
                          is_condition_node<query::agg_timestamp, node_type>)
                return true;
            else if constexpr (requires { node.get().lhs; })
                return reads_aggregates(node.get().lhs) || reads_aggregates(node.get().rhs);
            else if constexpr (requires { node.get().operand; })
                return reads_aggregates(node.get().operand);
            else
                return false;
        },
        condition.base());
}

std::vector<std::size_t> satisfying_rows(const stored_shard & shard, const row_condition & condition)
{
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < shard.size(); ++row)
        if (condition.matches(shard, row)) rows.push_back(row);
    return rows;
}

} // namespace yvo::test_node
