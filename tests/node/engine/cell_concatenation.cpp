#include "node/engine/cell_concatenation.hpp"

#include <fmt/format.h>

#include <optional>

namespace yvo::test_node {

namespace {

// What a cell gives to a joined text: its bytes, or its decimal digits.
std::optional<std::string> joined_piece(const cell_value & value)
{
    if (const auto * text = std::get_if<std::string_view>(&value)) return std::string{*text};
    if (const auto * number = std::get_if<std::int64_t>(&value)) return fmt::format("{}", *number);
    return std::nullopt;
}

} // namespace

cell_value join_cells(const cell_value & left, const cell_value & right, std::string & room)
{
    const auto a = joined_piece(left);
    const auto b = joined_piece(right);
    if (!a || !b) return std::monostate{};
    room = *a + *b;
    return std::string_view{room};
}

} // namespace yvo::test_node
