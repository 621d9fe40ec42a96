#ifndef YVO_READER_H
#define YVO_READER_H

/* Readers of time-series tables. The local table reader reads one table row
 * by row through chosen columns, with typed reads of the current row's
 * cells. The bulk reader reads several tables that share one schema, each
 * over its own time ranges, and hands the rows out in blocks of column
 * arrays, the record a batch push takes, or as Arrow C streams.
 *
 * Ownership. A reader and everything it hands out (blocks, copies, streams)
 * belong to the handle the reader was made on: give each back with
 * yvo_release on that handle, or it is freed when the handle closes. A block,
 * copy or stream stays usable after its reader is released.
 *
 * Readers are values, not addresses. A reader that was released, or whose
 * handle was closed, is refused with yvo_e_invalid_argument and never read
 * through; when its handle is still open, that handle's last error says
 * "Got released local table" (or bulk reader). A NULL reader, or anything
 * that no handle handed out, gives the same code and records nothing.
 *
 * Threads: calls on one reader must not overlap; different readers, also of
 * one handle, may be used by different threads at once.
 *
 * Time-out. A read that a node does not answer within the handle's time-out
 * is sent again twice, 100 ms and then 200 ms later (each retry logged at
 * level warning, see log.h), then fails with yvo_e_timeout and hands out nothing of
 * the late attempt. A read is sent again whole, every step of it: for
 * yvo_bulk_reader_fetch the read's stamp, the schemas, the shards' listing
 * and the first rows; for yvo_ts_local_table_init and yvo_random_reader_init
 * the table's schema; for yvo_ts_table_get_ranges and yvo_ts_table_stream_ranges the read's stamp,
 * the listing and the rows; for yvo_bulk_reader_get_data, its Arrow form
 * and yvo_ts_table_next_row the rows they fetch. An attempt ends at the
 * first of its exchanges that meets the time-out, and every node and every
 * batch of one step share one time-out: nodes that do not answer at all
 * (a stopped node process) end the call within three time-outs and the
 * pauses, and nodes that answer again within that bound give every row
 * once. The shards' listing (also that of a yvo_random_reader_fetch over
 * many shards) is the one step passed over when it fails, late or not (the
 * shards are then asked one by one): an attempt whose
 * nodes stop answering between the schema and the listing lasts two
 * time-outs, the call then up to four and the pauses. Each exchange is
 * bounded by the time-out, so nodes that answer every step slowly, each
 * within it, are waited for at each step. A handle with a stabilization
 * wait runs yvo_bulk_reader_fetch (and a COPY) up to three times more after
 * re-stabilising. The local table reader's and the random reader's calls
 * keep the bounds above with a stabilization wait too: the time-out they
 * meet at their last attempt ends them. After another connection failure (a
 * connection refused or closed) the handle re-stabilises the ring and runs
 * them again, up to three times, as it does every call.
 *
 * Conflicts. A read is answered as of the commits made before its first
 * answer. Where a node cannot show a shard as it was then, it refuses the
 * read as a conflict, and yvo_bulk_reader_fetch reads again: at most five
 * times, after growing pauses, none of them ending past the handle's
 * time-out, each retry logged at level warning (log.h). A read still refused ends
 * with yvo_e_conflict; the last error says how often it was retried.
 *
 * Writes without a transaction. The local table reader asks the nodes for
 * each of its columns apart, and a write without a transaction (a fast or
 * asynchronous push, IMPORT, a DELETE) changes the rows at once: one that
 * lands between two columns' requests leaves them holding different rows.
 * The reader then reads again, at most four times more after pauses of 10
 * to 40 ms, each logged at level warning, and never hands out a row without
 * its cells: a read that such writes meet each time ends with
 * yvo_e_conflict, the last error saying "The rows of table 't' changed
 * between the reads of its columns ...", and hands out nothing of it. A
 * difference two reads in a row give alike is the table's own. The bulk
 * and random readers, SELECT and COPY ask for every column of a bucket in
 * one request, which sees such a write whole or not at all.
 *
 * A column dropped during a read (ALTER TABLE ... DROP COLUMN on another
 * handle; its values are then erased node by node) never leaves a read
 * with rows of two definitions. Nodes refuse a read of a column the table
 * no longer lists, and after each pass of requests the bulk reader asks for
 * the table's definition again: a column it reads that is gone (or of
 * another type) is a conflict, "The definition of table 't' changed during
 * the read (column 'c' was dropped): ...". yvo_bulk_reader_fetch reads
 * again as above, by the definition as it is now (a column named in its
 * list that is gone then gives yvo_e_column_not_found); a later
 * yvo_bulk_reader_get_data or yvo_bulk_reader_get_data_arrow answers
 * yvo_e_conflict and hands out none of the pass: every block handed out
 * before holds the rows as the table was, and the reader must be released
 * and made again to read the rest. A renamed column keeps its number and
 * values, and goes on being read. Another client's DROP COLUMN numbers the
 * columns after the dropped one anew, and its DROP TABLE then CREATE TABLE
 * of the name gives the numbers to other columns: a column the bulk reader
 * reads whose name lists another number then is a conflict too ("column 'k'
 * moved: a column before it was dropped, or the table was made again").
 *
 * Readers kept from one read to the next. The local and the random reader
 * bind their columns (the random reader's filter's too) by name when they
 * are made. Each read also asks the table's owner for its definition, in the
 * same request as the rows (no exchange of its own), and reads the columns
 * by the names the reader was made with: a column whose name now lists
 * another number, or another symbol table, is read there, the read made
 * again; a renamed column keeps its number and goes on being read. A column
 * gone or of another type, or a table made again with another shard size,
 * ends the read with yvo_e_conflict, the last error saying "The definition
 * of table 't' changed since the reader was made (column 'k' was dropped):
 * ...", and hands out none of its rows; so does every later read: make the
 * reader again. A stream of the local reader that handed out rows refuses a
 * column that moved rather than hand out rows of two tables. A table made
 * again with columns of the same types at the same numbers under other names
 * cannot be told from one whose columns were renamed: it is read as renamed.
 * A symbol another client added since the random reader loaded its symbol
 * tables is asked of the symbol table and read. */

#include <yvo/batch_push.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/ts.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef struct yvo_local_table_internal * yvo_local_table_t;
typedef struct yvo_bulk_reader_internal * yvo_bulk_reader_t;
typedef struct yvo_random_reader_internal * yvo_random_reader_t;

/* A reader of `table` through `columns` (each named with its type, which
 * must be the schema's), in the order given: cell reads name a column by its
 * position in this array. The names are read only during the call. A column
 * the table lacks gives yvo_e_column_not_found, a type other than the
 * schema's yvo_e_incompatible_type; the last error names the column. */
YVO_API yvo_error_t yvo_ts_local_table_init(yvo_handle_t handle, const char * table,
                                            const yvo_ts_column_info_t * columns, size_t column_count,
                                            yvo_local_table_t * reader);

/* Reads every row of `ranges` (each [begin, end), none reversed) at once,
 * and places the reader before the first row. A range count of 0, or NULL
 * ranges, gives yvo_e_invalid_argument. */
YVO_API yvo_error_t yvo_ts_table_get_ranges(yvo_local_table_t reader, const yvo_ts_range_t * ranges,
                                            size_t range_count);

/* Reads the rows of `ranges` one shard at a time: the next shard is fetched
 * by yvo_ts_table_next_row when the rows of the current one run out. */
YVO_API yvo_error_t yvo_ts_table_stream_ranges(yvo_local_table_t reader, const yvo_ts_range_t * ranges,
                                               size_t range_count);

/* Moves to the next row and gives its time: yvo_e_iterator_end (not a
 * failure) when no row is left, again on every later call until ranges are
 * read anew; yvo_e_invalid_iterator before any ranges were read. */
YVO_API yvo_error_t yvo_ts_table_next_row(yvo_local_table_t reader, yvo_timespec_t * timestamp);

/* Cells of the current row by column position. Each getter first resets its
 * outputs (0, 0.0, {0, 0}, NULL and size 0), then gives:
 *   yvo_e_ok                 the value;
 *   yvo_e_element_not_found  the cell is empty: the row has no value in that
 *                            column, or the null of its type was pushed there
 *                            (NaN, INT64_MIN, {INT64_MIN, INT64_MIN}, or no
 *                            bytes). Not a failure: the outputs keep their
 *                            reset values;
 *   yvo_e_invalid_iterator   there is no current row: before the first
 *                            yvo_ts_table_next_row, and after it returned
 *                            yvo_e_iterator_end;
 *   yvo_e_out_of_bounds      beyond the reader's columns;
 *   yvo_e_incompatible_type  a column of another type.
 * The string reads also read symbol columns (as the symbol's text).
 *
 * The copying reads (yvo_ts_row_get_blob, yvo_ts_row_get_string) hand out a
 * new buffer of the reader's handle: release it with yvo_release on that
 * handle; it outlives the reader. A string copy is followed by a zero byte
 * that *size does not count, so it is also a C string. The _no_copy reads
 * give a view of the reader's own bytes, valid until the reader's next
 * yvo_ts_table_next_row, get or stream ranges, or its release; a _no_copy
 * string is not zero-terminated: read exactly *size bytes. Never release a
 * view. */
YVO_API yvo_error_t yvo_ts_row_get_double(yvo_local_table_t reader, size_t column, double * value);
YVO_API yvo_error_t yvo_ts_row_get_int64(yvo_local_table_t reader, size_t column, int64_t * value);
YVO_API yvo_error_t yvo_ts_row_get_timestamp(yvo_local_table_t reader, size_t column, yvo_timespec_t * value);
YVO_API yvo_error_t yvo_ts_row_get_blob(yvo_local_table_t reader, size_t column, const void ** data,
                                        size_t * size);
YVO_API yvo_error_t yvo_ts_row_get_blob_no_copy(yvo_local_table_t reader, size_t column, const void ** data,
                                                size_t * size);
YVO_API yvo_error_t yvo_ts_row_get_string(yvo_local_table_t reader, size_t column, const char ** data,
                                          size_t * size);
YVO_API yvo_error_t yvo_ts_row_get_string_no_copy(yvo_local_table_t reader, size_t column, const char ** data,
                                                  size_t * size);

/* One table of a bulk read. With range_count 0 the whole table is read
 * (from 1970 to the year 5000); ranges must be sorted and each must not end
 * before it begins. */
typedef struct yvo_bulk_reader_table_t
{
    const char * name;
    const yvo_ts_range_t * ranges;
    size_t range_count;
} yvo_bulk_reader_table_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_bulk_reader_table_t) == 24, "yvo_bulk_reader_table_t is 24 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_bulk_reader_table_t, ranges) == 8, "ranges at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_bulk_reader_table_t, range_count) == 16, "range_count at offset 16");

/* Starts a read of `tables` through the named columns (all columns with
 * `column_count` 0; "$table" and "$timestamp" may be named). The tables
 * share one schema: the same columns, shard size and time to live; a table
 * whose definition differs from the first one's is refused with
 * yvo_e_invalid_argument, "table [1] ('t') metadata is different
 * (shard_size)" (or columns, ttl, ...).
 * The columns of a block (data->columns of yvo_bulk_reader_get_data, the
 * children of the Arrow batch):
 * - with `column_count` 0, "$table" and then the table's columns in schema
 *   order, without a "$timestamp" column: the row times are the block's
 *   timestamps (data->timestamps); the Arrow form has "$timestamp" second;
 * - with named columns, only those, in the order named, in both forms:
 *   "$table" or "$timestamp" only where they are named (the row times are
 *   in data->timestamps either way). A name given twice is refused:
 *   yvo_e_invalid_argument, "Using the same column name twice at
 *   tables['t'].columns[1]".
 * So a fetch of {"writer", "seq"} gives blocks of two columns, writer at
 * data->columns[0] and seq at data->columns[1]; a fetch of {"$table",
 * "seq"} gives $table at 0 and seq at 1. A name the tables lack gives
 * yvo_e_column_not_found, "The column name not found at
 * tables['t'].columns[1]" (its position among `columns`). The first
 * table's first shards are fetched before it returns. The read asks for
 * the shards the table holds first; when that fails, ranges that span at
 * most 65536 shards are read shard by shard, and a wider read (a table
 * read whole, without ranges, has every shard from 1970 on) fails with the
 * listing's code: "Could not list the shards of table 't' (...): the read
 * spans more than 65536 shards, too many to ask each one."
 * A table without a "$timestamp" column holds its rows at time 0
 * (1970-01-01T00:00:00Z), in its one shard: read whole (no ranges), each of
 * its rows comes with the time {0, 0}; ranges that do not hold time 0 give
 * no row. */
YVO_API yvo_error_t yvo_bulk_reader_fetch(yvo_handle_t handle, const char ** columns, size_t column_count,
                                          const yvo_bulk_reader_table_t * tables, size_t table_count,
                                          yvo_bulk_reader_t * reader);

/* The next `row_count` rows (every remaining row with 0) as one block, in
 * table order then time order; yvo_e_iterator_end with a null output when
 * no row is left, again on every later call. Missing values are null: NaN,
 * INT64_MIN, {INT64_MIN, INT64_MIN}, or a null pointer of length 0. Symbol
 * columns come out as strings. Release the block with yvo_release on the
 * reader's handle.
 *
 * Progress: the reader knows no total and tells no progress; it fetches the
 * shards as the blocks are taken. A program that shows progress counts the
 * rows of its blocks (data->row_count) against a total it asks first, over
 * the same ranges (SELECT count($timestamp) FROM t IN RANGE(...)), or shows
 * the time of a block's last row (data->timestamps[data->row_count - 1])
 * within the ranges it asked: each table's rows come in time order. */
YVO_API yvo_error_t yvo_bulk_reader_get_data(yvo_bulk_reader_t reader,
                                             yvo_exp_batch_push_table_data_t ** data, size_t row_count);

/* The same rows as one Arrow record batch (a struct array with one child
 * per output column) behind an Arrow C stream the library allocated.
 * "$table" and "$timestamp" are never null; NaN, the smallest integer, the
 * null timestamp and empty byte strings are null. A string column holds
 * text: a value's last byte, when it is a zero byte, is not part of the
 * text and the Arrow string leaves it out, as COPY's files do; blob
 * columns, the flat arrays of yvo_bulk_reader_get_data and a SELECT keep
 * every byte.
 *
 * A stream holds exactly one batch: its get_next gives the batch once, then
 * an array whose release is NULL (the end of the stream). The stream record
 * belongs to the reader's handle: free it with yvo_release on that handle,
 * which also releases the stream if the consumer did not. Calling the
 * stream's own release first is allowed: both ways free it exactly once. After
 * yvo_release the stream record must not be touched. The schema and array
 * that get_schema and get_next fill are the consumer's: release each with
 * its own release callback, before or after yvo_release of the stream; they
 * keep their data alive until then.
 *
 * The batch of a fetch of every column holds "$table", which the Arrow push
 * (batch_push.h) refuses as a column no table has: a batch meant to be
 * pushed into another table comes from a fetch of named columns, such as
 * {"$timestamp", "x", "y"}. */
YVO_API yvo_error_t yvo_bulk_reader_get_data_arrow(yvo_bulk_reader_t reader,
                                                   struct ArrowArrayStream ** stream, size_t row_count);

/* A reader of chosen columns of `table` over any time ranges, filtered by
 * `filter`, a WHERE clause of the query language such as
 * "WHERE price > 10 AND side = 'buy'" (NULL: every row; an empty text is
 * refused). The first of `columns` must be "$timestamp"; the
 * others are the table's columns, named exactly, each once. The names and
 * the filter are read only during the call. */
YVO_API yvo_error_t yvo_random_reader_init(yvo_handle_t handle, const char * table, const char ** columns,
                                           size_t column_count, const char * filter,
                                           yvo_random_reader_t * reader);

/* Reads the rows of `ranges` (each [begin, end), given in any order) into
 * `*data`, which it first zeroes: one timestamp per row, and one column per
 * requested column after "$timestamp", in request order. The rows come in
 * time order and each once: the ranges are sorted and joined first, so that
 * ranges given out of order, overlapping, or twice read the rows of their
 * union, and a range that ends where or before it begins reads nothing.
 * Symbol columns come out as strings ("(unknown)" for a code its symbol
 * table lacks). A table stores NULL in a string, blob or symbol column as
 * an empty value (docs/query-language.md, "NULL"), so a value pushed empty
 * and a missing one read alike: a null pointer of length 0; no value comes
 * back as a non-null pointer of length 0. No row: row_count 0 and null
 * arrays. Every array belongs to the reader and stays valid until its next
 * fetch or its release, whichever comes first.
 *
 * Cost. Ranges that span fewer shards than the handle's client max batch
 * load (256 unless yvo_option_set_client_max_batch_load changed it) go out
 * as one request to each node. Wider ones first list the shards that hold
 * data, as yvo_bulk_reader_fetch does, and ask only those, in requests of
 * at most that many shards each: a fetch costs the shards that hold rows,
 * not the span (years of one-second shards read as fast as the days that
 * hold rows). A listing that fails (a node that refuses it, or answers
 * after the time-out) is passed over, and every shard of the ranges is
 * asked, in requests of that many shards: then the cost grows with the
 * span. Such a fetch also reads whether another client's change of the
 * table's time to live (ALTER TABLE ... SET TTL) is moving its rows, before
 * the listing and once the rows are in: a listing names the shards as they
 * are when it runs, and a move carries a shard's rows from one node to
 * another, so that beside a move under way or left unfinished no listing is
 * made, and after one that a move met every shard of the ranges is read
 * again; either way the rows are those of the fetch's one read. */
YVO_API yvo_error_t yvo_random_reader_fetch(yvo_random_reader_t reader, const yvo_ts_range_t * ranges,
                                            size_t range_count, yvo_exp_batch_push_table_data_t * data);

YVO_EXTERN_C_END

#endif
