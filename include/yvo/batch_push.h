#ifndef YVO_BATCH_PUSH_H
#define YVO_BATCH_PUSH_H

/* Batch push: rows of many time-series tables written in one call. The
 * records below are read as they are, never written; the caller keeps every
 * array and text they point to valid and unchanged until the call returns.
 * One exception: the Arrow push moves each record's stream, as the Arrow
 * convention wants: it sets the stream's release to NULL and releases the
 * stream itself, also when the push fails. Only a call refused for its handle
 * or a NULL argument leaves the streams to the caller.
 * A refused record gives yvo_e_invalid_argument and a last error that names
 * it, e.g. "Column type mismatch in tables[0] ('sensors').columns[0]
 * ('sensor'): expected string, but got double". Nothing is written before
 * every record was checked. */

#include <yvo/arrow_c_interface.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Column types of a time-series table. Symbol columns are pushed as strings. */
typedef enum yvo_ts_column_type_t YVO_ENUM_BASE
{
    yvo_ts_column_uninitialized = -1,
    yvo_ts_column_double = 0,
    yvo_ts_column_blob = 1,
    yvo_ts_column_int64 = 2,
    yvo_ts_column_timestamp = 3,
    yvo_ts_column_string = 4,
    yvo_ts_column_symbol = 5
} yvo_ts_column_type_t;

/* How the nodes write a push. */
typedef enum yvo_exp_batch_push_mode_t YVO_ENUM_BASE
{
    /* Every row of the call in one transaction: the rows are committed
     * together or not at all, and a conflict with another writer is retried
     * within the handle's transaction maximum wait. */
    yvo_exp_batch_push_transactional = 0,
    /* As transactional, and each table's truncate_ranges are emptied first,
     * so the pushed rows replace what those ranges held (the only mode that
     * reads truncate_ranges). Rows outside the ranges may be pushed too:
     * they are added as a transactional push adds them, and nothing outside
     * the ranges is removed. A range is cut at the table's shard boundaries
     * and every shard it crosses gets a request of its own, with rows or
     * without: the push costs the library and the nodes about what a push of
     * one row into each of those shards costs, whether they hold rows or not
     * (a node keeps nothing of a shard that held no row and gets none). A
     * range over 1970 to 2262 in one-hour shards is 2.5 million requests:
     * against a loopback test node some 15 s and over a gigabyte of memory
     * while the push runs. Give the ranges the span the rows to replace
     * lie in. */
    yvo_exp_batch_push_truncate = 1,
    /* Without a transaction: the quickest write, but a call that fails may
     * have written the rows of some shards and not of others. */
    yvo_exp_batch_push_fast = 2,
    /* Into each node's asynchronous pipeline, which writes the rows later:
     * success means accepted, not yet readable; a full pipeline refuses with
     * yvo_e_async_pipe_full. */
    yvo_exp_batch_push_async = 3
} yvo_exp_batch_push_mode_t;

/* Bits of yvo_exp_batch_options_t.push_flags. */
typedef enum yvo_exp_batch_push_flags_t YVO_ENUM_BASE
{
    yvo_exp_batch_push_flag_none = 0,
    /* Marks each request of the push as write-through (a bit of its envelope
     * and "write_through" in its "$batch_write_flags" property): a request to
     * the nodes, which decide what it changes in how they store the rows.
     * The library sends the same rows either way, and the call's answer means
     * the same. The test node writes every push at once and ignores it. IMPORT
     * sets it on its pushes. */
    yvo_exp_batch_push_flag_write_through = 1,
    /* The call checks the tables, reads their schemas, copies the rows into
     * its messages, hands them to the handle's threads and returns: yvo_e_ok
     * then says that the rows were accepted for sending, not that they are
     * written. The threads send them to the nodes; no transaction is made,
     * so with the truncate mode nothing is truncated first and rows of some
     * shards may be written and others not. Not with
     * yvo_exp_batch_push_transactional (yvo_e_invalid_argument).
     * Every later call on the handle (a query, a read, a push without this
     * flag, any function that takes the handle, except yvo_get_last_error,
     * yvo_release and yvo_close) first waits until every node has answered
     * the handle's pushes of this flag, at most twice the handle's time-out
     * (then it returns yvo_e_timeout without running; call again to wait
     * further): a DELETE or a SELECT after it sees its rows. Pushes with
     * this flag go out beside one another, without waiting: two of them
     * that write the same rows may be written in either order (with
     * deduplication, from one thread or two, the rows are stored once
     * either way: each push is compared with what its node holds when it
     * writes it). Another handle sees the rows once the nodes wrote them,
     * which this call's return does not tell: at the latest once a later
     * call of the pushing handle returned.
     * To wait for the rows, make any such call; a push of no table
     * (table_count 0) with options {mode, 0} waits and sends nothing.
     * A failure after the call returned (a node that refuses the rows, a
     * table dropped meanwhile, a lost connection) is logged at level error
     * and kept on the handle: the next call, with this flag or not, returns
     * that failure's code without running, and its last error begins "An
     * asynchronous client push of this handle failed after its call had
     * returned: " with the node, the first shard and the reason. It is
     * reported once. A push whose copy of a table predates another client's
     * change of the table's time to live (a move of its rows stopped by a
     * fault among them) names buckets the nodes refuse: that next call
     * fails saying that the change ran while the push was sent, how many
     * shards were refused (the first by name), that their rows are not
     * written while those of the push's other shards are, and that pushing
     * the rows of those shards again is safe. yvo_close waits for the pushes too, and logs a failure
     * that no call reported. */
    yvo_exp_batch_push_flag_asynchronous_client_push = 2
} yvo_exp_batch_push_flags_t;

/* What the node does with a pushed row that duplicates a row of its shard,
 * one stored or one earlier in the same push. A push's rows are taken in
 * time order, the order it sends them in (each table's rows are sorted by
 * time, rows at one time keeping the order given): "earlier" is earlier in
 * time. Rows are duplicates when the cells where_duplicate names are equal
 * ("$timestamp" names the row time), or, with where_duplicate NULL or empty,
 * when their times and every cell are. Cells are equal as the query
 * language's = finds them, and every NULL of a column is one NULL: a cell a
 * row was pushed without (or that ADD COLUMN or UPDATE ... SET c = NULL left)
 * duplicates a NULL written as INT64_MIN, any NaN, the null timestamp or an
 * empty string or blob; -0.0 duplicates 0.0. disabled adds every row
 * (where_duplicate is not read); drop leaves the duplicate out and keeps the
 * row there; upsert puts the duplicate in its place, except without
 * where_duplicate, where the two are equal and the row there stays. A row
 * that duplicates several rows there meets the earliest of them (of several
 * at one time, the one stored first), the one a read gives first: upsert
 * replaces that one alone. So with where_duplicate {"$timestamp"}, drop
 * keeps the first row at each time and upsert the last; with {"v"}, one push
 * of (10:00, v 1) then (09:00, v 1) keeps 09:00 under drop and 10:00 under
 * upsert; without deduplication every row at one time is kept. A truncating
 * push does not deduplicate. */
typedef enum yvo_exp_batch_deduplication_mode_t YVO_ENUM_BASE
{
    yvo_exp_batch_deduplication_mode_disabled = 0,
    yvo_exp_batch_deduplication_mode_drop = 1,
    yvo_exp_batch_deduplication_mode_upsert = 2
} yvo_exp_batch_deduplication_mode_t;

/* Whether a push creates its table. Creating needs the table's schema in
 * table_schemas (shard size, ttl and every column, see below): without one,
 * a push into a missing table fails with yvo_e_alias_not_found and a last
 * error that says so, whatever the creation mode. */
typedef enum yvo_exp_batch_creation_mode_t YVO_ENUM_BASE
{
    yvo_exp_batch_dont_create = 0,
    /* The table is created when it does not exist ($timestamp first, then
     * the schema's columns placed by their index); one that exists is left
     * as it is. */
    yvo_exp_batch_create_new_table = 1
} yvo_exp_batch_creation_mode_t;

typedef struct yvo_exp_batch_options_t
{
    yvo_exp_batch_push_mode_t mode;
    uint64_t push_flags;
} yvo_exp_batch_options_t;

/* One column: row_count values of its type (double, yvo_blob_t, int64_t,
 * yvo_timespec_t or yvo_string_t). */
typedef struct yvo_exp_batch_push_column_t
{
    const char * name;
    yvo_ts_column_type_t data_type;
    const void * data;
} yvo_exp_batch_push_column_t;

typedef struct yvo_exp_batch_push_table_data_t
{
    size_t row_count;
    size_t column_count;
    const yvo_timespec_t * timestamps;
    const yvo_exp_batch_push_column_t * columns;
} yvo_exp_batch_push_table_data_t;

typedef struct yvo_exp_batch_push_table_t
{
    const char * name;
    yvo_exp_batch_push_table_data_t data;
    const yvo_ts_range_t * truncate_ranges;
    size_t truncate_range_count;
    yvo_exp_batch_deduplication_mode_t deduplication_mode;
    const char ** where_duplicate;
    size_t where_duplicate_count;
    yvo_exp_batch_creation_mode_t creation;
} yvo_exp_batch_push_table_t;

/* One table given as an Arrow C stream; always pushed without creation. */
typedef struct yvo_exp_batch_push_arrow_t
{
    const char * name;
    struct ArrowArrayStream stream;
    const yvo_ts_range_t * truncate_ranges;
    size_t truncate_range_count;
    yvo_exp_batch_deduplication_mode_t deduplication_mode;
    const char ** where_duplicate;
    size_t where_duplicate_count;
} yvo_exp_batch_push_arrow_t;

/* One column of a table schema. Column schema j describes pushed column j
 * (data.columns[j]); with yvo_exp_batch_create_new_table the schema lists
 * every column of the table to create. */
typedef struct yvo_exp_batch_push_column_schema_t
{
    /* The column's type in the table (yvo_ts_column_symbol for a symbol
     * column, whose values are pushed as strings). */
    yvo_ts_column_type_t column_type;
    /* The column's position among the table's columns, not counting
     * $timestamp: 0 is the first column after it. Below column_count. */
    size_t index;
    /* The symbol table of a symbol column; NULL otherwise. */
    const char * symtable;
    const char * name;
} yvo_exp_batch_push_column_schema_t;

/* The schema of one pushed table. */
typedef struct yvo_exp_batch_push_table_schema_t
{
    /* Milliseconds of time per shard: from 1 to 9223372036854, or
     * 9223372036854775807 for an unbounded one; another is refused with
     * yvo_e_invalid_argument and a last error that gives the range. */
    size_t shard_size;
    /* Time to live in milliseconds, whole seconds, 0 for none; the value
     * 9223372036854 stands for the table's own. */
    size_t ttl;
    const yvo_exp_batch_push_column_schema_t * columns;
    size_t column_count;
} yvo_exp_batch_push_table_schema_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_ts_column_type_t) == 4, "yvo_ts_column_type_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_mode_t) == 4, "yvo_exp_batch_push_mode_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_deduplication_mode_t) == 4,
                  "yvo_exp_batch_deduplication_mode_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_creation_mode_t) == 4, "yvo_exp_batch_creation_mode_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_options_t) == 16, "yvo_exp_batch_options_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_options_t, push_flags) == 8, "push_flags at offset 8");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_column_t) == 24, "yvo_exp_batch_push_column_t is 24 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_column_t, data_type) == 8, "data_type at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_column_t, data) == 16, "data at offset 16");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_table_data_t) == 32,
                  "yvo_exp_batch_push_table_data_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_data_t, column_count) == 8, "column_count at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_data_t, timestamps) == 16, "timestamps at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_data_t, columns) == 24, "columns at offset 24");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_table_t) == 88, "yvo_exp_batch_push_table_t is 88 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, data) == 8, "data at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, truncate_ranges) == 40,
                  "truncate_ranges at offset 40");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, truncate_range_count) == 48,
                  "truncate_range_count at 48");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, deduplication_mode) == 56, "deduplication_mode at 56");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, where_duplicate) == 64,
                  "where_duplicate at offset 64");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, where_duplicate_count) == 72,
                  "where_duplicate_count at 72");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_t, creation) == 80, "creation at offset 80");
YVO_LAYOUT_ASSERT(sizeof(struct ArrowArrayStream) == 40, "ArrowArrayStream is 40 bytes");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_arrow_t) == 88, "yvo_exp_batch_push_arrow_t is 88 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, stream) == 8, "stream at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, truncate_ranges) == 48,
                  "truncate_ranges at offset 48");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, truncate_range_count) == 56,
                  "truncate_range_count at 56");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, deduplication_mode) == 64, "deduplication_mode at 64");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, where_duplicate) == 72,
                  "where_duplicate at offset 72");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_arrow_t, where_duplicate_count) == 80,
                  "where_duplicate_count at 80");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_table_schema_t) == 32,
                  "yvo_exp_batch_push_table_schema_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_schema_t, columns) == 16, "columns at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_table_schema_t, column_count) == 24,
                  "column_count at offset 24");
YVO_LAYOUT_ASSERT(sizeof(yvo_exp_batch_push_column_schema_t) == 32,
                  "yvo_exp_batch_push_column_schema_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_column_schema_t, index) == 8, "index at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_column_schema_t, symtable) == 16, "symtable at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_exp_batch_push_column_schema_t, name) == 24, "name at offset 24");

/* Writes the rows of table_count tables, as options->mode says, and returns
 * once every node answered: yvo_e_ok when every row was written (accepted,
 * with yvo_exp_batch_push_async; handed to the handle's threads, with
 * yvo_exp_batch_push_flag_asynchronous_client_push, see there). After a fault, two codes say that some
 * rows may be stored although the call failed (see error.h):
 * - yvo_e_transaction_partial_failure (transactional and truncate modes):
 *   the commit was sent and a node has not confirmed it, also after it was
 *   sent again within the handle's time-out; when every node had prepared,
 *   the rows are decided and that node stores them when it answers. The
 *   push must not be sent again: its rows would be stored twice.
 * - yvo_e_partial_failure (fast and async modes): the connection was lost
 *   once rows were sent. Read the pushed range back before sending again.
 * In the transactional modes any other failure stored nothing and may be
 * sent again as it stands; in the fast and async modes a node's refusal
 * keeps its own code, and the rows written before it stay stored. tables
 * may be NULL when table_count is 0 (nothing is sent). Rows of a table need
 * not be in time order. A conflict or clock skew is retried within the
 * handle's transaction maximum wait.
 *
 * table_schemas: NULL, or a pointer to an array pointer.
 *   - *table_schemas set: the caller's schemas, one per table in table
 *     order, checked against the tables; needed to create a table.
 *   - *table_schemas NULL: the push reads the schemas from the cluster and,
 *     on success, stores there an array of the schemas it used (one per
 *     table; column schemas of the pushed columns in pushed order, with NULL
 *     names). That array belongs to the handle: free it with
 *     yvo_release(handle, *table_schemas), or it is freed when the handle
 *     closes.
 *   - table_schemas NULL: the schemas are read and not handed out. */
YVO_API yvo_error_t yvo_exp_batch_push_with_options(yvo_handle_t handle,
                                                    const yvo_exp_batch_options_t * options,
                                                    const yvo_exp_batch_push_table_t * tables,
                                                    const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                                    size_t table_count);

/* yvo_exp_batch_push_with_options with options {mode, no flags}; its last
 * error names yvo_exp_batch_push_with_options. */
YVO_API yvo_error_t yvo_exp_batch_push(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                                       const yvo_exp_batch_push_table_t * tables,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                       size_t table_count);

/* The same push with each table given as an Arrow C stream of record
 * batches; tables are never created. The stream's fields are the table's
 * columns, by name; a field named "$timestamp" gives the row times. The
 * Arrow kinds each column type takes (format strings of the C data
 * interface):
 *   $timestamp, timestamp   timestamp of any unit ("tss:", "tsm:", "tsu:",
 *                           "tsn:", a time zone after the colon ignored:
 *                           the values are UTC) and date64 ("tdm")
 *   int64                   int64 ("l")
 *   double                  float64 ("g")
 *   string, symbol          utf8 ("u")
 *   blob                    binary ("z")
 * A null becomes the column's missing value (int64 -9223372036854775808,
 * a NaN double, an empty string or blob, a timestamp of
 * {INT64_MIN, INT64_MIN}). Every other kind (int32 and the other integer
 * widths, float32, float16, boolean, date32, large utf8, large binary,
 * fixed-size binary, lists, structs, maps, dictionaries, ...) is refused
 * with yvo_e_invalid_argument before anything is written, as a supported
 * kind in the wrong column is, e.g. "Column type mismatch in tables[0]
 * ('sensors').columns[0] ('sensor'): expected string, but got int32"
 * (columns[] counts the fields other than "$timestamp"); cast such a column
 * to a kind above first. A field of such a kind that the table lacks gives
 * yvo_e_column_not_found ("Unknown column in tables[0] ('sensors').columns[0]:
 * column 'x' not found in schema"), and a "$timestamp" of any other kind
 * "Wrong arrow::Array timestamp type". No table has a "$table" column, so
 * the bulk reader's Arrow export of every column (column_count 0, which
 * leads with "$table") is refused so ("... column '$table' not found in
 * schema"): fetch the named columns, "$timestamp" among them, to push an
 * export into another table. */
YVO_API yvo_error_t yvo_exp_batch_push_arrow_with_options(
    yvo_handle_t handle, const yvo_exp_batch_options_t * options, const yvo_exp_batch_push_arrow_t * tables,
    const yvo_exp_batch_push_table_schema_t ** table_schemas, size_t table_count);

/* yvo_exp_batch_push_arrow_with_options with options {mode, no flags}. */
YVO_API yvo_error_t yvo_exp_batch_push_arrow(yvo_handle_t handle, yvo_exp_batch_push_mode_t mode,
                                             const yvo_exp_batch_push_arrow_t * tables,
                                             const yvo_exp_batch_push_table_schema_t ** table_schemas,
                                             size_t table_count);

YVO_EXTERN_C_END

#endif /* YVO_BATCH_PUSH_H */
