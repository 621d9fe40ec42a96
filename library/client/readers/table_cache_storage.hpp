#pragma once

#include "client/readers/schema_strings.hpp"
#include "records/entries/id.hpp"
#include "records/tables/column_info.hpp"
#include "records/tables/ts_root.hpp"
#include "util/string_hasher.hpp"

#include <tbb/scalable_allocator.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace yvo::client {

// The handle's cache of table schemas, keyed by the table's id. Entries are
// built once, never changed, and handed out as shared references, so a
// holder may read one from any thread while others replace or drop it. An
// entry is valid until its expiry (checked on lookup; nothing sweeps).
class table_cache_storage
{
  public:
    using clock = std::chrono::system_clock;
    // The wall clock, replaceable to observe expiry without waiting.
    using clock_function = clock::time_point (*)() noexcept;

    static constexpr std::int64_t default_ttl_seconds = 60;

    using column_map =
        std::unordered_map<std::string, kernel::column_info, tools::string_hasher, tools::string_equal_to,
                           tbb::scalable_allocator<std::pair<const std::string, kernel::column_info>>>;

    // One cached schema with its columns by name. Every byte range of
    // `schema` points at storage of the entry itself, never at the reply that
    // carried the schema: copies of `schema` stay readable while the entry
    // lives.
    class table_info
    {
      public:
        // Two columns of one name share one map entry: the type and number of
        // the later, the symbol table of the last that has one.
        table_info(kernel::ts_root && decoded, std::chrono::seconds ttl,
                   clock::time_point now = clock::now());

        table_info(const table_info &) = delete;
        table_info & operator=(const table_info &) = delete;

        kernel::ts_root schema;
        column_map columns;
        // Output columns of the aggregated-table definition; empty without one.
        column_map aggregated_columns;
        // The entry counts as expired from this point on.
        clock::time_point expiry;

      private:
        schema_strings strings_;

        void index_columns(column_map & map, kernel::column_mapping & column);
    };

    using entry = std::shared_ptr<const table_info>;

    explicit table_cache_storage(clock_function now = &system_now);
    ~table_cache_storage();

    table_cache_storage(const table_cache_storage &) = delete;
    table_cache_storage & operator=(const table_cache_storage &) = delete;

    // Builds an entry with the current time to live and stores it under the
    // id (replacing the id's entry), unless the time to live is 0; returns it
    // either way.
    entry add_table(const yvo::id & table, kernel::ts_root && schema);
    // The id's entry, or none. With `check_expiry`, an expired entry is
    // removed and not returned.
    entry get_table(const yvo::id & table, bool check_expiry);
    void remove_table(const yvo::id & table);
    void remove_all_tables();

    // Whole seconds for entries built from now on; 0 disables the cache and
    // empties it. Entries already stored keep their expiry.
    void set_ttl(std::int64_t seconds);
    std::int64_t ttl() const noexcept { return ttl_.load(std::memory_order_relaxed); }

    static clock::time_point system_now() noexcept { return clock::now(); }

  private:
    struct table_map;

    std::shared_ptr<table_map> tables() const { return tables_.load(); }

    std::atomic<std::shared_ptr<table_map>> tables_;
    std::atomic<std::int64_t> ttl_{default_ttl_seconds};
    clock_function now_;
};

} // namespace yvo::client
