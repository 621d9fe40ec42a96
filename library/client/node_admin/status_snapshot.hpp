#pragma once

#include "client/node_admin/endpoint_json.hpp"
#include "client/node_admin/json_text_forms.hpp"
#include "records/entries/id.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <set>
#include <string>

// The statistics snapshot a node returns for a status request, member by member
// in the order of its wire form and of its JSON document. The client passes
// every counter through as the node sent it.
namespace yvo::statistics {

// An instant as it travels: an offset in nanoseconds before or after
// 2008-01-01T00:00:00Z. Whole wire range (about years 1423 to 2592) is kept
// exactly: nothing is folded into a 64-bit nanosecond count.
struct wire_instant
{
    bool before_reference = false;
    std::uint64_t offset = 0;

    // Seconds since the Unix epoch, rounded down to the second.
    std::int64_t unix_seconds() const noexcept;

    static wire_instant from_unix_seconds(std::int64_t seconds) noexcept;
    static wire_instant from_unix_nanoseconds(std::int64_t nanoseconds) noexcept;

    friend bool operator==(const wire_instant &, const wire_instant &) = default;
};

// The reference instant of the time-point codecs, in seconds since the Unix epoch.
std::int64_t reference_unix_seconds() noexcept;

struct memory_info
{
    std::uint64_t used = 0;
    std::uint64_t total = 0;
};

struct memory_status
{
    memory_info vm;
    memory_info physmem;
};

struct cpu_times
{
    std::int64_t idle = 0;
    std::int64_t system = 0;
    std::int64_t user = 0;
};

struct disk_usage
{
    std::uint64_t free = 0;
    std::uint64_t total = 0;
};

struct partitions_status
{
    std::uint16_t count = 0;
    std::uint64_t max_sessions = 0;
    std::uint64_t available_sessions = 0;
};

struct network_status
{
    boost::asio::ip::tcp::endpoint listening_endpoint;
    std::set<std::string> logged_users;
    partitions_status partitions;
};

struct syntetic_statement
{
    std::uint64_t count = 0;
    std::uint64_t size = 0;
};

struct tables_statement
{
    syntetic_statement resident;
    syntetic_statement persisted;
};

struct statement
{
    std::uint64_t count = 0;
    std::uint64_t successes = 0;
    std::uint64_t failures = 0;
    std::uint64_t pageins = 0;
    std::uint64_t evictions = 0;
    std::uint64_t in_bytes = 0;
    std::uint64_t out_bytes = 0;
    std::uint64_t slow_count = 0;
};

struct statistics_snapshot
{
    memory_status memory;
    statistics::cpu_times cpu_times;
    statistics::disk_usage disk_usage;
    network_status network;
    yvo::id node_id;
    std::string operating_system;
    std::uint16_t hardware_concurrency = 0;
    wire_instant timestamp;
    wire_instant startup;
    std::string engine_version;
    // Carried like the other instants; only whole seconds are meaningful.
    wire_instant engine_build_date;
    tables_statement entries;
    statement overall;
    std::set<std::string> users;
};

BOOST_DESCRIBE_STRUCT(memory_info, (), (used, total))
BOOST_DESCRIBE_STRUCT(memory_status, (), (vm, physmem))
BOOST_DESCRIBE_STRUCT(cpu_times, (), (idle, system, user))
BOOST_DESCRIBE_STRUCT(disk_usage, (), (free, total))
BOOST_DESCRIBE_STRUCT(partitions_status, (), (count, max_sessions, available_sessions))
BOOST_DESCRIBE_STRUCT(network_status, (), (listening_endpoint, logged_users, partitions))
BOOST_DESCRIBE_STRUCT(syntetic_statement, (), (count, size))
BOOST_DESCRIBE_STRUCT(tables_statement, (), (resident, persisted))
BOOST_DESCRIBE_STRUCT(statement, (),
                      (count, successes, failures, pageins, evictions, in_bytes, out_bytes, slow_count))
BOOST_DESCRIBE_STRUCT(statistics_snapshot, (),
                      (memory, cpu_times, disk_usage, network, node_id, operating_system,
                       hardware_concurrency, timestamp, startup, engine_version, engine_build_date, entries,
                       overall, users))

} // namespace yvo::statistics

namespace yvo::json::detail {

// Instants are written as their UTC second, "2024-01-31T12:34:56Z".
template <> struct converter<yvo::statistics::wire_instant>
{
    static void to_json_tree(boost::json::value & out, const yvo::statistics::wire_instant & source);
};

} // namespace yvo::json::detail
