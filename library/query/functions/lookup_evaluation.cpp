#include "query/functions/lookup_evaluation.hpp"

#include "query/functions/lookup.hpp"
#include "query/functions/table_lookups.hpp"

namespace yvo::query {

namespace {

// A table LOOKUP without a value takes the kind its type names.
yvo_query_result_value_type_t declared_kind(kernel::column_type type) noexcept
{
    switch (static_cast<int>(type)) {
    case 0:
        return yvo_query_result_double;
    case 1:
        return yvo_query_result_blob;
    case 2:
        return yvo_query_result_int64;
    case 3:
        return yvo_query_result_timestamp;
    case 4:
    case 5:
    case 0xFF:
        return yvo_query_result_string;
    default:
        return yvo_query_result_none;
    }
}

} // namespace

table_column_results evaluate_lookup(error_trace & trace, const unary_operation<expression, lookup> & node,
                                     table_column_results keys, client::node_client_base & client,
                                     const client::transaction_token & token,
                                     const table_lookup_list & fetched)
{
    for (auto & entry : keys) {
        if (const auto point = evaluate_table_lookup(node.operand, node.op.type, entry.table.name, fetched)) {
            const auto kind =
                point->type == yvo_query_result_none ? declared_kind(node.op.type) : point->type;
            auto column = std::make_shared<timestamped_column>(kind, aggregation_type::none);
            column->push_back_point(yvo::timespec::null(), *point);
            entry.column = std::move(column);
            continue;
        }
        if (!entry.column) continue;
        auto [code, column] = apply_lookup(trace, node.op, client, token, *entry.column);
        if (code != yvo_e_ok) throw code;
        entry.column = std::move(column);
    }
    return keys;
}

} // namespace yvo::query
