#include "query/executors/delete.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "query/executors/result_table.hpp"
#include "query/executors/table_batch.hpp"
#include "query/executors/unfinished_moves.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"

#include <memory>
#include <string>
#include <unordered_map>

namespace yvo::query {

namespace {

template <typename Message>
void fill_common_delete_fields(Message & message, const delete_request & request, const yvo::alias<> & table,
                               const ast::table_info & info)
{
    message.table = client::name_bytes(table.name);
    message.info = info;
    message.ranges = request.ranges;
}

tl::expected<protocol::ts::delete_range, yvo_error_t> prepare_delete_range(error_trace &,
                                                                           const delete_request & request,
                                                                           const yvo::alias<> & table,
                                                                           const ast::table_info & info)
{
    protocol::ts::delete_range message;
    fill_common_delete_fields(message, request, table, info);
    return message;
}

tl::expected<protocol::ts::delete_where_duplicate, yvo_error_t>
prepare_delete_where_duplicate(error_trace & trace, const delete_request & request,
                               const yvo::alias<> & table, const ast::table_info & info)
{
    const auto found = request.duplicate.columns->find(table.name);
    if (found == request.duplicate.columns->end()) {
        trace.append_error("Missing where duplicate information for table '{}'", table.name);
        return tl::unexpected(yvo_e_alias_not_found);
    }
    protocol::ts::delete_where_duplicate message;
    fill_common_delete_fields(message, request, table, info);
    message.columns.assign(found->second.begin(), found->second.end());
    message.where = *request.where;
    return message;
}

// The statement's symbol tables, copied once for every table's message.
struct prepare_delete_where
{
    protocol::ts::symbol_tables symbols;

    tl::expected<protocol::ts::delete_where, yvo_error_t> operator()(error_trace &,
                                                                     const delete_request & request,
                                                                     const yvo::alias<> & table,
                                                                     const ast::table_info & info) const
    {
        protocol::ts::delete_where message;
        fill_common_delete_fields(message, request, table, info);
        message.where = *request.where;
        message.symbols = symbols;
        return message;
    }
};

protocol::ts::symbol_tables copy_delete_symbols(const symbol_table_texts * texts)
{
    auto copy = std::make_shared<std::unordered_map<std::string, protocol::ts::symbol_codes>>();
    if (texts == nullptr) return copy;
    for (const auto & [name, codes] : *texts)
        copy->emplace(name, protocol::ts::symbol_codes(codes.begin(), codes.end()));
    return copy;
}

template <typename Prepare> yvo_error_t delete_each_table(const execute_delete & step, Prepare && prepare)
{
    std::size_t position = 0;
    for (const auto & [table, info] : *step.request.tables) {
        const yvo_error_t code =
            detail::run_batch_for_table(prepare, step.results.errors, step.client, table, step.request);
        if (code != yvo_e_ok)
            return detail::create_delete_partial_error_result(step.results, step.request, position, code);
        ++position;
    }
    return yvo_e_ok;
}

void declare_delete_column(intermediate_results & results, std::string_view name, std::uint64_t position)
{
    results.column_names->emplace_back(name);
    client_function & item = results.client_functions->emplace_back(
        expression{identifier{"delete", std::string{name}}}, std::string{}, std::string{name});
    item.column_index = position;
}

} // namespace

yvo_error_t execute_delete::execute() const
{
    if (request.where_evaluation == evaluation_type::always_false) return yvo_e_ok;
    if (request.transaction == nullptr || !is_complete(*request.transaction) || request.where == nullptr ||
        request.tables == nullptr)
        return yvo_e_internal_local;

    if (request.duplicate.mode != nullptr && *request.duplicate.mode != duplicate_type::none) {
        if (request.duplicate.columns == nullptr) return yvo_e_internal_local;
        finish_unfinished_moves(client, *request.tables);
        return delete_each_table(*this, prepare_delete_where_duplicate);
    }
    if (request.where_evaluation == evaluation_type::always_true)
        return delete_each_table(*this, prepare_delete_range);
    return delete_each_table(*this, prepare_delete_where{copy_delete_symbols(results.symbol_literals)});
}

namespace detail {

yvo_error_t create_delete_partial_error_result(intermediate_results & results, const delete_request & request,
                                               std::size_t position, yvo_error_t code)
{
    const table_map & tables = *request.tables;
    if (position == 0 || tables.size() == 1) return code;
    if (results.column_names == nullptr || results.client_functions == nullptr) return code;

    const yvo::alias<> qualifier = make_alias("delete");
    declare_delete_column(results, "table", 0);
    declare_delete_column(results, "return code", 1);
    auto & names =
        get_or_add_column(results.native_columns, qualifier, "table", yvo_query_result_string, tables.size());
    auto & codes = get_or_add_column(results.native_columns, qualifier, "return code", yvo_query_result_int64,
                                     tables.size());
    std::size_t at = 0;
    for (const auto & [table, info] : tables) {
        // The name travels with its terminating zero, as the nodes name it.
        const std::string terminated = table.name.empty() ? std::string{} : table.name + '\0';
        append_string_row(names, make_shared_buffer(slice{terminated}));
        const yvo_error_t row = at < position ? yvo_e_ok : at == position ? code : yvo_e_skipped;
        append_int64_row(codes, static_cast<std::int32_t>(row));
        ++at;
    }
    results.scanned_point_count = tables.size();
    return yvo_e_partial_failure;
}

} // namespace detail

} // namespace yvo::query
