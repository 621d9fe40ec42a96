#pragma once

// The control messages of cluster administration. Every node answers each
// with a carrier reply whose result is bare, but for the three progress
// questions, whose result's value is the node's progress figure. The trim of
// one entry is common::trim_entry (entry_messages.hpp).

#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/optional_codec.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/payload_kind.hpp"
#include "serialization/protocol/serialize_as_payload.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <boost/fusion/include/adapt_struct.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yvo::protocol::control {

// The messages without members share one shape.
#define YVO_BARE_CONTROL_MESSAGE(name, message_number, format_byte)                                          \
    struct name                                                                                              \
    {                                                                                                        \
        static constexpr std::uint16_t number = message_number;                                              \
        static constexpr std::uint8_t format = format_byte;                                                  \
        static constexpr std::uint64_t kind = payload_kind("control::" #name);                               \
    };

YVO_BARE_CONTROL_MESSAGE(purge_all, 20, 0)
YVO_BARE_CONTROL_MESSAGE(purge_cache, 24, 0)
YVO_BARE_CONTROL_MESSAGE(compact_progress, 40, 1)
YVO_BARE_CONTROL_MESSAGE(compact_abort, 41, 0)
YVO_BARE_CONTROL_MESSAGE(sync_with_master, 42, 0)
YVO_BARE_CONTROL_MESSAGE(sync_with_master_progress, 43, 1)
YVO_BARE_CONTROL_MESSAGE(background_trim_progress, 44, 1)
YVO_BARE_CONTROL_MESSAGE(background_trim_abort, 45, 0)

#undef YVO_BARE_CONTROL_MESSAGE

// Starts the background trim of every entry, pausing `pause` milliseconds
// as the node sees fit.
struct trim_all
{
    static constexpr std::uint16_t number = 22;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("control::trim_all");

    std::uint64_t pause = 0;
};

// Stops (true) or restarts (false) migration and replication.
struct range_updater
{
    static constexpr std::uint16_t number = 25;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::range_updater");

    bool stop = false;
};

// 0 automatic compaction on, 1 off, 2 tidy the node's memory.
struct persistence_option
{
    static constexpr std::uint16_t number = 27;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::persistence_option");

    static constexpr std::uint8_t auto_compaction_on = 0;
    static constexpr std::uint8_t auto_compaction_off = 1;
    static constexpr std::uint8_t tidy_memory = 2;

    std::uint8_t option = 0;
};

// 0 full, 1 piecewise, 2 one column family, 3 the entries under a prefix.
struct compact
{
    static constexpr std::uint16_t number = 28;
    static constexpr std::uint8_t format = 1;
    static constexpr std::uint64_t kind = payload_kind("control::compact");

    std::uint8_t options = 0;
    std::string column_family;
    std::string key_prefix;
};

// 1 reload the node's user configuration, 2 install `content`.
struct user_config
{
    static constexpr std::uint16_t number = 29;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::user_config");

    static constexpr std::uint8_t reload = 1;
    static constexpr std::uint8_t upload = 2;

    std::uint8_t action = reload;
    std::string content;
};

// Creates (1), removes (2) or changes the privileges of (3 add, 4 remove,
// 5 set) the named users.
struct user_management
{
    static constexpr std::uint16_t number = 47;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::user_management");

    static constexpr std::uint32_t no_uid = 0xFFFFFFFFu;

    std::uint8_t action = 0;
    // Ascending byte order, no duplicates.
    std::vector<std::string> user_names;
    std::uint32_t uid = no_uid;
    std::optional<bool> disabled;
    std::optional<bool> superuser;
    std::uint64_t privileges = 0;
    // Base64 text; empty when the action carries none.
    std::string public_key;
};

// Option 0 is the cluster's asynchronous flush: value 1 on, 0 off.
struct set_system_option
{
    static constexpr std::uint16_t number = 49;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::set_system_option");

    static constexpr std::uint8_t async_flush = 0;

    std::uint8_t option = 0;
    std::uint64_t value = 0;
};

// A node's statistics snapshot.
struct status
{
    static constexpr std::uint16_t number = 21;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::status");
};

// Interrupts one of the node's partitions; both numbers are the node's to
// read.
struct interrupt_partition
{
    static constexpr std::uint16_t number = 26;
    static constexpr std::uint8_t format = 0;
    static constexpr std::uint64_t kind = payload_kind("control::interrupt_partition");

    std::int16_t partition = 0;
    std::uint64_t argument = 0;
};

} // namespace yvo::protocol::control

BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::trim_all, pause)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::range_updater, stop)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::persistence_option, option)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::compact, options, column_family, key_prefix)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::user_config, action, content)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::user_management, action, user_names, uid, disabled,
                          superuser, privileges, public_key)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::set_system_option, option, value)
BOOST_FUSION_ADAPT_STRUCT(yvo::protocol::control::interrupt_partition, partition, argument)
