#include "node/engine/cell_order.hpp"

namespace yvo::test_node {

namespace {

// An int64 meets a double as the nearest double, as every other comparison
// of the two does (the client's evaluator, folded constants, result columns):
// INT64_MAX equals 2^63.
std::partial_ordering int_double_order(std::int64_t integer, double real)
{
    return static_cast<double>(integer) <=> real;
}

} // namespace

std::optional<std::partial_ordering> order_cells(const cell_value & left, const cell_value & right)
{
    if (is_null(left) || is_null(right)) return std::nullopt;
    if (const auto * a = std::get_if<std::int64_t>(&left)) {
        if (const auto * b = std::get_if<std::int64_t>(&right)) return *a <=> *b;
        if (const auto * b = std::get_if<double>(&right)) return int_double_order(*a, *b);
        return std::nullopt;
    }
    if (const auto * a = std::get_if<double>(&left)) {
        if (const auto * b = std::get_if<double>(&right)) return *a <=> *b;
        if (const auto * b = std::get_if<std::int64_t>(&right)) return 0 <=> int_double_order(*b, *a);
        return std::nullopt;
    }
    if (left.index() != right.index()) return std::nullopt;
    if (const auto * a = std::get_if<std::string_view>(&left)) {
        const int order = a->compare(std::get<std::string_view>(right));
        return order <=> 0;
    }
    if (const auto * a = std::get_if<yvo::timespec>(&left)) return *a <=> std::get<yvo::timespec>(right);
    return std::get<bool>(left) <=> std::get<bool>(right);
}

} // namespace yvo::test_node
