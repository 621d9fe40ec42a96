// Concatenation of result columns.

#include "query_results/columns/column_operation.hpp"
#include "query_results/columns/column_text_ops.hpp"

#include <fmt/format.h>

namespace yvo::query {
namespace {

bool is_text_kind(yvo_query_result_value_type_t kind) noexcept
{
    return kind == yvo_query_result_blob || kind == yvo_query_result_string;
}

struct result_concat_op
{
    template <typename L, typename R>
    static constexpr bool accepts = (std::is_same_v<L, shared_buffer> && std::is_same_v<R, shared_buffer>) ||
                                    (std::is_same_v<L, shared_buffer> && std::is_same_v<R, std::int64_t>) ||
                                    (std::is_same_v<L, std::int64_t> && std::is_same_v<R, shared_buffer>);
    template <typename L, typename R> using result = shared_buffer;

    // None passes here and is refused by its double storage.
    static yvo_query_result_value_type_t kind(yvo_query_result_value_type_t l,
                                              yvo_query_result_value_type_t r)
    {
        if (l == yvo_query_result_none || r == yvo_query_result_none) return yvo_query_result_none;
        if (l == yvo_query_result_blob && r == yvo_query_result_blob) return yvo_query_result_blob;
        const bool accepted = (is_text_kind(l) && is_text_kind(r)) ||
                              (l == yvo_query_result_int64 && is_text_kind(r)) ||
                              (is_text_kind(l) && r == yvo_query_result_int64);
        if (!accepted) throw_incompatible_type();
        return yvo_query_result_string;
    }

    shared_buffer operator()(std::int64_t a, const shared_buffer & b) const { return result_concat(a, b); }
    shared_buffer operator()(const shared_buffer & a, std::int64_t b) const
    {
        const auto digits = fmt::format_int(b);
        return join_bytes(text_contribution(a),
                          slice{reinterpret_cast<const std::uint8_t *>(digits.data()), digits.size()});
    }
    shared_buffer operator()(const shared_buffer & a, const shared_buffer & b) const
    {
        return join_bytes(text_contribution(a), text_contribution(b));
    }
};

} // namespace

std::shared_ptr<timestamped_column> op_concat(const std::shared_ptr<timestamped_column> & left,
                                              const std::shared_ptr<timestamped_column> & right)
{
    return column_binary_operation(result_concat_op{}, left, right);
}

} // namespace yvo::query
