// The random reader functions of the flat interface: creation checks its
// arguments inside the stabilized frame; a fetch first finds the reader
// among its handle's objects, then runs in that handle's frame.

#include "api/reader_precheck.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/random_reader.hpp"
#include "errors/api_exception.hpp"

#include <yvo/reader.h>

#include <span>

namespace {

using yvo::api_exception;
using yvo::client::node_client_base;
using yvo::client::random_reader;
using yvo::log::level;

constexpr std::size_t max_filter_length = yvo::api::max_alias_length;

} // namespace

extern "C" {

yvo_error_t yvo_random_reader_init(yvo_handle_t handle, const char * table, const char ** columns,
                                   size_t column_count, const char * filter, yvo_random_reader_t * reader)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_random_reader_init", [&](node_client_base & client) {
        const auto alias = yvo::api::validate_unreserved_alias_string(table, "table");
        if (columns == nullptr || column_count == 0)
            throw api_exception(yvo_e_invalid_argument, level::error, "Got zero {}", "columns");
        const std::string_view condition =
            filter == nullptr ? std::string_view{}
                              : yvo::api::validate_string(filter, "filter", max_filter_length);
        const auto out = yvo::api::validate_out_param(reader, "reader", nullptr);
        yvo_random_reader_internal * created = nullptr;
        // The table's definition and what the reader selects are one read,
        // sent again whole when a node leaves it unanswered.
        const auto code = yvo::client::retry_late_read("random reader of table '" + alias.name + "'", [&] {
            return yvo::client::ts_random_reader_init(
                client, alias, std::span<const char * const>{columns, column_count}, condition, created);
        });
        if (created != nullptr)
            *out.get() = static_cast<yvo_random_reader_t>(
                const_cast<void *>(yvo::api::hand_out_token(handle, client, created)));
        return code;
    });
}

yvo_error_t yvo_random_reader_fetch(yvo_random_reader_t reader, const yvo_ts_range_t * ranges,
                                    size_t range_count, yvo_exp_batch_push_table_data_t * data)
{
    constexpr std::string_view function = "yvo_random_reader_fetch";
    const auto checked = yvo::api::precheck_reader<random_reader>(reader, function, "random reader");
    if (checked.code != yvo_e_ok) return checked.code;
    auto & object = *checked.reader;
    return yvo::api::api_wrapper(function, *object.handle(), [&] {
        if (ranges == nullptr || range_count == 0)
            throw api_exception(yvo_e_invalid_argument, level::error, "Got zero {}", "ranges");
        if (data == nullptr)
            throw api_exception(yvo_e_invalid_argument, level::error, "Got NULL {} output parameter", "data");
        *data = yvo_exp_batch_push_table_data_t{};
        if (object.validity != yvo::client::live_object)
            throw api_exception(yvo_e_invalid_argument, level::panic, "Got corrupted random reader");
        if (!node_client_base::valid(object.handle()) || !object.prepared())
            throw api_exception(yvo_e_invalid_argument, level::panic, "Got random reader with invalid state");
        return object.fetch(std::span<const yvo_ts_range_t>{ranges, range_count}, *data);
    });
}

} // extern "C"
