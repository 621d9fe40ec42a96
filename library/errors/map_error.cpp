#include "errors/map_error.hpp"

#include "errors/identified_error_category.hpp"
#include "log/emit.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace yvo::client {

namespace {

// The one-byte ids under which the library's categories are registered.
enum category_id : std::uint8_t
{
    network_id = 5,
    chord_id = 6,
    kernel_id = 7,
    persistence_id = 8,
    protocol_id = 9,
    serialization_id = 10,
    client_id = 12,
    crypto_id = 13,
    query_id = 14,
};

bool is_local(yvo_error_origin_t origin) noexcept
{
    return origin == yvo_e_origin_system_local;
}

yvo_error_t internal_by(yvo_error_origin_t origin) noexcept
{
    return is_local(origin) ? yvo_e_internal_local : yvo_e_internal_remote;
}

yvo_error_t system_by(yvo_error_origin_t origin) noexcept
{
    return is_local(origin) ? yvo_e_system_local : yvo_e_system_remote;
}

yvo_error_t no_memory_by(yvo_error_origin_t origin) noexcept
{
    return is_local(origin) ? yvo_e_no_memory_local : yvo_e_no_memory_remote;
}

yvo_error_t from_network(std::uint8_t value, yvo_error_origin_t) noexcept
{
    switch (value) {
    case 1:
        return yvo_e_timeout;
    case 2:
    case 3:
        return yvo_e_connection_reset;
    case 4:
    case 5:
        return yvo_e_invalid_reply;
    case 6:
        // Nodes hold delayed replies back themselves; one reaching the client
        // means a node misbehaved.
        yvo::log::emit(yvo::log::level::error,
                       "received a network delayed error from the remote that we should not have");
        return yvo_e_internal_remote;
    case 7:
        return yvo_e_network_inbuf_too_small;
    case 8:
        return yvo_e_internal_remote;
    default:
        return yvo_e_network_error;
    }
}

yvo_error_t from_chord(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
    case 2:
    case 3:
    case 8:
        return yvo_e_unstable_cluster;
    case 4:
        return yvo_e_invalid_reply;
    case 5:
    case 7:
    case 9:
    case 10:
    case 13:
        return yvo_e_internal_remote;
    case 6:
        return yvo_e_not_implemented;
    case 11:
        return yvo_e_invalid_argument;
    case 12:
        return yvo_e_operation_disabled;
    default:
        return internal_by(origin);
    }
}

yvo_error_t from_kernel(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
        return yvo_e_alias_not_found;
    case 2:
        return yvo_e_alias_already_exists;
    case 3:
        return yvo_e_conflict;
    case 4:
        return yvo_e_not_implemented;
    case 5:
    case 7:
    case 30:
        return yvo_e_internal_remote;
    case 6:
        return yvo_e_data_corruption;
    case 8:
        return yvo_e_out_of_bounds;
    case 9:
        return yvo_e_resource_locked;
    case 10:
        return yvo_e_unmatched_content;
    case 11:
        return yvo_e_invalid_argument;
    case 12:
        return yvo_e_incompatible_type;
    case 13:
        return yvo_e_container_empty;
    case 14:
        return yvo_e_container_full;
    case 15:
        return yvo_e_element_not_found;
    case 16:
        return yvo_e_element_already_exists;
    case 17:
        return yvo_e_overflow;
    case 18:
        return yvo_e_underflow;
    case 19:
        return yvo_e_tag_already_set;
    case 20:
        return yvo_e_tag_not_set;
    case 21:
        return yvo_e_entry_too_large;
    case 22:
        return yvo_e_operation_disabled;
    case 23:
        return yvo_e_invalid_protocol;
    case 24:
        return yvo_e_clock_skew;
    case 25:
        return yvo_e_access_denied;
    case 26:
        return yvo_e_login_failed;
    case 27:
        return yvo_e_column_not_found;
    case 28:
        return yvo_e_unknown_user;
    case 29:
        return yvo_e_async_pipe_full;
    default:
        return internal_by(origin);
    }
}

yvo_error_t from_persistence(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
        return yvo_e_alias_not_found;
    case 2:
        return yvo_e_data_corruption;
    case 3:
        return yvo_e_not_implemented;
    case 4:
        return yvo_e_invalid_argument;
    case 5:
        // A node's I/O error: the caller can read which one from errno.
        errno = EIO;
        return yvo_e_system_remote;
    case 6:
    case 9:
    case 10:
    case 13:
    case 17:
        return yvo_e_internal_remote;
    case 7:
        return yvo_e_try_again;
    case 8:
        return yvo_e_timeout;
    case 11:
        return yvo_e_quota_exceeded;
    case 12:
        return yvo_e_alias_already_exists;
    case 14:
        return yvo_e_entry_too_large;
    case 15:
        return yvo_e_incompatible_type;
    case 16:
        return yvo_e_iterator_end;
    default:
        return internal_by(origin);
    }
}

yvo_error_t from_protocol(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
        return yvo_e_invalid_version;
    case 2:
        return yvo_e_not_implemented;
    case 3:
        return yvo_e_invalid_protocol;
    case 4:
        return yvo_e_internal_remote;
    case 5:
    case 6:
        return yvo_e_internal_local;
    default:
        return internal_by(origin);
    }
}

yvo_error_t from_client(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
    case 14:
        return yvo_e_internal_local;
    case 2:
        return yvo_e_buffer_too_small;
    case 3:
        return yvo_e_invalid_handle;
    case 4:
        return yvo_e_reserved_alias;
    case 5:
        return yvo_e_invalid_iterator;
    case 6:
        return yvo_e_skipped;
    case 7:
        return yvo_e_transaction_partial_failure;
    case 8:
        return yvo_e_iterator_end;
    case 9:
        return yvo_e_alias_too_long;
    case 10:
        return yvo_e_query_too_complex;
    case 11:
        return yvo_e_uninitialized;
    case 12:
        return yvo_e_partial_failure;
    case 13:
        return yvo_e_operation_not_permitted;
    default:
        return internal_by(origin);
    }
}

// Values of the crypto category without a row of their own are read like
// errors of an outside category.
std::optional<yvo_error_t> from_crypto(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
        return yvo_e_invalid_crypto_key;
    case 2:
    case 3:
        return yvo_e_login_failed;
    case 4:
        return internal_by(origin);
    default:
        return std::nullopt;
    }
}

yvo_error_t from_query(std::uint8_t value, yvo_error_origin_t origin) noexcept
{
    switch (value) {
    case 1:
    case 2:
    case 5:
        return yvo_e_invalid_query;
    case 4:
        return yvo_e_invalid_regex;
    default:
        return internal_by(origin);
    }
}

// Errors of the operating system and of outside libraries, in order: portable
// conditions (errno categories only), then by value, then by the value of the
// default condition, then a general failure.
yvo_error_t from_outside(const boost::system::error_code & code, yvo_error_origin_t origin) noexcept
{
    using boost::system::errc::errc_t;
    const bool errno_category = code.category() == boost::system::generic_category() ||
                                code.category() == boost::system::system_category();
    if (errno_category) {
        if (code == errc_t::no_space_on_device) return yvo_e_no_space_left;
        if (code == errc_t::timed_out || code == errc_t::operation_canceled) return yvo_e_timeout;
        if (code == errc_t::function_not_supported || code == errc_t::operation_not_supported)
            return yvo_e_not_implemented;
        if (code == errc_t::interrupted) return yvo_e_interrupted;
        errno = code.value();
    }

    // The end of a stream shares its number with the host lookups' "try
    // again", but it comes once a node was reached: the node closed the
    // connection, maybe after applying what it was sent. "Host not found"
    // would tell the caller that nothing reached any node.
    if (code == boost::asio::error::eof) return yvo_e_connection_reset;

    // Boost.Asio's netdb host-not-found and try-again are 1 and 2; the same
    // numbers of any other category read the same way.
    switch (code.value()) {
    case 1:
    case 2:
        return yvo_e_host_not_found;
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
        return yvo_e_connection_reset;
    case ENOTCONN:
        return yvo_e_not_connected;
    case ETIMEDOUT:
        return yvo_e_timeout;
    case ECONNREFUSED:
        return yvo_e_connection_refused;
    default:
        break;
    }

    switch (code.default_error_condition().value()) {
    case EAGAIN:
        return yvo_e_try_again;
    case ENOMEM:
        return no_memory_by(origin);
    case EBUSY:
        return yvo_e_resource_locked;
    case EINVAL:
        return yvo_e_invalid_argument;
    case EDOM:
        return internal_by(origin);
    case EOPNOTSUPP:
        return yvo_e_not_implemented;
    case ECONNABORTED:
        return yvo_e_connection_reset;
    default:
        break;
    }

    return errno_category ? system_by(origin) : internal_by(origin);
}

} // namespace

yvo_error_t map_error(const boost::system::error_code & code, yvo_error_origin_t origin) noexcept
{
    if (!code.failed()) return yvo_e_ok;

    // Categories are recognised by id: any object of a library category with
    // the same id is that category.
    if (const auto * identified = dynamic_cast<const util::identified_error_category *>(&code.category())) {
        // The library's enumerations are one byte wide: only the low byte counts.
        const auto value = static_cast<std::uint8_t>(code.value());
        switch (identified->id()) {
        case network_id:
            return from_network(value, origin);
        case chord_id:
            return from_chord(value, origin);
        case kernel_id:
            return from_kernel(value, origin);
        case persistence_id:
            return from_persistence(value, origin);
        case protocol_id:
            return from_protocol(value, origin);
        case serialization_id:
            return yvo_e_invalid_reply;
        case client_id:
            return from_client(value, origin);
        case crypto_id:
            if (const auto mapped = from_crypto(value, origin)) return *mapped;
            break;
        case query_id:
            return from_query(value, origin);
        default:
            break;
        }
    }
    return from_outside(code, origin);
}

} // namespace yvo::client
