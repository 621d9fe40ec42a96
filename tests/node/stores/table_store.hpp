#pragma once

// The time-series tables the cluster stores, by name, with the schema record
// nodes send for each. One store for the whole cluster: any node answers for
// any table. Safe to use from the node thread and the test at once.

#include "records/entries/acl.hpp"
#include "records/tables/ts_root.hpp"
#include "serialization/uuid.hpp"
#include "time/duration.hpp"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::test_node {

// A schema record as nodes write it: format version 3 behind its header.
std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema);
// The same in format `version` (0 to 3), with or without the versioned-record
// header (a record of format 0 has none as nodes write it; one written with
// a header, or one of a later format without, tests the reader's fallback).
std::vector<std::uint8_t> encode_schema(const kernel::ts_root & schema, std::uint16_t version, bool header);

class table_store
{
  public:
    void put(const std::string & name, const kernel::ts_root & schema);
    // Any content, sent as it is: empty or damaged schema records.
    void put_record(const std::string & name, std::vector<std::uint8_t> record);
    void remove(const std::string & name);
    // What a purge of node `node` erases: every table (the tables are one
    // store, so any node's purge reaches them all) with its bucket entries
    // and lists, and what the node kept of each.
    void purge(std::size_t node);
    // Every table with a schema record, in name order.
    std::vector<std::string> names() const;

    // The schema record of a table; null for an unknown table. The bytes stay
    // valid while the pointer lives, also once a change replaces the record.
    using schema_bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    schema_bytes schema_record(const std::string & name) const;
    // The stamp of the last write of a table's schema record, as its entry's
    // description gives it: every write takes a new one. Zero for an unknown
    // table.
    yvo::uuid record_written_at(const std::string & name) const;

    // A table as the create and alter requests define it; names owned.
    struct column
    {
        std::string name;
        std::uint8_t type = 0;
        std::string symtable;
    };
    struct definition
    {
        std::int64_t shard_size = 0;
        std::int64_t ttl = 0;
        std::uint64_t flags = 1;
        std::vector<column> columns;
        // The aggregated-table definition as it was sent; empty for none.
        std::vector<std::uint8_t> aggregated;
    };

    // False when the table exists already. Columns get indexes 0, 1, ...
    // in order. Made within a transaction (`transaction`: its
    // transaction_key), the table is the transaction's until it ends, as a
    // cluster holds a definition change until its commit: see
    // end_creation.
    bool create(const std::string & name, definition table, std::string transaction = {});
    // Nothing for an unknown table; `change` edits the definition, whose
    // record is then written again. Made within `transaction` (its
    // transaction_key; empty: outside every transaction), the change stands
    // at once, but a rollback of that transaction reaching the table takes
    // it back (end_definition_changes), as a cluster holds a definition
    // change until its commit.
    std::optional<definition> find(const std::string & name) const;
    bool alter(const std::string & name, const std::function<void(definition &)> & change,
               const std::string & transaction = {});
    // Column renamings (old name, new name) that `transaction` made on the
    // table, as it made them: a rollback renames the values back.
    void note_renamings(const std::string & name, const std::string & transaction,
                        std::vector<std::pair<std::string, std::string>> renamings);

    // A table's access-control list (tables are entries of the cluster,
    // though not of a node's entry store): `change` reads or edits it, empty
    // for a table nobody was granted anything on. False, `change` not run,
    // for an unknown table. Removing the table removes its list.
    bool with_acl(const std::string & name, const std::function<void(auth::acl &)> & change);
    // The lists of every table.
    std::vector<auth::acl> acls() const;
    // The lists of the tables one of whose columns names the symbol table
    // `symtable`, each table once; none when no table does.
    std::vector<auth::acl> symbol_table_owners(std::string_view symtable) const;

    // Bucket entries (an aggregated table's bucket, or one a test adds);
    // one made within a transaction is its until it ends, as a table is.
    bool add_bucket(const std::string & name, std::string transaction = {});
    bool remove_bucket(const std::string & name);
    bool has_bucket(const std::string & name) const;
    // A removal by affix (`suffix` false: a prefix) reaches these entries
    // too, as any other.
    void remove_buckets_with_affix(std::string_view affix, bool suffix);

    // The end of `transaction` reaching the table or bucket `name` that it
    // made: a commit keeps it, a rollback removes it (the table with its
    // list). True when a rollback removed a table, whose rows the caller
    // removes on every node. Nothing for a name the transaction did not
    // make, or one removed (and maybe made again) since.
    bool end_creation(const std::string & name, const std::string & transaction, bool committed);
    // The precommit of `transaction` reached the table or bucket `name` that
    // it made: the creation is promised, and stands for every reader.
    void promise_creation(const std::string & name, const std::string & transaction);
    // The node that keeps the tables and buckets `kept` picks stopped: what
    // transactions under way made there is no longer being made, and stands
    // for every reader until a rollback takes it back.
    void promise_creations(const std::function<bool(const std::string & name)> & kept);
    // Whether the table or bucket `name` is made within a transaction that
    // neither ended nor precommitted, other than `reader` (a
    // transaction_key): a request of another transaction does not see it, as
    // a cluster shows a transaction nothing another has not committed; one
    // sent outside every transaction (`reader` empty) reads the latest state,
    // as the hand-downs of the making statement's own tags do.
    bool hidden_from(std::string_view name, const std::string & reader) const;
    // Whether any table or bucket is made within a transaction not ended
    // yet: where none is, `hidden_from` is false for every name and reader,
    // and a request need not name its transaction nor decode its table.
    bool hides_any() const;
    // A change of the transaction `writer` reached the table `name`: made
    // within another transaction not ended yet, it is no longer that
    // transaction's to take back, nor are the buckets that transaction made
    // for it (node/answers/later_writes.hpp). The writer's key is formed
    // only for a table some transaction made: every push comes here.
    void keep_from_earlier_rollbacks(const std::string & name, const yvo::uuid & writer);

    // A time to live set within `transaction`, as `alter` makes a change:
    // a rollback sets the one before again. False for an unknown table.
    bool set_ttl(const std::string & name, std::int64_t ttl, const std::string & transaction);

    // The ends of the transactions that changed a table's definition (its
    // time to live, its columns), so that a test tells whether a change was
    // committed or rolled back.
    // `note_definition_change` files a change of `writer` (a
    // transaction_key; empty outside every transaction), which keeps the
    // definition changes of every other transaction from its rollback;
    // `end_definition_changes` files the end of `transaction` reaching the
    // table, for the changes it made there: a rollback sets the definition
    // before its first change again, unless another writer changed the
    // definition since (note_definition_change), and returns what the
    // caller does to the rows' values on every node (renamed back in that
    // order; the values of the columns the transaction added erased).
    struct definition_change_end
    {
        std::string transaction;
        bool committed = false;
    };
    struct taken_back_columns
    {
        std::vector<std::pair<std::string, std::string>> renamings;
        std::vector<std::string> erased;
    };
    void note_definition_change(const std::string & name, const std::string & writer);
    taken_back_columns end_definition_changes(const std::string & name, const std::string & transaction,
                                              bool committed);
    // In the order the ends came; a transaction not ended yet is not listed.
    std::vector<definition_change_end> definition_change_ends(const std::string & name) const;

    // Per node and table: shard starts with data, and what expire and
    // corrupt requests asked.
    void add_shards(std::size_t node, const std::string & table, std::vector<std::int64_t> starts);
    std::vector<std::int64_t> shards(std::size_t node, const std::string & table) const;
    void record_expiry(std::size_t node, const std::string & table, std::uint64_t size);
    std::optional<std::uint64_t> expiry(std::size_t node, const std::string & table) const;
    void record_corruption(std::size_t node, const std::string & table, std::uint8_t mode);
    std::optional<std::uint8_t> corruption(std::size_t node, const std::string & table) const;

    // What a node answers to range reads of a table (a payload-set variant
    // as bytes); nothing set: an empty set of the announced kind.
    void set_range_reply(std::size_t node, const std::string & table, std::string bytes);
    std::optional<std::string> range_reply(std::size_t node, const std::string & table) const;

    // The range requests a node received, in arrival order: what the
    // carrier said of each and the bytes of the message it carried.
    struct range_request
    {
        // The id it came with, and its place in its list.
        std::uint64_t request_id = 0;
        std::size_t place = 0;
        std::uint16_t carrier_type = 0;
        bool stamped = false;
        std::string payload;
    };
    void record_range_request(std::size_t node, range_request request);
    std::vector<range_request> range_requests(std::size_t node) const;

    // The timestamps a node holds for a table, sent as they are given.
    void set_timestamps(std::size_t node, const std::string & table,
                        std::vector<std::pair<std::int64_t, std::int64_t>> times);
    std::vector<std::pair<std::int64_t, std::int64_t>> timestamps(std::size_t node,
                                                                  const std::string & table) const;

    // The aggregation requests a node received, decoded, in arrival order.
    struct aggregation_request
    {
        // The id it came with, and its place in its list.
        std::uint64_t request_id = 0;
        std::size_t place = 0;
        std::string table;
        std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>>>
            intervals;
        // Per function: the aggregation number and the column as printed.
        std::vector<std::pair<std::uint8_t, std::string>> functions;
        std::int64_t query_time = 0;
        std::uint64_t limit = 0;
        time::duration bucket{};
        std::vector<std::uint64_t> key_columns;
        // The bytes of the message it carried.
        std::string payload;
    };
    void record_aggregation_request(std::size_t node, aggregation_request request);
    std::vector<aggregation_request> aggregation_requests(std::size_t node) const;

  private:
    void write_record(const std::string & name, const definition & table);

    mutable std::mutex lock_;
    std::map<std::string, definition, std::less<>> definitions_;
    std::set<std::string, std::less<>> buckets_;
    // The tables and buckets made within a transaction not ended yet, by
    // name: the transaction's key, and whether its precommit reached them.
    struct made_within
    {
        std::string transaction;
        bool promised = false;
    };
    std::map<std::string, made_within, std::less<>> uncommitted_;
    std::map<std::string, auth::acl, std::less<>> acls_;
    // The transactions that changed a table's definition and have not
    // ended there, by table; and the ends that came, by table.
    std::map<std::string, std::set<std::string>, std::less<>> definition_changes_;
    std::map<std::string, std::vector<definition_change_end>, std::less<>> definition_ends_;
    // By table, the transaction whose definition change it holds and has
    // not ended, with the definition a rollback sets again and the
    // renamings it made.
    struct held_definition
    {
        std::string transaction;
        definition before;
        std::vector<std::pair<std::string, std::string>> renamings;
    };
    std::map<std::string, held_definition, std::less<>> held_definitions_;
    // Files `current` as the one before `transaction`'s first change.
    void hold_definition(const std::string & name, const definition & current,
                         const std::string & transaction);

    std::map<std::pair<std::size_t, std::string>, std::vector<std::int64_t>> shards_;
    std::map<std::pair<std::size_t, std::string>, std::uint64_t> expiries_;
    std::map<std::pair<std::size_t, std::string>, std::uint8_t> corruptions_;
    std::map<std::pair<std::size_t, std::string>, std::string> range_replies_;
    std::map<std::size_t, std::vector<range_request>> range_requests_;
    std::map<std::pair<std::size_t, std::string>, std::vector<std::pair<std::int64_t, std::int64_t>>>
        timestamps_;
    std::map<std::size_t, std::vector<aggregation_request>> aggregation_requests_;
    // Each table's latest schema record: a table changed all day keeps one.
    std::map<std::string, schema_bytes, std::less<>> tables_;
    std::map<std::string, yvo::uuid, std::less<>> written_at_;
    std::uint32_t writes_ = 0;
    // Under the lock: the record's bytes and a fresh stamp.
    void store_record(const std::string & name, std::vector<std::uint8_t> record);
};

} // namespace yvo::test_node
