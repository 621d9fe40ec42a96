#include "api/stabilized_wrapper.hpp"
#include "client/push/arrow_push_tables.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/ts_batch_push.hpp"
#include "errors/api_exception.hpp"

#include <yvo/batch_push.h>

#include <optional>
#include <span>

namespace {

using yvo::client::node_client_base;

// The checks of the entry points; every field inside the tables is the push's.
template <typename Table>
std::span<const Table> checked_tables(const yvo_exp_batch_options_t * options, const Table * tables,
                                      size_t table_count)
{
    if (options == nullptr)
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {}", "options");
    if (tables == nullptr && table_count != 0)
        throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {} with size > 0",
                                 "tables");
    return {tables, table_count};
}

// One entry point: the checks, then the library's push, in the stabilized frame.
template <typename Table, typename Push>
yvo_error_t push_with_options(yvo_handle_t handle, std::string_view name,
                              const yvo_exp_batch_options_t * options, const Table * tables,
                              const yvo_exp_batch_push_table_schema_t ** table_schemas, size_t table_count,
                              Push push) noexcept
{
    // The push waits for the handle's asynchronous pushes once its records
    // are checked (and its streams taken): see settled_push.
    return yvo::api::with_handle_stabilized(
        handle, name,
        [&](node_client_base & c) {
            const auto checked = checked_tables(options, tables, table_count);
            return push(c, *options, checked, table_schemas);
        },
        yvo::api::detail::call_runs::repeatable, yvo::api::push_order::by_body);
}

// A push runs after the handle's asynchronous client pushes, except one
// that is asynchronous itself: it goes out beside them. Either way it
// reports the failure one of them left instead of running.
void settled_push(node_client_base & client, const yvo_exp_batch_options_t & options)
{
    const bool asynchronous = (options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0;
    yvo::api::settle_async_pushes(client,
                                  asynchronous ? yvo::api::push_order::beside : yvo::api::push_order::after);
}

// The push; a missing table or column is named in the message that goes
// with its code.
yvo_error_t push_explained(node_client_base & client, const yvo_exp_batch_options_t & options,
                           std::span<const yvo_exp_batch_push_table_t> tables,
                           const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    settled_push(client, options);
    const yvo_error_t code = yvo::client::ts_batch_table_push(client, options, tables, table_schemas);
    if (code == yvo_e_alias_not_found) yvo::client::explain_missing_table(client, tables);
    if (code == yvo_e_column_not_found)
        yvo::client::explain_missing_column(client, tables, yvo::client::pushes_in_transaction(options));
    return code;
}

} // namespace

extern "C" {

yvo_error_t yvo_exp_batch_push_with_options(yvo_handle_t handle, const yvo_exp_batch_options_t * options,
                                            const yvo_exp_batch_push_table_t * tables,
                                            const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                            size_t table_count)
{
    return push_with_options(handle, "yvo_exp_batch_push_with_options", options, tables, table_schemas,
                             table_count, &push_explained);
}

yvo_error_t yvo_exp_batch_push(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                               const yvo_exp_batch_push_table_t * tables,
                               const yvo_exp_batch_push_table_schema_t ** table_schemas, size_t table_count)
{
    const yvo_exp_batch_options_t options{mode, yvo_exp_batch_push_flag_none};
    return yvo_exp_batch_push_with_options(handle, &options, tables, table_schemas, table_count);
}

yvo_error_t yvo_exp_batch_push_arrow_with_options(yvo_handle_t handle,
                                                  const yvo_exp_batch_options_t * options,
                                                  const yvo_exp_batch_push_arrow_t * tables,
                                                  const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                                  size_t table_count)
{
    // A stream can be read once: it is taken over and converted on the first
    // try, and a retry pushes the rows read then.
    std::optional<yvo::client::arrow_push_tables> arrow;
    return push_with_options(
        handle, "yvo_exp_batch_push_arrow_with_options", options, tables, table_schemas, table_count,
        [&arrow](node_client_base & c, const yvo_exp_batch_options_t & checked_options,
                 std::span<const yvo_exp_batch_push_arrow_t> records,
                 const yvo_exp_batch_push_table_schema_t ** schemas) {
            if (!arrow) arrow.emplace(records);
            settled_push(c, checked_options);
            return yvo::client::ts_batch_arrow_stream_push(c, checked_options, *arrow, schemas);
        });
}

yvo_error_t yvo_exp_batch_push_arrow(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                                     const yvo_exp_batch_push_arrow_t * tables,
                                     const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                     size_t table_count)
{
    const yvo_exp_batch_options_t options{mode, yvo_exp_batch_push_flag_none};
    return yvo_exp_batch_push_arrow_with_options(handle, &options, tables, table_schemas, table_count);
}

} // extern "C"
