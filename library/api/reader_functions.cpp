// The bulk reader functions of the flat interface: creation checks its
// arguments inside the stabilized frame; the functions on a reader first
// check the reader and its handle, then run in the handle's frame.

#include "api/reader_precheck.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/read_definition_check.hpp"
#include "errors/api_exception.hpp"

#include <yvo/reader.h>

#include <span>
#include <string>
#include <string_view>

namespace {

using yvo::api_exception;
using yvo::client::bulk_reader;
using yvo::client::node_client_base;

auto precheck(yvo_bulk_reader_t reader, std::string_view function) noexcept
{
    return yvo::api::precheck_reader<bulk_reader>(reader, function, "bulk reader");
}

} // namespace

extern "C" {

yvo_error_t yvo_bulk_reader_fetch(yvo_handle_t handle, const char ** columns, size_t column_count,
                                  const yvo_bulk_reader_table_t * tables, size_t table_count,
                                  yvo_bulk_reader_t * reader)
{
    // A read: its conflicts are retried a bounded number of times, a
    // definition changed under it too; its message stays the last error's
    // when no retry gets past it.
    std::string definition_change;
    return yvo::api::with_handle_stabilized_read(
        handle, "yvo_bulk_reader_fetch",
        [&](node_client_base & client) -> yvo_error_t {
            definition_change.clear();
            if (columns == nullptr && column_count > 0)
                throw api_exception(yvo_e_invalid_argument, yvo::log::level::error,
                                    "Got NULL {} with size > 0", "columns");
            if (tables == nullptr || table_count == 0)
                throw api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got zero {}", "tables");
            const auto out = yvo::api::validate_out_param(reader, "reader", nullptr);
            yvo_bulk_reader_internal * created = nullptr;
            yvo_error_t code = yvo_e_ok;
            try {
                code = yvo::client::ts_bulk_reader_fetch(
                    client, std::span<const char * const>{columns, column_count},
                    std::span<const yvo_bulk_reader_table_t>{tables, table_count}, created);
            } catch (const yvo::client::definition_changed & changed) {
                definition_change = changed.what();
                return changed.code();
            }
            if (created != nullptr)
                *out.get() = static_cast<yvo_bulk_reader_t>(
                    const_cast<void *>(yvo::api::hand_out_token(handle, client, created)));
            return code;
        },
        [&]() noexcept { return std::string_view{definition_change}; });
}

yvo_error_t yvo_bulk_reader_get_data(yvo_bulk_reader_t reader, yvo_exp_batch_push_table_data_t ** data,
                                     size_t row_count)
{
    const auto checked = precheck(reader, "yvo_bulk_reader_get_data");
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    return yvo::api::api_wrapper("yvo_bulk_reader_get_data", *object.handle(), [&] {
        const auto out = yvo::api::validate_out_param(data, "data", nullptr);
        return object.get_data(*out.get(), row_count);
    });
}

yvo_error_t yvo_bulk_reader_get_data_arrow(yvo_bulk_reader_t reader, ArrowArrayStream ** stream,
                                           size_t row_count)
{
    const auto checked = precheck(reader, "yvo_bulk_reader_get_data_arrow");
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    return yvo::api::api_wrapper("yvo_bulk_reader_get_data_arrow", *object.handle(), [&] {
        const auto out = yvo::api::validate_out_param(stream, "data", nullptr);
        return object.get_data(*out.get(), row_count);
    });
}

} // extern "C"
