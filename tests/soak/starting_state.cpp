#include "soak/starting_state.hpp"

#include "soak/entry_values.hpp"
#include "soak/expiry_operations.hpp"

#include <fmt/format.h>

namespace yvo::soak {

namespace {

std::string failure(const std::string & what, const answer & made)
{
    return made.code == yvo_e_ok ? std::string{}
                                 : fmt::format("cannot {}: 0x{:08X} {}", what, made.code, made.message);
}

} // namespace

std::string make_starting_state(soak_context & context)
{
    const yvo_handle_t handle = context.handle;
    for (const char * name : {"t0", "t1", "t2"}) {
        const auto made = timed_query(
            handle,
            fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64, u INT64) SHARD_SIZE = 10s", name));
        if (auto failed = failure(fmt::format("create table {}", name), made); !failed.empty()) return failed;
        context.model.create_table(name, outcome::applied);
    }
    // The entries start present, so that an add or an update has something
    // to change.
    for (const auto & name : integer_entries) {
        const auto made =
            timed_call(handle, [&] { return yvo_int_put(handle, name.c_str(), 0, yvo_never_expires); });
        if (auto failed = failure("put integer " + name, made); !failed.empty()) return failed;
        context.entries.put(name, "0", outcome::applied);
    }
    for (const auto & name : blob_entries) {
        const auto made = timed_call(
            handle, [&] { return yvo_blob_put(handle, name.c_str(), "c0", 2, yvo_never_expires); });
        if (auto failed = failure("put blob " + name, made); !failed.empty()) return failed;
        context.entries.put(name, "c0", outcome::applied);
    }
    for (const auto & name : ttl_tables) {
        const auto made = timed_query(
            handle, fmt::format("CREATE TABLE {} ($timestamp TIMESTAMP, v INT64) SHARD_SIZE = 10s", name));
        if (auto failed = failure("create table " + name, made); !failed.empty()) return failed;
    }
    if (auto failed = failure("make the entries of expiries", make_expiry_entries(handle, context.entries));
        !failed.empty())
        return failed;
    return failure("make table " + lookup_table, make_lookup_table(handle));
}

} // namespace yvo::soak
