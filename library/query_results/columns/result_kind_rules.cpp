#include "query_results/columns/result_kind_rules.hpp"

#include "errors/api_exception.hpp"

namespace yvo::query {
namespace {

bool is_numeric(yvo_query_result_value_type_t kind) noexcept
{
    return kind == yvo_query_result_double || kind == yvo_query_result_int64 ||
           kind == yvo_query_result_count;
}

bool is_text(yvo_query_result_value_type_t kind) noexcept
{
    return kind == yvo_query_result_blob || kind == yvo_query_result_string;
}

} // namespace

void throw_incompatible_type()
{
    throw yvo::api_error_exception(yvo_e_incompatible_type);
}

void result_comparison_base::result_data_type(yvo_query_result_value_type_t left,
                                              yvo_query_result_value_type_t right)
{
    if (left == yvo_query_result_none || left == right || right == yvo_query_result_none) return;
    if (is_numeric(left) && is_numeric(right)) return;
    if (is_text(left) && is_text(right)) return;
    throw_incompatible_type();
}

yvo_query_result_value_type_t result_base::result_data_type(yvo_query_result_value_type_t left,
                                                            yvo_query_result_value_type_t right)
{
    if (left == right) return left;
    if (left == yvo_query_result_none || right == yvo_query_result_none) return yvo_query_result_none;
    if (is_numeric(left) && is_numeric(right))
        return left == yvo_query_result_double || right == yvo_query_result_double ? yvo_query_result_double
                                                                                   : yvo_query_result_int64;
    throw_incompatible_type();
}

yvo_query_result_value_type_t arithmetic_result_data_type(yvo_query_result_value_type_t left,
                                                          yvo_query_result_value_type_t right)
{
    if (left == yvo_query_result_none || right == yvo_query_result_none) return yvo_query_result_none;
    if (!is_numeric(left) || !is_numeric(right)) throw_incompatible_type();
    return yvo_query_result_double;
}

yvo_query_result_value_type_t kind_of_column_type(kernel::column_type column) noexcept
{
    switch (column) {
    case kernel::column_type::double_:
        return yvo_query_result_double;
    case kernel::column_type::blob:
        return yvo_query_result_blob;
    case kernel::column_type::int64:
        return yvo_query_result_int64;
    case kernel::column_type::timestamp:
        return yvo_query_result_timestamp;
    case kernel::column_type::string:
    case kernel::column_type::symbol:
        return yvo_query_result_string;
    default:
        return yvo_query_result_none;
    }
}

std::string_view result_kind_name(yvo_query_result_value_type_t kind) noexcept
{
    switch (kind) {
    case yvo_query_result_none:
        return "none";
    case yvo_query_result_double:
        return "double";
    case yvo_query_result_blob:
        return "blob";
    case yvo_query_result_int64:
        return "int64";
    case yvo_query_result_timestamp:
        return "timestamp";
    case yvo_query_result_count:
        return "count";
    case yvo_query_result_string:
        return "string";
    case yvo_query_result_array_double:
        return "array_double";
    case yvo_query_result_array_int64:
        return "array_int64";
    case yvo_query_result_array_blob:
        return "array_blob";
    case yvo_query_result_array_timestamp:
        return "array_timestamp";
    case yvo_query_result_array_string:
        return "array_string";
    default:
        return "unknown";
    }
}

} // namespace yvo::query
