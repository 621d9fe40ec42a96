#include "query/executors/nuke.hpp"

#include "client/requests/transaction_token.hpp"
#include "client/tables/table_checks.hpp"
#include "client/tables/ts_alter.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "records/entries/name_checks.hpp"
#include "time/time_text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::query {

namespace {

// Refuses what cannot name an entry; `what` names the kind in the message.
// The name is what precedes the first zero byte.
void check_nuke_entry_name(std::string_view name, std::string_view what)
{
    check_new_entry_name(name.substr(0, name.find('\0')), what);
}

// The table's first bucket start; none when the listing fails or finds none.
std::optional<std::int64_t> first_bucket_start(client::node_client_base & client, const yvo::alias<> & table)
{
    client::transaction_token token;
    if (client::is_failure(token.initialize(client, table.id, client::ring_mapping::cached,
                                            client::uuid_generation::generate)))
        return std::nullopt;
    client::shard_set starts;
    if (client::is_failure(client::ts_get_shards(client, token, table, starts)) || starts.empty())
        return std::nullopt;
    return *starts.begin();
}

// The offset is the bucket's start in milliseconds, which a user may take
// for a count of shards: the refusal says what it is, and where the table's
// buckets begin.
[[noreturn]] void refuse_missing_bucket(client::node_client_base & client, std::string_view name,
                                        const yvo::alias<> & table, std::int64_t offset)
{
    std::uint64_t shard_size = 0;
    if (client::is_failure(client::ts_get_shard_size(client, table, shard_size)))
        throw api_exception(yvo_e_alias_not_found, log::level::error, "Could not find table '{}'.", name);
    std::string first = "it holds no bucket now";
    if (const auto start = first_bucket_start(client, table)) {
        first = fmt::format("its first bucket starts at {}", *start);
        if (*start % 1000 == 0)
            first += fmt::format(" ({})", util::to_iso_extended_string_utc(*start / 1000));
    }
    throw api_exception(
        yvo_e_alias_not_found, log::level::error,
        "Table '{}' has no bucket that starts at offset {}: the offset is a bucket's start in "
        "milliseconds since the epoch, a multiple of the table's shard size ({} ms), and {}.",
        name, offset, shard_size, first);
}

} // namespace

yvo_error_t execute_nuke::execute() const
{
    if (!request.bucket.empty()) {
        // The bucket's own name goes as given; only a name no entry can
        // have is refused.
        if (request.bucket.size() > max_entry_name_length)
            refuse_too_long_name("bucket", max_entry_name_length, request.bucket.size());
        return client::ts_bucket_nuke(client, {}, make_alias(request.bucket));
    }
    check_nuke_entry_name(request.table, "table");
    // The checks above stop at the first zero byte: the name is what
    // precedes it.
    const std::string_view name{request.table.c_str()};
    const yvo::alias<> table = make_alias(std::string{name});
    if (const yvo_error_t code = client::require_timeseries_table(client, table); client::is_failure(code))
        return code;
    const yvo::alias<> bucket = compute_ts_bucket_alias(slice{name}, request.offset, slice{});
    const yvo_error_t code = client::ts_bucket_nuke(client, {name.data(), name.size() + 1}, bucket);
    if (code == yvo_e_alias_not_found) refuse_missing_bucket(client, name, table, request.offset);
    return code;
}

} // namespace yvo::query
