#ifndef YVO_QUERY_H
#define YVO_QUERY_H

/* Queries: run a statement of the query language and read its result as a
 * table of typed cells (yvo_point_result_t, <yvo/query_result.h>) or as Arrow
 * columns (the Arrow C data interface, <yvo/arrow_c_interface.h>).
 *
 * Every result handed out belongs to the handle until it is given back with
 * yvo_release (or the handle is closed). A result table, its copy and its
 * Arrow export are independent: releasing one leaves the others valid.
 * Query texts are zero-terminated UTF-8 of at most the handle's query max
 * length (100 000 bytes unless yvo_option_set_query_max_length changed it). */

#include <yvo/arrow_c_interface.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/query_result.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* The result of a statement: column_count names, and row_count rows of
 * column_count cells each (rows[r][c] is the cell of row r, column c). A
 * column's kind is not recorded: read it from its cells, where NULL cells
 * (yvo_query_result_none) may mix with one other kind. Names and
 * error_message are also zero-terminated; error_message holds the
 * statement's messages joined by line feeds (length 0 when there are none)
 * and its data is never NULL. Blob and string bytes are not zero-terminated
 * and may be shared between cells holding equal bytes; a byte range or an
 * array of length 0 has a NULL pointer. Read-only. */
typedef struct yvo_query_result_t
{
    yvo_string_t * column_names;
    size_t column_count;
    yvo_point_result_t ** rows;
    size_t row_count;
    /* Points the cluster scanned to produce the result. */
    size_t scanned_point_count;
    yvo_string_t error_message;
} yvo_query_result_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_query_result_t) == 56, "yvo_query_result_t is 56 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_result_t, column_count) == 8, "column_count at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_result_t, rows) == 16, "rows at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_result_t, row_count) == 24, "row_count at offset 24");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_result_t, scanned_point_count) == 32,
                  "scanned_point_count at offset 32");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_result_t, error_message) == 40, "error_message at offset 40");

/* One exported column: a nullable field named after the result column, and
 * its values. */
typedef struct yvo_arrow_column_t
{
    struct ArrowSchema schema;
    struct ArrowArray array;
} yvo_arrow_column_t;

YVO_LAYOUT_ASSERT(sizeof(struct ArrowSchema) == 72, "ArrowSchema is 72 bytes");
YVO_LAYOUT_ASSERT(sizeof(struct ArrowArray) == 80, "ArrowArray is 80 bytes");
YVO_LAYOUT_ASSERT(sizeof(yvo_arrow_column_t) == 152, "yvo_arrow_column_t is 152 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_arrow_column_t, array) == 72, "array at offset 72");

/* The Arrow export of a result: one column per result column (columns is
 * NULL when there are none). yvo_release of the record calls, column by
 * column, the schema's and then the array's release callback when it is
 * still set: a caller that moves a schema or an array out (the Arrow way:
 * copying it and clearing release in the record) keeps it past the release
 * and releases it itself. */
typedef struct yvo_query_arrow_result_t
{
    yvo_arrow_column_t * columns;
    size_t column_count;
} yvo_query_arrow_result_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_query_arrow_result_t) == 16, "yvo_query_arrow_result_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_query_arrow_result_t, column_count) == 8, "column_count at offset 8");

/* Runs one statement. *result receives its table, or NULL for a statement
 * that yields none. result itself is required, also for a statement that
 * yields no table (ALTER TABLE, DELETE, INSERT, ...): NULL there gives
 * yvo_e_invalid_argument ("Got NULL result output parameter") and runs
 * nothing. Pass the address of a pointer, and release what it receives
 * when it is not NULL. A table may come with a failure: a text that does not
 * parse gives yvo_e_invalid_query and a table without rows whose
 * error_message is the parser's report; a statement refused while prepared
 * or run gives its code and a table without rows that carries the reasons.
 * An empty text gives yvo_e_invalid_query and no table. Statement kinds the
 * library cannot run yet give yvo_e_not_implemented. DELETE and UPDATE give
 * no table and no count of the rows they changed (the nodes answer them
 * without one): count the rows first, with the same ranges and condition.
 *
 * Time: a statement has no time-out of its own and cannot be cancelled. It
 * ends when its requests are answered; the handle's time-out
 * (yvo_option_set_timeout, options.h) bounds each exchange with one node,
 * not the statement, and its ranges (IN RANGE) bound what it reads (a
 * LIMIT does not). A program that must not wait long gives a statement a
 * narrow range and a short handle time-out.
 *
 * Where the error text is: after a failure yvo_get_last_error gives
 * "at yvo_query: " and the code's text, then, on the lines after it, the
 * same reasons as the table's error_message; a failure that comes without a
 * table (a refused argument, an entry the cluster refused) has its reason
 * in the last error alone. So a program may print either.
 *
 * How long a result lives: the table belongs to the handle until
 * yvo_release(handle, result) or yvo_close; its names, cells, byte ranges and
 * error_message live exactly as long. A later yvo_query does not touch it.
 * Threads: a table handed out is not changed afterwards (nothing in it is
 * computed on a first read), so any number of threads may read its cells at
 * once, and call yvo_query_to_arrow and yvo_query_copy_results on it side
 * by side. Its release must wait until every thread is done with it: a
 * thread that reads a table another thread released reads freed memory.
 *
 * Files: IMPORT reads, and COPY (SELECT ...) INTO writes, any path the
 * calling process can reach, with its rights, on its machine: IMPORT reads
 * CSV, TSV and Parquet files, and only regular files: a FIFO, a socket, a
 * device or a folder is refused at once ("not a regular file"), never
 * waited on. COPY writes CSV, TSV or Parquet, creating missing folders; it
 * writes a new file (mode 0600, readable and writable by its owner only)
 * beside the target and renames it over the target only once every byte is
 * written and flushed, so that a COPY that fails (a full disk, a quota, the
 * file-size limit) leaves an existing file as it was, or no file, and
 * removes the folders it made. It refuses as its target a symbolic link, a
 * file it may not write, and anything that is not a regular file, before
 * writing anything. A service that passes its users' statements to
 * yvo_query grants them that access to its files: check or refuse IMPORT
 * and COPY before.
 * A COPY reads as the bulk reader does (reader.h, "Time-out"): the table's
 * check, the reader's start and each later block are sent again twice,
 * 100 ms and then 200 ms later, when a node leaves them unanswered past
 * the handle's time-out, so that nodes that stop answering end it within
 * three time-outs and the pauses with yvo_e_timeout, the old file kept
 * (four when they stop between the schema and the shards' listing, which
 * is passed over when it fails).
 * A successful IMPORT or COPY may still carry messages in error_message:
 * the rows and cells IMPORT left out (up to its MAX_ERRORS), or the bytes of
 * invalid UTF-8 COPY dropped from text.
 *
 * Conflicts. A statement that a node refuses as a conflict with a commit
 * applied nothing there and is run again. A SELECT or a COPY runs again at
 * most five times, after growing pauses, none of them ending past the
 * handle's time-out, each retry logged at level warning (log.h); then it fails with
 * yvo_e_conflict, and the last error says how often it was retried. Any
 * other statement is run again for up to the handle's transaction wait. */
YVO_API yvo_error_t yvo_query(yvo_handle_t handle, const char * query, yvo_query_result_t ** result);

/* Runs a FIND expression (tags, negated tags, entry type, prefix or suffix).
 * *aliases receives an array of *alias_count zero-terminated aliases, or NULL
 * and 0 when nothing matches; release the array once. */
YVO_API yvo_error_t yvo_query_find(yvo_handle_t handle, const char * query, const char *** aliases,
                                   size_t * alias_count);

/* Prepares a statement without running it; *result receives a table that
 * describes the result's columns: their names, and one row holding one cell
 * per column, the null of the column's type (NaN doubles, INT64_MIN
 * integers and times, null blobs and strings; a cell of type
 * yvo_query_result_none where no type can be told). A statement that
 * returns no rows gives 0 and no table. A statement refused while prepared
 * gives its code and a table without columns that carries the reasons;
 * an unqualified column that two tables of the statement hold gives
 * yvo_e_invalid_argument. An empty text gives yvo_e_invalid_argument; a
 * text that does not parse comes back as with yvo_query. Statement kinds
 * the library cannot prepare yet give yvo_e_not_implemented. */
YVO_API yvo_error_t yvo_query_validate(yvo_handle_t handle, const char * query, yvo_query_result_t ** result);

/* Cuts one statement into several by time: the statement is prepared as if
 * to run, and its ranges are cut where the shard counts of its tables say, each
 * piece the same text with one RANGE in place of the statement's ranges.
 * A piece spans at most the handle's batch load of the shards each table
 * holds (yvo_option_set_client_max_batch_load, 256 by default; 0 cuts
 * nothing): a range over 1000 daily shards that hold rows comes back as 4
 * pieces of at most 256 days, cut at shard boundaries. The pieces together read what the statement reads,
 * each row in one piece; run them side by side, on handles of their own
 * or one after the other, and put their rows together.
 * *out receives an array of *count zero-terminated texts; the array and each
 * text are released one by one (each text by its data pointer). A statement
 * that cannot be cut (no explicit range, an ASOF JOIN, aggregations,
 * ORDERBOOK or SLIPPAGE) comes back whole as the only text. An empty text
 * gives yvo_e_invalid_query; a text that does not parse gives its code and
 * nothing. */
YVO_API yvo_error_t yvo_query_split(yvo_handle_t handle, const char * query, yvo_string_t ** out,
                                    size_t * count);

/* Converts a result table into Arrow columns; the export holds copies of the
 * values, so the table may be released before or after it. The table is
 * either one this handle handed out and still holds, or one of the caller's
 * own; a table released (through any handle), another handle's, or any other
 * object the library handed out gives yvo_e_invalid_argument, and nothing of
 * it is read.
 *
 * Counts (count, distinct_count, adjacent_count and the other counts) are
 * int64 ("l"), signed. A timestamp cell is an int64 count of nanoseconds
 * since the epoch in a field without a zone ("tsn:"): the instant in UTC, or,
 * on a handle with a time zone (yvo_option_set_timezone), the wall-clock
 * time of that zone, as the table's cells hold it.
 *
 * Every array has one slot per row of the table (length 0 for a table
 * without rows). A column's Arrow type follows the kind of its first cell
 * that is not NULL: float64 ("g"), binary ("z"), int64 ("l", also for
 * counts), timestamp in nanoseconds without a zone ("tsn:"), utf8 ("u"),
 * or a list of these for the array kinds. A column whose cells are all NULL
 * (or a table without rows) takes the type of the column the statement
 * names or computes, in a table that yvo_query, yvo_query_copy_results or
 * yvo_query_validate handed out: int64 for an INT64 column, utf8 for a
 * STRING or SYMBOL column, and so on; where the statement gives the column
 * no type, and in a table of the caller's own (which records no types),
 * it is of the null type ("n"), every slot null. */
YVO_API yvo_error_t yvo_query_to_arrow(yvo_handle_t handle, const yvo_query_result_t * result,
                                       yvo_query_arrow_result_t ** result_copy);

/* A deep copy of a result table that this handle handed out (by yvo_query,
 * yvo_query_validate or yvo_query_copy_results); anything else gives
 * yvo_e_invalid_argument. */
YVO_API yvo_error_t yvo_query_copy_results(yvo_handle_t handle, const yvo_query_result_t * result,
                                           yvo_query_result_t ** result_copy);

YVO_EXTERN_C_END

#endif /* YVO_QUERY_H */
