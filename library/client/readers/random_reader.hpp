#pragma once

// The random reader: chosen columns of one table, filtered by a condition,
// read over whatever time ranges each fetch names, and handed out in the
// record a batch push takes. The select is prepared once, when the reader
// is made; every fetch runs it again and replaces the previous rows, so a
// fetch invalidates every pointer the one before it handed out.

#include "client/readers/definition_beside_read.hpp"
#include "client/readers/move_watch_beside_read.hpp"
#include "client/readers/object_validity.hpp"
#include "client/readers/select_context.hpp"
#include "client/readers/select_values.hpp"
#include "client/tables/ttl_move_marker.hpp"
#include "language/conditions/conditional_expression.hpp"
#include "records/entries/alias.hpp"
#include "time/interval.hpp"

#include <yvo/batch_push.h>
#include <yvo/error.h>
#include <yvo/value_records.h>

#include <tbb/scalable_allocator.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct yvo_random_reader_internal
{
};

namespace yvo::client {

class node_client_base;

class random_reader : public yvo_random_reader_internal
{
  public:
    template <typename T> using scalable_vector = std::vector<T, tbb::scalable_allocator<T>>;
    template <typename T> using scalable_deque = std::deque<T, tbb::scalable_allocator<T>>;
    using column_values = output_column;

    explicit random_reader(node_client_base & handle) : client{handle, {}} {}
    ~random_reader();
    random_reader(const random_reader &) = delete;
    random_reader & operator=(const random_reader &) = delete;

    // Any code but 0 is a failure here: a select that was only half
    // prepared (a symbol its table lacks) must never run.
    yvo_error_t initialize(const yvo::alias<> & table, std::span<const char * const> columns,
                           const query::conditional_expression & filter);
    yvo_error_t initialize_columns(std::span<const char * const> columns);

    // The rows of the ranges, each once and in time order, as a select
    // gives them: the ranges are sorted and joined first (an empty or
    // reversed one reads nothing).
    yvo_error_t fetch(std::span<const yvo_ts_range_t> ranges, yvo_exp_batch_push_table_data_t & data);
    yvo_error_t fetch(const time::interval_list & ranges, yvo_exp_batch_push_table_data_t & data);

    // Whether a preparation completed, as a fetch needs it.
    bool prepared() const noexcept { return context.prepared; }
    node_client_base * handle() const noexcept { return &client.client; }

    std::uint32_t validity = live_object;

  private:
    static const yvo_timespec_t * flat_times(const column_values & values);
    scalable_vector<yvo_string_t> & convert_string_column(const column_values & values);
    scalable_vector<yvo_blob_t> & convert_blob_column(const column_values & values);
    template <typename View>
    scalable_vector<View> & convert_string_or_blob_column(const column_values & values,
                                                          scalable_deque<scalable_vector<View>> & storage,
                                                          std::size_t & used);
    void discard_previous_fetch();
    // What one attempt of a fetch reads: the ranges sorted and joined
    // (`wanted`); when they span at least the handle's max batch load of
    // shards (so many that the select would go out in several batches),
    // only their parts in the shards a listing finds (`read`), with the
    // table's move watch taken before the listing (`listed`). A listing that
    // fails is passed over, and so is one beside a change of the table's
    // time to live (its move under way or left unfinished, or its watch not
    // read): every shard is then asked.
    struct planned_ranges
    {
        time::interval_list wanted;
        time::interval_list read;
        std::optional<move_watch> listed;
    };
    planned_ranges ranges_to_read(const time::interval_list & ranges) const;
    // One stamped read of the planned ranges. A listing names the shards
    // that held rows when it ran, not as the stamp has them: one that ran
    // while a move's commit was written on one node and not yet on the
    // other missed the shards it moved. When a move stood or started
    // between the listing and the rows, the stamp's rows of every shard of
    // the ranges are read instead.
    yvo_error_t select_planned(const planned_ranges & planned);
    // After a read that ended with `code`: the columns it reads (those asked
    // for and those its filter names) judged by the definition the read
    // brought. Nothing when they moved and the selection was prepared again
    // by name (the read is then made again), else the read's answer (the
    // table gone, when the definition says so); a column gone or of another
    // type is refused (reader_definition_changed).
    std::optional<yvo_error_t> judge_read(yvo_error_t code);
    // Points the descriptors at the names of the prepared selection.
    void describe_columns();

    client_information client;
    select_context context;
    // Requested name -> its position in the request; `$timestamp` is 0.
    requested_columns columns_by_name;
    // One per requested column after `$timestamp`; names point into
    // `context`.
    scalable_vector<yvo_exp_batch_push_column_t> column_descriptors;
    std::vector<column_values> results;
    // Deques: appending a converted array never moves another. The arrays
    // of a fetch are reused by the next one (the first `used` of them), so
    // that fetches of many rows do not fault in fresh memory each time.
    scalable_deque<scalable_vector<yvo_string_t>> converted_strings;
    scalable_deque<scalable_vector<yvo_blob_t>> converted_blobs;
    std::size_t used_strings = 0;
    std::size_t used_blobs = 0;
    // The table's name, for messages.
    std::string table_name;
    // The filter as given, which a selection prepared again starts from.
    query::conditional_expression filter_{true};
    // The definition each read asks beside its rows.
    definition_beside_read definition_;
    // The move watch a read that listed the shards reads beside its rows.
    move_watch_beside_read move_watch_beside_;
};

// Parses the filter (empty: every row), prepares a reader of `columns` of
// `table` and hands it out through `reader`, tracked by the handle as
// "random reader". On failure `reader` is left as it was and nothing stays
// allocated.
yvo_error_t ts_random_reader_init(node_client_base & handle, const yvo::alias<> & table,
                                  std::span<const char * const> columns, std::string_view filter,
                                  yvo_random_reader_internal *& reader);

} // namespace yvo::client
