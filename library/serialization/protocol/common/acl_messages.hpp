#pragma once

// The requests about an entry's access-control list. Each names the entry by
// its alias bytes (terminating zero included, owned by the sender). A change
// names the user by name (no zero) and carries, in this order, a value the
// node interprets, the privileges to remove, then those to add.

#include "records/entries/acl.hpp"
#include "serialization/auth/acl_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>

namespace yvo::protocol::common {

// The list itself; its kind keeps it out of a transaction's commit set.
using get_acl = name_message<message_id<17, payload_kind("common::get_acl")>>;

template <typename Id> struct acl_change_message : Id
{
    boost::asio::const_buffer name;
    boost::asio::const_buffer user_name;
    std::uint64_t pass_through = 0;
    std::uint64_t to_remove = 0;
    std::uint64_t to_add = 0;
};

// A change of the user's specific privileges on the entry.
using set_acl = acl_change_message<message_id<16, payload_kind("common::set_acl")>>;
// A change of the user's parent privileges on a tagged entry.
using set_inherited_acl = acl_change_message<message_id<100, payload_kind("common::set_inherited_acl")>>;

// The privileges a tagged entry loses (the union of the lists of the tags
// taken off) and those it gains (of the tags put on). The lists are copies:
// the message owns them.
struct copy_inherited_acls
{
    static constexpr std::uint16_t number = 101;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("common::copy_inherited_acls");

    boost::asio::const_buffer name;
    auth::acl_withdrawal to_withdraw;
    auth::acl to_hand_down;

    // Header, length and both counts, then the most each entry can take.
    std::size_t scratch_bound() const noexcept
    {
        return serialization::codec<auth::acl>::max_entry_wire_size *
                   (to_withdraw.size() + to_hand_down.size()) +
               33;
    }
};

} // namespace yvo::protocol::common

BOOST_FUSION_ADAPT_TPL_STRUCT((Id), (yvo::protocol::common::acl_change_message)(Id), name, user_name,
                              pass_through, to_remove, to_add)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::common::copy_inherited_acls, name, to_withdraw, to_hand_down)
