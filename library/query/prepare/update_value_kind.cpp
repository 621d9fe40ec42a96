#include "query/prepare/update_value_kind.hpp"

#include "language/parse/operator_symbols.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using enum update_value_kind;

update_value_kind kind_of_update_column(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return number;
    case kernel::column_type::int64:
        return integer;
    case kernel::column_type::timestamp:
        return timestamp;
    case kernel::column_type::blob:
    case kernel::column_type::string:
    case kernel::column_type::symbol:
        return text;
    }
    return unknown;
}

bool is_update_number(update_value_kind kind) noexcept
{
    return kind == integer || kind == number;
}

// The kind two operands give, or the reason they give none. A NULL or an
// operand not told is passed on first: a NULL makes the value NULL
// whatever the other side holds.
template <typename Combine>
derived_update_value combine_update_operands(derived_update_value left, derived_update_value right,
                                             std::string_view symbol, std::string_view takes,
                                             Combine && combine)
{
    for (auto * side : {&left, &right})
        if (side->kind == no_value) return std::move(*side);
    if (left.kind == null || right.kind == null) return {null, {}};
    if (left.kind == unknown || right.kind == unknown) return {unknown, {}};
    if (const auto kind = combine(left.kind, right.kind); kind != no_value) return {kind, {}};
    return {no_value, fmt::format("{} takes {}, not {} and {}", symbol, takes,
                                  update_value_kind_words(left.kind), update_value_kind_words(right.kind))};
}

class update_kind_walk
{
  public:
    explicit update_kind_walk(const ast::table_info & columns) : columns_{columns} {}

    derived_update_value operator()(const conditional_expression & value) const
    {
        return std::visit([&]<typename Node>(const Node & node) { return of(node); }, value.base());
    }

  private:
    template <typename Node> derived_update_value of(const Node & node) const
    {
        if constexpr (std::is_same_v<Node, null_value>)
            return {null, {}};
        else if constexpr (std::is_same_v<Node, std::int64_t>)
            return {integer, {}};
        else if constexpr (std::is_same_v<Node, double>)
            return {number, {}};
        else if constexpr (std::is_same_v<Node, timespec>)
            return {timestamp, {}};
        else if constexpr (std::is_same_v<Node, std::string>)
            return {text, {}};
        else if constexpr (std::is_same_v<Node, identifier>)
            return of_column(node);
        else if constexpr (std::is_same_v<Node, condition_unary<negation>>)
            return of_negation((*this)(node.get().operand));
        else if constexpr (requires { node.get().rhs; })
            return of_binary<std::remove_cvref_t<decltype(node.get().op)>>((*this)(node.get().lhs),
                                                                           (*this)(node.get().rhs));
        else
            return {unknown, {}};
    }

    template <typename Tag>
    static derived_update_value of_binary(derived_update_value left, derived_update_value right)
    {
        constexpr std::string_view symbol = infix_symbol<Tag>();
        if constexpr (std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus> || std::is_same_v<Tag, times> ||
                      std::is_same_v<Tag, divide> || std::is_same_v<Tag, modulus>) {
            // Strings are joined with ||, never added. A time moves by
            // another read as a span from the epoch: + and - of two times
            // give a time.
            constexpr bool moves_times = std::is_same_v<Tag, plus> || std::is_same_v<Tag, minus>;
            const bool texts = std::is_same_v<Tag, plus> && left.kind == text && right.kind == text;
            auto out = combine_update_operands(std::move(left), std::move(right), symbol,
                                               moves_times ? "numbers or two timestamps" : "numbers",
                                               [](update_value_kind a, update_value_kind b) {
                                                   if (a == integer && b == integer) return integer;
                                                   if (moves_times && a == timestamp && b == timestamp)
                                                       return timestamp;
                                                   return is_update_number(a) && is_update_number(b)
                                                              ? number
                                                              : no_value;
                                               });
            if (texts) out.reason += "; strings are joined with ||";
            return out;
        } else if constexpr (std::is_same_v<Tag, bitwise_and>) {
            return combine_update_operands(std::move(left), std::move(right), symbol, "integers",
                                           [](update_value_kind a, update_value_kind b) {
                                               return a == integer && b == integer ? integer : no_value;
                                           });
        } else if constexpr (std::is_same_v<Tag, concat>) {
            return combine_update_operands(std::move(left), std::move(right), symbol, "strings and integers",
                                           [](update_value_kind a, update_value_kind b) {
                                               const auto joins = [](update_value_kind k) {
                                                   return k == text || k == integer;
                                               };
                                               return joins(a) && joins(b) ? text : no_value;
                                           });
        } else {
            return {unknown, {}};
        }
    }

    static derived_update_value of_negation(derived_update_value operand)
    {
        if (operand.kind == integer || operand.kind == number || operand.kind == null ||
            operand.kind == unknown || operand.kind == no_value)
            return operand;
        return {no_value, fmt::format("- takes a number, not {}", update_value_kind_words(operand.kind))};
    }

    derived_update_value of_column(const identifier & column) const
    {
        if (!column.json_path.empty()) return {unknown, {}};
        const auto found = columns_.columns.find(column.name);
        if (found == columns_.columns.end()) return {unknown, {}};
        return {kind_of_update_column(found->second.type), {}};
    }

    const ast::table_info & columns_;
};

} // namespace

derived_update_value derive_update_value_kind(const conditional_expression & value,
                                              const ast::table_info & columns)
{
    return update_kind_walk{columns}(value);
}

bool update_column_takes(kernel::column_type type, update_value_kind kind) noexcept
{
    if (kind == null || kind == unknown) return true;
    if (kind == no_value) return false;
    const auto stored = kind_of_update_column(type);
    return kind == stored || (stored == number && kind == integer);
}

std::optional<update_column_words> words_of_update_column(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return update_column_words{"DOUBLE", "numbers"};
    case kernel::column_type::blob:
        return update_column_words{"BLOB", "blobs"};
    case kernel::column_type::int64:
        return update_column_words{"INT64", "integers"};
    case kernel::column_type::timestamp:
        return update_column_words{"TIMESTAMP", "timestamps"};
    case kernel::column_type::string:
        return update_column_words{"STRING", "strings"};
    case kernel::column_type::symbol:
        return update_column_words{"SYMBOL", "symbols"};
    }
    return std::nullopt;
}

std::string_view update_value_kind_words(update_value_kind kind) noexcept
{
    switch (kind) {
    case null:
        return "NULL";
    case integer:
        return "an integer";
    case number:
        return "a double";
    case timestamp:
        return "a timestamp";
    case text:
        return "a string";
    case no_value:
        return "no value";
    case unknown:
        break;
    }
    return "a value";
}

} // namespace yvo::query
