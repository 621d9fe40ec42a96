// Export and import of a table's symbol tables as one JSON text.

#include "api/call_frame.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/readers/bulk_symtables.hpp"
#include "errors/api_exception.hpp"
#include "util/utf8.hpp"

#include <yvo/raw_table.h>

#include <span>

namespace {

using yvo::api_exception;
using yvo::client::node_client_base;
using yvo::log::level;

} // namespace

extern "C" {

yvo_error_t yvo_ts_bulk_symtables_export(yvo_handle_t handle, const char * table, const char ** json,
                                         size_t * json_length)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_ts_bulk_symtables_export", [&](node_client_base & c) {
            const auto checked = yvo::api::validate_unreserved_alias(table);
            if (json == nullptr)
                throw api_exception(yvo_e_invalid_argument, level::error, "Got NULL {} output parameter",
                                    "json");
            *json = nullptr;
            const auto length = yvo::api::validate_out_param(json_length, "json length", 0);
            return yvo::client::ts_bulk_symtables_export(c, yvo::make_alias(checked.alias), json,
                                                         length.get());
        });
}

yvo_error_t yvo_ts_bulk_symtables_import(yvo_handle_t handle, const yvo_raw_table_options_t * options,
                                         const char * json, size_t json_length)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_ts_bulk_symtables_import", [&](node_client_base & c) {
            if (json == nullptr) {
                if (json_length != 0)
                    throw api_exception(yvo_e_invalid_argument, level::error, "Got NULL {} with size > 0",
                                        "json");
                return yvo_e_invalid_argument;
            }
            if (!yvo::util::is_valid_utf8(json, json_length))
                throw api_exception(yvo_e_invalid_argument, level::error,
                                    "Got invalid UTF-8 string {} (size {})", "json", json_length);
            if (json_length == 0) return yvo_e_invalid_argument;
            const bool skip_existing = options != nullptr && options->flag != 0;
            return yvo::client::ts_bulk_symtables_import(c, skip_existing,
                                                         std::span<const char>{json, json_length});
        });
}

} // extern "C"
