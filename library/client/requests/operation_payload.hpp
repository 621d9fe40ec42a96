#pragma once

#include "client/requests/batch_token.hpp"
#include "records/entries/alias.hpp"
#include "serialization/protocol/opaque_payload.hpp"
#include "time/timespec.hpp"

#include <yvo/operation.h>

#include <boost/system/error_code.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace yvo::client {

// How the reply to each kind of operation is read (see batch_results.hpp).
enum class reply_class : std::uint8_t
{
    status = 0,
    tag_status = 1,
    content = 2,
    integer = 3,
    trimmed = 4,
    removal = 5,
    metadata = 6,
    update = 7,
    any_value = 8,
    floating = 9,
    timestamp = 10,
};

inline constexpr std::uint32_t operation_kind_count = 38;

// By kind: the reply class, and whether the name may begin with "..".
extern const std::array<reply_class, operation_kind_count> operation_expects;
extern const std::array<bool, operation_kind_count> operation_allows_reserved_alias;

constexpr bool known_operation_kind(std::uint32_t type) noexcept
{
    return type < operation_kind_count;
}

// The entry an operation addresses: its alias, the tag link of a tag kind,
// the tag of a root insertion, or the tag-leaf suffix of a link removal.
alias<> get_alias(const yvo_operation_t & op);

// An expiry in milliseconds since the epoch as the wire takes it: 0 none, -1
// the "keep" marker {0, -1 ns}, others split with truncation toward zero.
yvo::timespec absolute_time64_to_timestamp(std::int64_t milliseconds) noexcept;

namespace detail {

// Serializes the message of one operation, keeping the payload's owner in the
// token's buffer list. A refusal leaves an empty payload and writes the
// generic invalid-argument error (or the client reserved-name error of a tag)
// through `error`.
struct payload_maker
{
    slice alias;
    batch_token::buffer_list * buffers;
    boost::system::error_code * error;

    protocol::opaque_payload operator()(const yvo_operation_t & op) const;

    bool valid_tag(const tag_update_attach_t & tag) const;
};

} // namespace detail

// The payload of one operation named `alias`; a refusal also writes the
// operation's error.
boost::system::error_code make_opaque_payload(yvo_operation_t & op, batch_token & token,
                                              const alias<> & alias, protocol::opaque_payload & payload);

} // namespace yvo::client
