// Integer entries. These run in the plain frame: a conflict or a lost
// connection goes back to the caller untried.

#include "api/call_frame.hpp"
#include "api/entry_validators.hpp"
#include "client/entries/integers.hpp"
#include "client/requests/operation_payload.hpp"

#include <yvo/integer.h>

namespace {

using yvo::api::checked_alias;
using yvo::client::node_client_base;

} // namespace

extern "C" {

yvo_error_t yvo_int_get(yvo_handle_t handle, const char * alias, int64_t * value)
{
    return yvo::api::with_handle(handle, "yvo_int_get", [&](node_client_base & client) {
        const auto output = yvo::api::validate_out_param(value, "integer", 0);
        return yvo::client::int64_get(client, checked_alias(alias), *output.get());
    });
}

yvo_error_t yvo_int_put(yvo_handle_t handle, const char * alias, int64_t value, int64_t expiry_time)
{
    return yvo::api::with_handle(handle, "yvo_int_put", [&](node_client_base & client) {
        const auto entry = checked_alias(alias);
        return yvo::client::code_of(yvo::client::int64_put(
            client, entry, value, yvo::client::absolute_time64_to_timestamp(expiry_time)));
    });
}

yvo_error_t yvo_int_update(yvo_handle_t handle, const char * alias, int64_t value, int64_t expiry_time)
{
    return yvo::api::with_handle(handle, "yvo_int_update", [&](node_client_base & client) {
        const auto entry = checked_alias(alias);
        return yvo::client::code_of(yvo::client::int64_update(
            client, entry, value, yvo::client::absolute_time64_to_timestamp(expiry_time)));
    });
}

yvo_error_t yvo_int_add(yvo_handle_t handle, const char * alias, int64_t addend, int64_t * result)
{
    return yvo::api::with_handle(handle, "yvo_int_add", [&](node_client_base & client) {
        if (result != nullptr) *result = 0;
        return yvo::client::code_of(yvo::client::int64_add(client, checked_alias(alias), addend, result));
    });
}

} // extern "C"
