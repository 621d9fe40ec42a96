#include "query/executors/select_schema.hpp"

#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "language/parse/reserved.hpp"
#include "query/prepare/schema_generator.hpp"

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace yvo::query {

std::optional<kernel::column_type> column_type_of_result(yvo_query_result_value_type_t kind) noexcept
{
    using kernel::column_type;
    switch (kind) {
    case yvo_query_result_double:
        return column_type::double_;
    case yvo_query_result_blob:
        return column_type::blob;
    case yvo_query_result_int64:
    case yvo_query_result_count:
        return column_type::int64;
    case yvo_query_result_timestamp:
        return column_type::timestamp;
    // Strings make plain string columns: a symbol column would need a
    // symbol table nobody asked for.
    case yvo_query_result_string:
        return column_type::string;
    default:
        return std::nullopt;
    }
}

yvo_error_t execute_select_schema::execute()
{
    // The generator prepares on a prerequest of its own, so the SELECT's
    // messages never reach the statement's trace.
    schema_generator generator{client};
    // A failed preparation gives its own code, a failed derivation
    // yvo_e_invalid_argument.
    if (const yvo_error_t code = generator(*request.source_select); client::is_failure(code)) return code;
    const row_results & schema = generator.results;
    if (schema.is_empty || schema.column_names.empty() || schema.rows.empty())
        throw api_exception(yvo_e_invalid_query, log::level::error,
                            "Cannot create table from empty SELECT result");

    std::vector<column_description> derived;
    const yvo_point_result_t * cells = schema.rows.front();
    std::size_t at = 0;
    for (const std::string & name : schema.column_names) {
        const yvo_point_result_t & cell = cells[at++];
        if (name == reserved::identifier::table.name) continue;
        const auto type = column_type_of_result(cell.type);
        if (!type)
            throw api_exception(yvo_e_not_implemented, log::level::error,
                                "Unsupported data type in CREATE TABLE");
        derived.push_back(column_description{name, *type, std::nullopt});
    }
    results.column_descriptions = std::move(derived);
    return yvo_e_ok;
}

} // namespace yvo::query
