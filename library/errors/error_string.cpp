#include "errors/error_string.hpp"

namespace yvo::client {

namespace {

const char * own_text(yvo_error_t code) noexcept
{
    switch (code) {
    case yvo_e_ok:
        return "The operation completed successfully.";
    case yvo_e_invalid_protocol:
        return "The remote host protocol mismatches the client API protocol.";
    case yvo_e_invalid_version:
        return "The remote host and Client API versions mismatch.";
    case yvo_e_invalid_reply:
        return "Invalid reply from the remote host.";
    case yvo_e_unmatched_content:
        return "The content does not match.";
    case yvo_e_element_not_found:
        return "The entry does not contain the given element.";
    case yvo_e_element_already_exists:
        return "The entry already contains the given element.";
    case yvo_e_tag_already_set:
        return "The entry is already marked with the provided tag.";
    case yvo_e_tag_not_set:
        return "The entry is not marked with the provided tag.";
    case yvo_e_iterator_end:
        return "The iterator reached the end of the collection.";
    case yvo_e_ok_created:
        return "The operation completed successfully. A new entry has been created.";
    case yvo_e_alias_not_found:
        return "An entry matching the provided alias cannot be found.";
    case yvo_e_alias_already_exists:
        return "An entry matching the provided alias already exists.";
    case yvo_e_skipped:
        return "This operation has been skipped because of an error that occurred in another operation.";
    case yvo_e_incompatible_type:
        return "The entry has a type incompatible with this operation.";
    case yvo_e_container_empty:
        return "The entry contains an empty container.";
    case yvo_e_container_full:
        return "The container is full.";
    case yvo_e_overflow:
        return "The operation provokes overflow.";
    case yvo_e_underflow:
        return "The operation provokes underflow.";
    case yvo_e_column_not_found:
        return "The timeseries does not contain this column.";
    case yvo_e_conflict:
        return "The operation has been aborted as it conflicts with another ongoing operation.";
    case yvo_e_transaction_partial_failure:
        return "An unrecoverable error occurred while committing or rollbacking the transaction.";
    case yvo_e_resource_locked:
        return "The entry is currently locked by another client.";
    case yvo_e_operation_disabled:
        return "The requested operation cannot be performed because it has been disabled.";
    case yvo_e_operation_not_permitted:
        return "The requested operation cannot be performed because it is not permitted in the current "
               "state.";
    case yvo_e_access_denied:
        return "Access to the entry has been denied.";
    case yvo_e_query_too_complex:
        return "The query has been refused as it would result in excessive server load.";
    case yvo_e_partial_failure:
        return "The query partially failed.";
    case yvo_e_buffer_too_small:
        return "The provided buffer is too small.";
    case yvo_e_out_of_bounds:
        return "The given index was out of bounds.";
    case yvo_e_invalid_argument:
        return "The argument is invalid.";
    case yvo_e_invalid_handle:
        return "The handle is invalid.";
    case yvo_e_reserved_alias:
        return "The alias or prefix is reserved.";
    case yvo_e_invalid_iterator:
        return "The iterator is invalid";
    case yvo_e_entry_too_large:
        return "The entry is larger than the allowed limit on the remote node.";
    case yvo_e_alias_too_long:
        return "The alias or prefix is too long.";
    case yvo_e_invalid_crypto_key:
        return "The provided cryptographic key is invalid.";
    case yvo_e_invalid_query:
        return "The provided query is invalid.";
    case yvo_e_invalid_regex:
        return "The regular expression is not valid.";
    case yvo_e_unknown_user:
        return "Unknown user.";
    case yvo_e_uninitialized:
        return "Uninitialized error variable.";
    case yvo_e_host_not_found:
        return "The remote host cannot be resolved.";
    case yvo_e_timeout:
        return "The operation timed out.";
    case yvo_e_connection_reset:
        return "Connection reset by peer.";
    case yvo_e_unstable_cluster:
        return "The cluster is unstable. Please try again later.";
    case yvo_e_try_again:
        return "A temporary error occurred. Please try again.";
    case yvo_e_not_connected:
        return "The handle is not connected.";
    case yvo_e_network_error:
        return "A network error occurred.";
    case yvo_e_connection_refused:
        return "Connection refused.";
    case yvo_e_network_inbuf_too_small:
        return "The network input buffer is too small to complete the operation.";
    case yvo_e_system_local:
        return "A local system error occurred.";
    case yvo_e_internal_local:
        return "A local internal error occurred.";
    case yvo_e_no_memory_local:
        return "Insufficient memory is available locally to complete the operation.";
    case yvo_e_clock_skew:
        return "A clock skew is preventing the operation from completing successfully.";
    case yvo_e_login_failed:
        return "Login failed for the user.";
    case yvo_e_interrupted:
        return "The operation has been interrupted.";
    case yvo_e_async_pipe_full:
        return "The remote asynchronous pipeline is full and has rejected additional workload. Throttle back "
               "writes.";
    case yvo_e_system_remote:
        return "A remote system error occurred";
    case yvo_e_internal_remote:
        return "A remote internal error occurred.";
    case yvo_e_no_memory_remote:
        return "Insufficient memory is available remotely to complete the operation.";
    case yvo_e_not_implemented:
        return "The requested operation is not yet available.";
    case yvo_e_no_space_left:
        return "No space left on device.";
    case yvo_e_quota_exceeded:
        return "Kestrune disk quota exceeded.";
    case yvo_e_data_corruption:
        return "A data corruption has been detected.";
    default:
        return nullptr;
    }
}

// The severity plays no part here: any code of a known origin reads as that
// origin's general failure.
const char * origin_text(yvo_error_t code) noexcept
{
    switch (code & 0xF0000000u) {
    case yvo_e_origin_protocol:
        return "An error occurred in the kestrune protocol.";
    case yvo_e_origin_operation:
        return "The database operation failed.";
    case yvo_e_origin_input:
        return "An argument is invalid for this function call.";
    case yvo_e_origin_connection:
        return "An error occurred in the network connection.";
    case yvo_e_origin_system_local:
        return "A system error occurred on local host.";
    case yvo_e_origin_system_remote:
        return "A system error occurred on remote host.";
    default:
        return "An unknown error occurred.";
    }
}

} // namespace

const char * error_string(yvo_error_t code) noexcept
{
    if (const char * text = own_text(code)) return text;
    return origin_text(code);
}

} // namespace yvo::client
