#include "client/readers/table_cache_storage.hpp"

#include <tbb/concurrent_hash_map.h>

#include <limits>
#include <string_view>

namespace yvo::client {
namespace {

// Ids are already uniform digests: mixing the four words suffices.
struct id_hash_compare
{
    static std::size_t hash(const yvo::id & id) noexcept
    {
        return static_cast<std::size_t>(id.w0 ^ (id.w1 + 0x9E3779B9u) ^ (id.w2 + 0x13C6EF372u) ^
                                        (id.w3 + 0x1DAA66D2Bu));
    }
    static bool equal(const yvo::id & left, const yvo::id & right) noexcept { return left == right; }
};

std::string_view stored_bytes_text(boost::asio::const_buffer bytes) noexcept
{
    return {static_cast<const char *>(bytes.data()), bytes.size()};
}

// `now` + `ttl`, held at the clock's ends instead of overflowing.
table_cache_storage::clock::time_point expiry_after(table_cache_storage::clock::time_point now,
                                                    std::chrono::seconds ttl) noexcept
{
    using rep = table_cache_storage::clock::rep;
    using period = table_cache_storage::clock::period;
    const __int128 ticks =
        __int128{now.time_since_epoch().count()} + __int128{ttl.count()} * period::den / period::num;
    const __int128 highest = std::numeric_limits<rep>::max();
    const __int128 lowest = std::numeric_limits<rep>::min();
    const auto clamped = static_cast<rep>(ticks > highest ? highest : ticks < lowest ? lowest : ticks);
    return table_cache_storage::clock::time_point{table_cache_storage::clock::duration{clamped}};
}

} // namespace

struct table_cache_storage::table_map : tbb::concurrent_hash_map<yvo::id, entry, id_hash_compare>
{
};

table_cache_storage::table_info::table_info(kernel::ts_root && decoded, std::chrono::seconds ttl,
                                            clock::time_point now)
    : schema{std::move(decoded)}, expiry{expiry_after(now, ttl)}
{
    columns.reserve(schema.columns.size());
    for (auto & column : schema.columns)
        index_columns(columns, column);
    if (!schema.aggregated) return;
    auto & definition = *schema.aggregated;
    aggregated_columns.reserve(definition.columns.size());
    for (auto & output : definition.columns)
        index_columns(aggregated_columns, output.column);
    for (auto & partition : definition.partition_columns) {
        partition.name = strings_.keep(partition.name);
        partition.symtable = strings_.keep(partition.symtable);
    }
}

void table_cache_storage::table_info::index_columns(column_map & map, kernel::column_mapping & column)
{
    auto & [name, info] = *map.try_emplace(std::string{stored_bytes_text(column.name)}).first;
    info.type = column.type;
    info.index = column.index;
    if (column.symtable.size() != 0) info.symtable.emplace(stored_bytes_text(column.symtable));
    column.name = boost::asio::const_buffer{name.data(), name.size()};
    // Each column keeps a symbol-table name of its own: a later column of the
    // same name may replace the map's, which must not change this one.
    column.symtable = strings_.keep(column.symtable);
}

table_cache_storage::table_cache_storage(clock_function now)
    : tables_{std::make_shared<table_map>()}, now_{now}
{
}

table_cache_storage::~table_cache_storage() = default;

table_cache_storage::entry table_cache_storage::add_table(const yvo::id & table, kernel::ts_root && schema)
{
    const std::int64_t seconds = ttl();
    auto built = std::make_shared<const table_info>(std::move(schema), std::chrono::seconds{seconds}, now_());
    if (seconds == 0) return built;
    const auto map = tables();
    table_map::accessor slot;
    map->insert(slot, table);
    slot->second = built;
    return built;
}

table_cache_storage::entry table_cache_storage::get_table(const yvo::id & table, bool check_expiry)
{
    entry found;
    {
        const auto map = tables();
        table_map::const_accessor slot;
        if (!map->find(slot, table)) return {};
        found = slot->second;
    }
    if (!check_expiry || now_() < found->expiry) return found;
    remove_table(table);
    return {};
}

void table_cache_storage::remove_table(const yvo::id & table)
{
    tables()->erase(table);
}

void table_cache_storage::remove_all_tables()
{
    // The old map dies with its last user, here or in a thread still on it.
    auto emptied = std::make_shared<table_map>();
    emptied = tables_.exchange(std::move(emptied));
}

void table_cache_storage::set_ttl(std::int64_t seconds)
{
    ttl_.store(seconds, std::memory_order_relaxed);
    if (seconds == 0) remove_all_tables();
}

} // namespace yvo::client
