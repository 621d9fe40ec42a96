#include "client/readers/listed_shards_kept.hpp"

#include "client/readers/read_definition_check.hpp"
#include "client/tables/ts_shards.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"
#include "time/row_time.hpp"

#include <limits>

namespace yvo::client {

std::optional<std::int64_t> whole_shard_start(const time::interval & piece, std::int64_t shard_size)
{
    if (shard_size <= 0 || shard_size == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    const std::int64_t start = time::shard_start(piece.begin, shard_size);
    if (!(piece.begin == time::from_ms(start)) || !(piece.end == time::from_ms(start + shard_size)))
        return std::nullopt;
    return start;
}

void expect_listed_shards_kept(node_client_base & handle, const transaction_token & token,
                               const std::string & table, std::span<const std::int64_t> without_rows)
{
    if (without_rows.empty()) return;
    shard_set now;
    if (const yvo_error_t code = ts_get_shards(handle, token, make_alias(table), now); is_failure(code))
        throw api_exception(code, log::level::error,
                            "Reading table '{}': shards it listed came back without rows, and listing them "
                            "again failed ({}): the table may have been dropped while it was read.",
                            table, error_string(code));
    for (const auto start : without_rows)
        if (!now.contains(start))
            throw definition_changed(table, "the rows of shards it listed were erased: the table may have "
                                            "been dropped or its rows deleted");
}

} // namespace yvo::client
