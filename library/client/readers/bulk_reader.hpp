#pragma once

// The bulk reader: several tables of one schema, each over its own ranges,
// read in passes of per-shard requests and handed out in blocks of column
// arrays. A reader, its table readers and its blocks are used by one caller
// at a time; only the reply policy is touched by the network threads, under
// its own lock.

#include "client/handle/perf_tracker.hpp"
#include "client/readers/move_watch_beside_read.hpp"
#include "client/readers/object_validity.hpp"
#include "client/readers/owned_schema.hpp"
#include "client/requests/batch_token.hpp"
#include "client/requests/transaction_token.hpp"
#include "client/tables/ts_shards.hpp"
#include "records/entries/id.hpp"
#include "records/tables/column_type.hpp"
#include "records/tables/memory_arena.hpp"
#include "serialization/chord/carrier.hpp"
#include "serialization/protocol/ts/bulk_reader.hpp"
#include "time/interval.hpp"
#include "util/shared_buffer.hpp"

#include <yvo/reader.h>

#include <boost/container/flat_set.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct yvo_bulk_reader_internal
{
};

namespace yvo::client {

class node_client_base;

struct column_info
{
    // The plain name, without a terminating zero.
    std::string name;
    kernel::column_type type = kernel::column_type::double_;
    std::int64_t index = 0;
    std::optional<std::string> symtable;
};

inline constexpr std::int64_t table_column_index = -3;
inline constexpr std::int64_t timestamp_column_index = -1;

struct results_info
{
    std::map<std::string, boost::container::flat_set<std::int64_t>> symbol_codes;
    std::uint64_t value_bytes = 0;
    std::map<std::string, std::map<std::int64_t, std::string>> symbols;
    memory_arena arena;
};

struct table_approximate_stats
{
    boost::container::flat_set<std::int64_t> shards;
    // Which nodes reported each shard: a shard is read from each of them.
    shard_holders holders;
    // False when the listing failed: the ranges are then cut on every shard
    // boundary, when they span few enough shards (most_unlisted_shards).
    bool listed = false;
    // The listing's failure, which a read too wide to cut without it answers.
    yvo_error_t listing_error = yvo_e_ok;
};

// Without a listing of its shards, a read that spans more shards than this
// fails with the listing's code rather than be cut on every boundary: the
// whole span of times of a table of ten-second shards would be ten billion
// requests, and memory gives out long before they are made.
inline constexpr std::int64_t most_unlisted_shards = 65'536;

namespace detail {

// Moves `from` into `into`, both ordered by base time; on equal base times
// the buckets of `into` come first.
void merge_bucketed_result(protocol::ts::bulk_reader_result & into, protocol::ts::bulk_reader_result && from);

// Orders `buckets`, consecutive runs each ordered by base time (run k ends
// before index ends[k]), by base time; on equal base times a bucket of an
// earlier run comes first, and each run keeps its own order. That is the
// order that merging the runs one by one, in run order, gives, for
// O(buckets * log runs) moves instead of O(buckets * runs).
void merge_bucket_runs(std::vector<protocol::ts::bulk_reply::decoded_bucket> & buckets,
                       std::vector<std::size_t> ends);

// Decodes one reply, appends its buckets to `into` (in base-time order,
// viewing the reply's bytes, which each bucket keeps through `data`) and
// adds its rows to `rows`, each bucket marked as answered by `node`; a failed status or an undecodable
// payload is returned and leaves `into` as it was. The buckets already in `into` are not looked at: the
// caller merges the runs.
boost::system::error_code collect_bucketed_reply(perf_tracker * tracker,
                                                 const chord::chord_carrier_reply & reply,
                                                 const yvo::id & node, const shared_buffer & data,
                                                 protocol::ts::bulk_reader_result & into,
                                                 std::uint64_t & rows);

// Folds each node group's replies: a group's buckets are ordered on the
// thread that completes it, then kept apart, in the order the groups were
// folded, and merged once when the pass takes them. The lock is held only
// to append a group, so that reply threads neither spin nor copy what
// earlier groups gave. A group that fails contributes nothing.
struct ts_bulk_reader_policy
{
    perf_tracker * tracker = nullptr;
    // The move watch a pass may read beside its rows.
    move_watch_beside_read * move_watch = nullptr;
    std::mutex mutex;
    // Each folded group's buckets, ordered by base time.
    std::vector<std::vector<protocol::ts::bulk_reply::decoded_bucket>> groups;
    std::uint64_t row_count = 0;

    template <typename Replies>
    boost::system::error_code on_success(const aliased_batch & batch, const Replies & replies,
                                         const shared_buffer & data)
    {
        protocol::ts::bulk_reader_result local;
        std::vector<std::size_t> ends;
        std::uint64_t rows = 0;
        for (std::size_t k = 0; k < replies.size(); ++k) {
            if (move_watch != nullptr && move_watch->take(replies[k])) continue;
            const yvo::id node = k < batch.requests.size() ? batch.requests[k].target : yvo::id{};
            if (const auto error = collect_bucketed_reply(tracker, replies[k], node, data, local, rows))
                return error;
            ends.push_back(local.buckets.size());
        }
        merge_bucket_runs(local.buckets, std::move(ends));
        const std::lock_guard lock{mutex};
        row_count += rows;
        if (!local.buckets.empty()) groups.push_back(std::move(local.buckets));
        return {};
    }

    // Every group folded so far, merged by base time (on equal base times
    // the group folded first comes first), and the policy left empty. Called
    // once the replies are all in, by the one thread that waited for them.
    protocol::ts::bulk_reader_result take();

    // Drops what was folded (a pass sent again starts from nothing).
    void clear();

    // What was folded up to now, so that the groups a failed attempt folded
    // can be dropped while the earlier attempts' stay. Only between
    // attempts: nothing may fold meanwhile.
    struct folded_mark
    {
        std::size_t groups = 0;
        std::uint64_t rows = 0;
    };
    folded_mark mark();
    void roll_back(folded_mark to);
};

} // namespace detail

class bulk_reader;

class table_reader
{
  public:
    // `definition`: the table's definition as the read began, the bulk
    // reader's, which outlives the table readers.
    table_reader(node_client_base & handle, const transaction_token & token,
                 const std::vector<column_info> & columns, const kernel::ts_root & definition);

    yvo_error_t initialize(const yvo_bulk_reader_table_t & table, bool first, results_info & results);

    // Validates and copies the ranges; throws api_exception on invalid ones.
    void parse_user_request(const yvo_bulk_reader_table_t & table, time::interval_list & out);
    table_approximate_stats estimate_ranges();
    void generate_ranges(const time::interval_list & requested, const table_approximate_stats & stats);
    time::interval_list get_next_intervals();

    yvo_error_t send_messages(results_info & results, std::uint64_t max_messages = 0,
                              std::uint64_t * messages_sent = nullptr);
    // Moves the pass's rows into the reader; the pass read pieces
    // [first_piece, end_piece) of `ranges()`.
    std::uint64_t merge_policy_results(results_info & info, std::size_t first_piece, std::size_t end_piece);
    yvo_error_t collect_data(std::size_t wanted, std::size_t & collected, results_info & results);

    std::uint64_t get_result_counter() const noexcept { return rows_received_ - rows_consumed_; }
    // The generation of the table's moves the first pass read beside its
    // rows (move_watch_beside_read.hpp); nothing when it read none.
    std::optional<std::optional<std::string>> generation_read_beside() const
    {
        return move_watch_beside_.generation();
    }

    const std::string & name() const noexcept { return name_; }
    const time::interval_list & ranges() const noexcept { return ranges_; }
    std::size_t next_range() const noexcept { return next_range_; }

    // Read position: a bucket of `merged` and a row inside it.
    struct position
    {
        std::size_t bucket = 0;
        std::size_t row = 0;
    };
    protocol::ts::bulk_reader_result & merged() noexcept { return merged_; }
    position read_position() const noexcept { return position_; }
    // Applies a block's consumption: rows handed out, position moved, the
    // buckets read empty.
    void consume(std::uint64_t rows, position next);

  private:
    friend class bulk_reader;

    // One request of a pass as it can be made again, smaller: the node it
    // goes to, its bucket's name and its ranges (all of one shard).
    struct read_part
    {
        yvo::id target;
        std::string alias;
        time::interval_list ranges;
    };

    // Adds the requests for the group of pieces `message` holds, which
    // start at piece `first_piece`.
    yvo_error_t add_message(const protocol::ts::bulk_reader & message, std::size_t first_piece);
    // After a pass: the table's definition (asked of the cluster) still lists
    // every column the reader reads, else `definition_changed` is thrown
    // (read_definition_check.hpp). After a pass the nodes refused
    // (`refused`), any change of its columns since the read began is
    // thrown so: the refusal names it.
    yvo_error_t check_definition(bool refused);
    // The definition as the nodes hold it after a pass. The first pass's
    // reading of the moves, when its batch could not carry it (no request
    // of its rows went to the reading's node), goes in the same exchange.
    std::pair<owned_schema, yvo_error_t> definition_after_pass();
    // After a pass over pieces [first_piece, end_piece): a shard the listing
    // found, read whole, that came back without a row and that the nodes no
    // longer list lost its rows while the table was read (DROP TABLE erases
    // every bucket before it removes the table): `definition_changed` is
    // thrown, never a part of the table handed out as the whole.
    void check_listed_shards_kept(const protocol::ts::bulk_reader_result & pass, std::size_t first_piece,
                                  std::size_t end_piece);
    // The same for a pass the nodes refused (`pass` null): every whole shard
    // of it that the listing found is checked.
    void check_listed_shards_kept(std::size_t first_piece, std::size_t end_piece,
                                  const protocol::ts::bulk_reader_result * pass = nullptr);
    yvo_error_t send_batch_single(const aliased_batch & batch, const std::vector<shared_buffer> & buffers);
    yvo_error_t send_batch_spread(const aliased_batch & batch, const std::vector<shared_buffer> & buffers,
                                  std::uint64_t batch_size);
    yvo_error_t send_batch(const aliased_batch & batch, const std::vector<shared_buffer> & buffers,
                           std::uint64_t load);
    // Sends the pass built in `pending_`; when a node's answer would not fit
    // the input buffer, sends it again in smaller batches, and a request
    // whose own answer would not fit in smaller pieces of its shard
    // (bulk_reader_smaller_batches.cpp).
    yvo_error_t send_pass(protocol::ts::bulk_reader & message, std::uint64_t load);
    yvo_error_t send_parts(std::span<const read_part> parts, protocol::ts::bulk_reader & message,
                           std::uint64_t load);
    yvo_error_t send_smaller(std::span<const read_part> parts, protocol::ts::bulk_reader & message,
                             std::uint64_t load);
    void collect_results_info(const protocol::ts::bulk_reader_result & pass, results_info & info);
    void merge_result_buckets(protocol::ts::bulk_reader_result && pass);
    void clear_pending();

    node_client_base & handle_;
    const transaction_token & transaction_;
    const std::vector<column_info> & columns_;
    const kernel::ts_root & definition_;
    detail::ts_bulk_reader_policy policy_;
    move_watch_beside_read move_watch_beside_;
    std::int64_t shard_size_ = 0;
    std::int64_t ttl_ = 0;
    // The table's time to live as the last pass's check of its definition
    // read it from the nodes (another client may have changed it since the
    // reader began): it names the bucket whose rows a shard's merge puts last.
    std::int64_t present_ttl_ = 0;
    std::string name_;
    protocol::ts::bulk_reader_result merged_;
    time::interval_list ranges_;
    std::size_t next_range_ = 0;
    std::uint64_t rows_received_ = 0;
    std::uint64_t rows_consumed_ = 0;
    position position_;

    // The nodes that hold each shard, as the listing gave them (empty
    // without one: each shard is asked of the owner of its bucket's name).
    shard_holders holders_;
    // The requests of the pass being built.
    aliased_batch pending_;
    std::vector<shared_buffer> pending_buffers_;
    // For each request of `pending_`: its node and the pieces it asks for.
    struct pending_read
    {
        yvo::id target;
        std::size_t first_piece = 0;
        std::size_t pieces = 0;
    };
    std::vector<pending_read> pending_reads_;
};

// The Arrow format of a column of this type in the reader's Arrow output.
std::string_view arrow_format_of(kernel::column_type type) noexcept;

class bulk_reader : public yvo_bulk_reader_internal
{
  public:
    explicit bulk_reader(node_client_base & handle) : handle_{&handle} {}
    ~bulk_reader();
    bulk_reader(const bulk_reader &) = delete;
    bulk_reader & operator=(const bulk_reader &) = delete;

    std::uint32_t validity = live_object;

    yvo_error_t initialize(std::span<const char * const> columns,
                           std::span<const yvo_bulk_reader_table_t> tables);
    yvo_error_t parse_user_request_columns(std::span<const char * const> columns,
                                           std::string_view first_table);

    yvo_error_t get_data(yvo_exp_batch_push_table_data_t *& data, std::size_t row_count);
    // The same rows as one Arrow record batch behind a stream the handle
    // owns ("bulk reader arrow content").
    yvo_error_t get_data(ArrowArrayStream *& stream, std::size_t row_count);
    yvo_error_t prepare_data(std::size_t row_count);
    std::size_t get_result_counter();

    node_client_base * handle() const noexcept { return handle_; }
    const std::vector<column_info> & columns() const noexcept { return columns_; }
    const std::vector<column_info> & output_columns() const noexcept { return output_columns_; }
    bool columns_given() const noexcept { return columns_given_; }
    std::vector<std::unique_ptr<table_reader>> & tables() noexcept { return tables_; }
    results_info & results() noexcept { return results_; }
    // Of the `table`th table read: its moves' generation its first pass
    // read beside its rows; nothing when it read none.
    std::optional<std::optional<std::string>> generation_read_beside(std::size_t table) const
    {
        if (table >= tables_.size()) return std::nullopt;
        return tables_[table]->generation_read_beside();
    }

    // What a block took from one table reader, applied once the block is
    // handed out.
    struct consumption
    {
        table_reader * reader;
        std::uint64_t rows;
        table_reader::position next;
    };

    // A run of rows of one bucket that a block takes: rows [from, from +
    // rows) of the bucket, at row `at` of the block.
    struct stretch
    {
        const table_reader * reader;
        const protocol::ts::bulk_reply::decoded_bucket * bucket;
        std::size_t at;
        std::size_t from;
        std::size_t rows;
    };

    // The output columns of a block: "$table" first when the caller named
    // none.
    std::vector<column_info> block_columns() const;

  private:
    yvo_error_t transform_results(yvo_exp_batch_push_table_data_t *& data, std::size_t row_count);
    // The stretches of the next block of up to `row_count` rows (0: every
    // row held), in block order, and what each table reader gives for them;
    // nothing is consumed.
    // False when no row is left.
    bool plan_block(std::size_t row_count, std::vector<stretch> & plan, std::vector<consumption> & consumed);
    // Builds and tracks the next block without consuming anything; null when
    // no row is left.
    yvo_exp_batch_push_table_data_t * build_block(std::size_t row_count, std::vector<consumption> & consumed);

    node_client_base * handle_;
    transaction_token transaction_;
    owned_schema schema_;
    std::vector<column_info> columns_;
    std::vector<column_info> output_columns_;
    bool columns_given_ = false;
    std::vector<std::unique_ptr<table_reader>> tables_;
    std::size_t first_pending_table_ = 0;
    results_info results_;
};

// Checks the request, builds and initializes the reader, registers it with
// the handle's objects and stores it in `reader`. Throws api_exception on
// invalid input.
yvo_error_t ts_bulk_reader_fetch(node_client_base & handle, std::span<const char * const> columns,
                                 std::span<const yvo_bulk_reader_table_t> tables,
                                 yvo_bulk_reader_internal *& reader);

} // namespace yvo::client
