#include "errors/chord_error.hpp"
#include "errors/client_error.hpp"
#include "errors/crypto_error.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/query_error.hpp"
#include "errors/serialization_error.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

#include <cerrno>

namespace yvo::client {

namespace {

boost::system::error_code persistence(int value) noexcept
{
    return {value, persistence::error_category()};
}

boost::system::error_code query(int value) noexcept
{
    return {value, query::error_category()};
}

boost::system::error_code generic(int value) noexcept
{
    return {value, boost::system::generic_category()};
}

boost::system::error_code system(int value) noexcept
{
    return {value, boost::system::system_category()};
}

} // namespace

boost::system::error_code map_error(yvo_error_t code) noexcept
{
    using kernel_error = kernel::error;
    using client_error = client::error;
    switch (code) {
    case yvo_e_ok:
    case yvo_e_ok_created:
        return {};
    case yvo_e_invalid_protocol:
        return protocol::make_error_code(protocol::error::invalid_header);
    case yvo_e_invalid_version:
        return protocol::make_error_code(protocol::error::invalid_version);
    case yvo_e_invalid_reply:
        return serialization::make_error_code(serialization::error::inconsistent_result);
    case yvo_e_unmatched_content:
        return kernel::make_error_code(kernel_error::content_mismatch);
    case yvo_e_element_not_found:
        return kernel::make_error_code(kernel_error::element_not_found);
    case yvo_e_element_already_exists:
        return kernel::make_error_code(kernel_error::element_already_exists);
    case yvo_e_tag_already_set:
        return kernel::make_error_code(kernel_error::tag_already_set);
    case yvo_e_tag_not_set:
        return kernel::make_error_code(kernel_error::tag_not_set);
    case yvo_e_iterator_end:
        return make_error_code(client_error::iterator_end);
    case yvo_e_alias_not_found:
        return kernel::make_error_code(kernel_error::not_found);
    case yvo_e_alias_already_exists:
        return kernel::make_error_code(kernel_error::already_exists);
    case yvo_e_skipped:
        return make_error_code(client_error::skipped);
    case yvo_e_incompatible_type:
        return kernel::make_error_code(kernel_error::incompatible_type);
    case yvo_e_container_empty:
        return kernel::make_error_code(kernel_error::container_empty);
    case yvo_e_container_full:
        return kernel::make_error_code(kernel_error::container_full);
    case yvo_e_overflow:
        return kernel::make_error_code(kernel_error::overflow);
    case yvo_e_underflow:
        return kernel::make_error_code(kernel_error::underflow);
    case yvo_e_column_not_found:
        return kernel::make_error_code(kernel_error::column_not_found);
    case yvo_e_conflict:
        return kernel::make_error_code(kernel_error::conflict);
    case yvo_e_transaction_partial_failure:
        return make_error_code(client_error::transaction_partial_failure);
    case yvo_e_resource_locked:
        return kernel::make_error_code(kernel_error::write_protected);
    case yvo_e_operation_disabled:
        return kernel::make_error_code(kernel_error::disabled);
    case yvo_e_operation_not_permitted:
    case yvo_e_access_denied:
        return kernel::make_error_code(kernel_error::access_denied);
    case yvo_e_query_too_complex:
        return make_error_code(client_error::query_too_complex);
    case yvo_e_partial_failure:
        return make_error_code(client_error::partial_failure);
    case yvo_e_buffer_too_small:
        return system(ENOBUFS);
    case yvo_e_out_of_bounds:
        return kernel::make_error_code(kernel_error::out_of_bounds);
    case yvo_e_invalid_argument:
        return generic(EINVAL);
    case yvo_e_invalid_handle:
        return make_error_code(client_error::invalid_handle);
    case yvo_e_reserved_alias:
        return make_error_code(client_error::reserved_alias);
    case yvo_e_invalid_iterator:
        return make_error_code(client_error::invalid_iterator);
    case yvo_e_entry_too_large:
        return kernel::make_error_code(kernel_error::entry_too_large);
    case yvo_e_alias_too_long:
        return make_error_code(client_error::alias_too_long);
    case yvo_e_invalid_crypto_key:
        return crypto::make_error_code(crypto::error::invalid_key);
    case yvo_e_invalid_query:
        return query(1);
    case yvo_e_invalid_regex:
        return query(4);
    case yvo_e_unknown_user:
        return kernel::make_error_code(kernel_error::unknown_user);
    case yvo_e_uninitialized:
        return make_error_code(client_error::uninitialized);
    case yvo_e_host_not_found:
        return boost::asio::error::make_error_code(boost::asio::error::host_not_found);
    case yvo_e_timeout:
        return system(ETIMEDOUT);
    case yvo_e_connection_reset:
        return system(ECONNRESET);
    case yvo_e_unstable_cluster:
        return chord::make_error_code(chord::error::unstable_ring);
    case yvo_e_try_again:
        return system(EAGAIN);
    case yvo_e_not_connected:
        return system(ENOTCONN);
    case yvo_e_network_error:
        return {8, network::error_category()};
    case yvo_e_connection_refused:
        return system(ECONNREFUSED);
    case yvo_e_network_inbuf_too_small:
        return network::make_error_code(network::error::input_buffer_too_small);
    case yvo_e_system_local:
        return make_error_code(client_error::unmapped);
    case yvo_e_internal_local:
        return kernel::make_error_code(kernel_error::internal_error);
    case yvo_e_no_memory_local:
        return generic(ENOMEM);
    case yvo_e_clock_skew:
        return kernel::make_error_code(kernel_error::clock_skew);
    case yvo_e_login_failed:
        return kernel::make_error_code(kernel_error::login_failed);
    case yvo_e_interrupted:
        return generic(EINTR);
    case yvo_e_async_pipe_full:
        return kernel::make_error_code(kernel_error::async_pipeline_full);
    case yvo_e_system_remote:
        return {30, kernel::error_category()};
    case yvo_e_internal_remote:
        return kernel::make_error_code(kernel_error::internal_error);
    case yvo_e_no_memory_remote:
        return generic(ENOMEM);
    case yvo_e_not_implemented:
        return generic(ENOSYS);
    case yvo_e_no_space_left:
        return generic(ENOSPC);
    case yvo_e_quota_exceeded:
        return persistence(11);
    case yvo_e_data_corruption:
        return persistence(2);
    default:
        return make_error_code(client_error::unmapped);
    }
}

} // namespace yvo::client
