#include "query_results/expressions/operand_kinds.hpp"

#include <array>
#include <stdexcept>

namespace yvo::query {
// The enumerators are brought in by name, so the tables live in a namespace
// of their own where those names cannot hide the types of the same names.
namespace kind_tables {
namespace {

using kind_mask = std::uint32_t;

constexpr kind_mask bit(value_kind kind)
{
    return kind_mask{1} << static_cast<unsigned>(kind);
}
template <typename... Kinds> constexpr kind_mask kinds(Kinds... each)
{
    return (bit(each) | ...);
}

using enum value_kind;

constexpr kind_mask every_kind = (kind_mask{1} << value_kind_count) - 1;
constexpr kind_mask numeric =
    kinds(boolean, int64, float64, int64_list, double_list, double_column, int64_column);
constexpr kind_mask integer = kinds(boolean, int64, int64_list, int64_column);
constexpr kind_mask floating = kinds(float64, double_list, double_column);
constexpr kind_mask timestamp_like = kinds(timestamp, timestamp_list, timestamp_column);
constexpr kind_mask text =
    kinds(string, string_reference, string_list, string_column, symbol_column, blob_column);
constexpr kind_mask plain_text = kinds(string, string_reference, string_list, string_column);
constexpr kind_mask concatenable = kinds(int64, string, string_reference, int64_list, string_list,
                                         int64_column, symbol_column, string_column, blob_column);
constexpr kind_mask collection =
    kinds(int64_list, double_list, timestamp_list, string_list, double_column, int64_column, timestamp_column,
          symbol_column, string_column, blob_column);
constexpr kind_mask pattern_text =
    kinds(string, string_reference, string_list, symbol_column, string_column, blob_column);

struct pair_rule
{
    kind_mask left;
    kind_mask right;
};

// One operator's row: whether a NULL on either side is accepted, the accepted
// pairs of non-NULL kinds and the pairs cut out of them.
struct operation_rule
{
    bool null_accepted;
    std::array<pair_rule, 5> accepted;
    std::array<pair_rule, 2> excluded;
};

constexpr pair_rule none{0, 0};
constexpr pair_rule symbol_with_blob{bit(symbol_column), bit(blob_column)};
constexpr pair_rule blob_with_symbol{bit(blob_column), bit(symbol_column)};

constexpr operation_rule equality{true,
                                  {pair_rule{numeric, numeric},
                                   {timestamp_like, timestamp_like},
                                   {text, text},
                                   {bit(regex_reference), bit(regex_reference)},
                                   {bit(find_reference), bit(find_reference)}},
                                  {symbol_with_blob, blob_with_symbol}};
constexpr operation_rule ordering{true,
                                  {pair_rule{numeric, numeric},
                                   {timestamp_like, timestamp_like},
                                   {text, text},
                                   {bit(regex_reference), bit(regex_reference)},
                                   none},
                                  {symbol_with_blob, blob_with_symbol}};
constexpr operation_rule pattern{
    false, {pair_rule{pattern_text, bit(regex_reference)}, none, none, none, none}, {none, none}};

// Indexed by `operation`.
constexpr std::array<operation_rule, operation_count> rules{{
    equality,
    equality,
    ordering,
    ordering,
    ordering,
    ordering,
    {true,
     {pair_rule{numeric, numeric}, {timestamp_like, timestamp_like}, {plain_text, plain_text}, none, none},
     {none, none}},
    {true, {pair_rule{numeric, numeric}, {timestamp_like, timestamp_like}, none, none, none}, {none, none}},
    {true, {pair_rule{numeric, numeric}, none, none, none, none}, {none, none}},
    {true,
     {pair_rule{numeric, numeric}, none, none, none, none},
     {pair_rule{bit(boolean), bit(boolean)}, none}},
    // % as the select list takes it: a double on either side is the IEEE
    // remainder, int64 with int64 the truncating one.
    {true,
     {pair_rule{numeric, numeric}, none, none, none, none},
     {pair_rule{bit(boolean), bit(boolean)}, none}},
    {false, {pair_rule{integer, integer}, none, none, none, none}, {none, none}},
    pattern,
    pattern,
    pattern,
    pattern,
    // A NULL on the left is a kind like any other; only the right operand
    // must hold elements.
    {false, {pair_rule{every_kind, collection}, none, none, none, none}, {none, none}},
    {false, {pair_rule{concatenable, concatenable}, none, none, none, none}, {none, none}},
    {true, {pair_rule{every_kind, every_kind}, none, none, none, none}, {none, none}},
    {true, {pair_rule{every_kind, every_kind}, none, none, none, none}, {none, none}},
}};

constexpr bool in_rule(const pair_rule & rule, kind_mask left, kind_mask right)
{
    return (rule.left & left) != 0 && (rule.right & right) != 0;
}

constexpr bool decide(const operation_rule & rule, value_kind left, value_kind right)
{
    if (left == null || right == null)
        if (rule.null_accepted) return true;
    for (const pair_rule & cut : rule.excluded)
        if (in_rule(cut, bit(left), bit(right))) return false;
    for (const pair_rule & accepted : rule.accepted)
        if (in_rule(accepted, bit(left), bit(right))) return true;
    return false;
}

using pair_table =
    std::array<std::array<std::array<bool, value_kind_count>, value_kind_count>, operation_count>;

constexpr pair_table build_pairs()
{
    pair_table table{};
    for (std::size_t op = 0; op < operation_count; ++op)
        for (std::size_t l = 0; l < value_kind_count; ++l)
            for (std::size_t r = 0; r < value_kind_count; ++r)
                table[op][l][r] = decide(rules[op], static_cast<value_kind>(l), static_cast<value_kind>(r));
    return table;
}

constexpr pair_table pairs = build_pairs();

// Indexed by `unary_operation_kind`.
constexpr std::array<kind_mask, unary_operation_count> unary_rules{
    every_kind,
    every_kind,
    kinds(null, boolean, int64, float64, timestamp, int64_list, double_list, timestamp_list, double_column,
          int64_column, timestamp_column),
    kinds(null, timestamp, timestamp_list, timestamp_column),
    kinds(null, timestamp, timestamp_list, timestamp_column),
    kinds(null),
};

constexpr std::array<std::string_view, operation_count> names{"equal",
                                                              "not_equal",
                                                              "less",
                                                              "less_equal",
                                                              "greater",
                                                              "greater_equal",
                                                              "plus",
                                                              "minus",
                                                              "times",
                                                              "divide",
                                                              "modulus",
                                                              "bitwise_and",
                                                              "match",
                                                              "no_match",
                                                              "insensitive_match",
                                                              "no_insensitive_match",
                                                              "in",
                                                              "concat",
                                                              "and",
                                                              "or"};
constexpr std::array<std::string_view, unary_operation_count> unary_names{
    "not", "is_null", "negation", "cast", "at_time_zone", "agg_timestamp"};

} // namespace
} // namespace kind_tables

std::string_view operation_name(operation op) noexcept
{
    return kind_tables::names[static_cast<std::size_t>(op)];
}
std::string_view operation_name(unary_operation_kind op) noexcept
{
    return kind_tables::unary_names[static_cast<std::size_t>(op)];
}

bool accepts(operation op, value_kind left, value_kind right) noexcept
{
    return kind_tables::pairs[static_cast<std::size_t>(op)][static_cast<std::size_t>(left)]
                             [static_cast<std::size_t>(right)];
}

bool accepts(unary_operation_kind op, value_kind operand) noexcept
{
    return (kind_tables::unary_rules[static_cast<std::size_t>(op)] & kind_tables::bit(operand)) != 0;
}

bool is_collection(value_kind kind) noexcept
{
    return (kind_tables::collection & kind_tables::bit(kind)) != 0;
}
bool is_numeric(value_kind kind) noexcept
{
    return (kind_tables::numeric & kind_tables::bit(kind)) != 0;
}
bool is_timestamp_like(value_kind kind) noexcept
{
    return (kind_tables::timestamp_like & kind_tables::bit(kind)) != 0;
}
bool is_scalar(value_kind kind) noexcept
{
    return kind >= value_kind::null && kind <= value_kind::find_reference;
}

void throw_invalid_types()
{
    throw std::invalid_argument("Invalid types for operation");
}
void throw_short_operand()
{
    throw std::length_error("The right operand has fewer rows than the left one");
}

} // namespace yvo::query
