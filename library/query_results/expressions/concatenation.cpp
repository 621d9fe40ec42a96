// || joins the texts of two operands: strings as they are, int64 numbers in
// decimal, the bytes of symbols and blobs. A NULL joins to NULL, as the
// nodes and the select list join: an int64 NULL or an empty string or
// symbol (the evaluator's string NULL) makes the joined element the empty
// string. An empty blob is a value of no bytes here, as everywhere in the
// evaluator.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"

#include <array>
#include <charconv>
#include <optional>

namespace yvo::query {
namespace {

using concat_side =
    std::variant<repeated<std::int64_t>, repeated<std::string_view>, std::span<const std::int64_t>,
                 std::span<const std::string>, std::span<const slice>, std::span<const blob_value>>;

concat_side concat_of(const evaluator_value & v)
{
    switch (kind_of(v)) {
    case value_kind::int64:
        return repeated<std::int64_t>{std::get<std::int64_t>(v)};
    case value_kind::string:
    case value_kind::string_reference:
        return repeated<std::string_view>{string_of(v)};
    case value_kind::int64_list:
    case value_kind::int64_column:
        return run_of<std::int64_t>(v);
    case value_kind::symbol_column:
        return std::get<std::span<const slice>>(v);
    case value_kind::blob_column:
        return std::get<std::span<const blob_value>>(v);
    default:
        return run_of<std::string>(v);
    }
}

using digits = std::array<char, 24>;

std::optional<std::string_view> piece(std::int64_t value, digits & room)
{
    if (is_null_int64(value)) return std::nullopt;
    const auto end = std::to_chars(room.data(), room.data() + room.size(), value).ptr;
    return std::string_view{room.data(), static_cast<std::size_t>(end - room.data())};
}
template <typename T> std::optional<std::string_view> piece(const T & value, digits &)
{
    const std::string_view bytes = bytes_of(value);
    if constexpr (!std::is_same_v<T, blob_value>)
        if (bytes.empty()) return std::nullopt;
    return bytes;
}

struct joined_texts
{
    template <typename A, typename B> std::string operator()(const A & a, const B & b) const
    {
        digits room_a;
        digits room_b;
        const auto x = piece(a, room_a);
        const auto y = piece(b, room_b);
        if (!x || !y) return {};
        std::string result;
        result.reserve(x->size() + y->size());
        result.append(*x).append(*y);
        return result;
    }
};

} // namespace

evaluator_value concatenate(const evaluator_value & left, const evaluator_value & right)
{
    require(operation::concat, left, right);
    return std::visit([](const auto & a, const auto & b) { return elementwise(a, b, joined_texts{}); },
                      concat_of(left), concat_of(right));
}

} // namespace yvo::query
