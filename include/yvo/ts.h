#ifndef YVO_TS_H
#define YVO_TS_H

/* Time-series tables: create them, add columns, read their definition,
 * change their time to live, list their shards, expire data by size, remove
 * single buckets and corrupt stored data for repair work.
 *
 * Units: shard sizes in milliseconds; times to live in milliseconds, a whole
 * number of seconds (0 for no expiry); bucket starts in milliseconds since the
 * epoch. Results that the library hands out (metadata, column arrays, shard
 * arrays) belong to the handle: release them with yvo_release, or they are
 * freed when the handle is closed. */

#include <yvo/batch_push.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* One column of a table definition. */
typedef struct yvo_ts_column_info_t
{
    const char * name;
    yvo_ts_column_type_t type;
} yvo_ts_column_info_t;

/* A column with its symbol table: symbol columns need one, other columns
 * leave it NULL (the library hands out an empty text, never NULL). */
typedef struct yvo_ts_column_info_ex_t
{
    const char * name;
    yvo_ts_column_type_t type;
    const char * symtable;
} yvo_ts_column_info_ex_t;

/* How the window of an aggregated table is measured. */
typedef enum yvo_aggregation_window_type_t YVO_ENUM_BASE
{
    yvo_aggregation_window_time = 0,
    yvo_aggregation_window_count = 1
} yvo_aggregation_window_type_t;

/* The aggregation number a definition stores, widened. */
typedef uint32_t yvo_ts_aggregation_type_t;

/* One output column of an aggregated table. index: the position, among the
 * definition's declared columns, of the column the aggregation reads. */
typedef struct yvo_ts_aggregated_column_info_t
{
    yvo_ts_column_info_ex_t info;
    yvo_ts_aggregation_type_t aggregation;
    uint64_t index;
} yvo_ts_aggregated_column_info_t;

/* Window size then hop size: milliseconds for a time window, points for a
 * window counted in points. */
typedef union yvo_aggregation_window_params_t {
    struct
    {
        uint64_t size;
        uint64_t hop;
    } window;
    uint64_t values[2];
} yvo_aggregation_window_params_t;

/* The definition of an aggregated table; watermark in milliseconds. */
typedef struct yvo_aggregated_table_t
{
    yvo_aggregation_window_type_t window_type;
    yvo_aggregation_window_params_t window_params;
    const yvo_ts_aggregated_column_info_t * columns;
    uint64_t column_count;
    uint64_t sample_size;
    uint64_t watermark;
} yvo_aggregated_table_t;

/* A table's definition; ttl in milliseconds (0: no expiry); aggregated is
 * NULL for an ordinary table. */
typedef struct yvo_ts_metadata_t
{
    const yvo_ts_column_info_ex_t * columns;
    uint64_t column_count;
    uint64_t shard_size;
    uint64_t ttl;
    const yvo_aggregated_table_t * aggregated;
} yvo_ts_metadata_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_ts_column_info_t) == 16, "yvo_ts_column_info_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_column_info_t, type) == 8, "type at offset 8");
YVO_LAYOUT_ASSERT(sizeof(yvo_ts_column_info_ex_t) == 24, "yvo_ts_column_info_ex_t is 24 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_column_info_ex_t, type) == 8, "type at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_column_info_ex_t, symtable) == 16, "symtable at offset 16");
YVO_LAYOUT_ASSERT(sizeof(yvo_aggregation_window_type_t) == 4, "yvo_aggregation_window_type_t is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_ts_aggregated_column_info_t) == 40,
                  "yvo_ts_aggregated_column_info_t is 40 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_aggregated_column_info_t, aggregation) == 24, "aggregation at offset 24");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_aggregated_column_info_t, index) == 32, "index at offset 32");
YVO_LAYOUT_ASSERT(sizeof(yvo_aggregation_window_params_t) == 16, "window parameters are 16 bytes");
YVO_LAYOUT_ASSERT(sizeof(yvo_aggregated_table_t) == 56, "yvo_aggregated_table_t is 56 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_aggregated_table_t, window_params) == 8, "window_params at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_aggregated_table_t, columns) == 24, "columns at offset 24");
YVO_LAYOUT_ASSERT(offsetof(yvo_aggregated_table_t, column_count) == 32, "column_count at offset 32");
YVO_LAYOUT_ASSERT(offsetof(yvo_aggregated_table_t, sample_size) == 40, "sample_size at offset 40");
YVO_LAYOUT_ASSERT(offsetof(yvo_aggregated_table_t, watermark) == 48, "watermark at offset 48");
YVO_LAYOUT_ASSERT(sizeof(yvo_ts_metadata_t) == 40, "yvo_ts_metadata_t is 40 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_metadata_t, column_count) == 8, "column_count at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_metadata_t, shard_size) == 16, "shard_size at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_metadata_t, ttl) == 24, "ttl at offset 24");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_metadata_t, aggregated) == 32, "aggregated at offset 32");

/* Creates a table without expiry. The first column must be "$timestamp" of
 * type timestamp; shard_size must be within [1, 9223372036854] ms. */
YVO_API yvo_error_t yvo_ts_create(yvo_handle_t handle, const char * name, uint64_t shard_size,
                                  const yvo_ts_column_info_t * columns, uint64_t column_count);
/* The same with symbol tables and a time to live (ms, whole seconds); the
 * shard size as yvo_ts_create takes it (9223372036854775807 is an unbounded
 * shard), a refused one named with its range in the last error. */
YVO_API yvo_error_t yvo_ts_create_ex(yvo_handle_t handle, const char * name, uint64_t shard_size,
                                     const yvo_ts_column_info_ex_t * columns, uint64_t column_count,
                                     uint64_t ttl);

/* Adds columns to an existing table. */
YVO_API yvo_error_t yvo_ts_insert_columns(yvo_handle_t handle, const char * name,
                                          const yvo_ts_column_info_t * columns, uint64_t column_count);
YVO_API yvo_error_t yvo_ts_insert_columns_ex(yvo_handle_t handle, const char * name,
                                             const yvo_ts_column_info_ex_t * columns, uint64_t column_count);

/* The table's definition, read from the cluster, or from the handle's table
 * cache when it holds the table. */
YVO_API yvo_error_t yvo_ts_get_metadata(yvo_handle_t handle, const char * name,
                                        yvo_ts_metadata_t ** metadata);
YVO_API yvo_error_t yvo_ts_get_table_metadata_cached(yvo_handle_t handle, const char * name,
                                                     yvo_ts_metadata_t ** metadata);

YVO_API yvo_error_t yvo_ts_get_shard_size(yvo_handle_t handle, const char * name, uint64_t * shard_size);

/* Sets the time to live (ms, whole seconds; 0 for none: this call removes
 * a table's time to live, which ALTER TABLE ... SET TTL does not). A
 * shard's rows expire once the shard's end (its start plus the shard size)
 * and then the time to live have passed. The rows the table holds are moved
 * to the buckets the new time to live names, as ALTER TABLE ... SET TTL
 * moves them (docs/query-language.md, "ALTER TABLE"): a move that stops on a
 * fault answers yvo_e_partial_failure, the last error saying that the time
 * to live is set, how many shards still hold rows under the earlier one, and
 * to call again, which finishes the move; yvo_e_resource_locked when
 * another client still moves the table's rows after the handle's time-out
 * (the call waits for it until then). A change to another time to live
 * first finishes the move an earlier change left. The handle's time-out
 * bounds the whole call, every shard's move included: a move that runs out
 * of it answers as a move stopped by a fault does. An aggregated table that
 * holds rows keeps its time to live (yvo_e_operation_not_permitted, the
 * last error saying why and what to do): its rows are what its window made
 * and cannot be moved; one that holds none takes the change. */
YVO_API yvo_error_t yvo_ts_set_ttl(yvo_handle_t handle, const char * name, uint64_t ttl);

/* The table's columns in schema order, without "$timestamp". */
YVO_API yvo_error_t yvo_ts_list_columns(yvo_handle_t handle, const char * name,
                                        yvo_ts_column_info_t ** columns, uint64_t * column_count);
YVO_API yvo_error_t yvo_ts_list_columns_ex(yvo_handle_t handle, const char * name,
                                           yvo_ts_column_info_ex_t ** columns, uint64_t * column_count);

/* The start of every shard that holds data, ascending, ms since the epoch. */
YVO_API yvo_error_t yvo_ts_get_shards(yvo_handle_t handle, const char * name, int64_t ** shards,
                                      uint64_t * shard_count);

/* Asks every node to keep about size divided among the nodes. */
YVO_API yvo_error_t yvo_ts_expire_by_size(yvo_handle_t handle, const char * name, uint64_t size);

/* Removes one bucket, named by its key or by its table and start. A removal
 * whose request reached the node while its answer was lost, late or
 * unreadable may have been made, and answers yvo_e_partial_failure with what
 * is known in the last error ("Removing bucket 'b': the request reached node
 * ...; ... the bucket may have been removed. Read the table before making
 * the call again."); any other failure removed nothing. */
YVO_API yvo_error_t yvo_ts_bucket_nuke_by_id(yvo_handle_t handle, const char * bucket_id);
YVO_API yvo_error_t yvo_ts_bucket_nuke_by_name(yvo_handle_t handle, const char * name, int64_t bucket_start);

/* Repair aid: corrupts the table's stored data within the range; kind is
 * chosen by the cluster, 0 to 255. */
YVO_API yvo_error_t yvo_ts_corrupt_table(yvo_handle_t handle, const char * name, const yvo_ts_range_t * range,
                                         uint32_t kind);

YVO_EXTERN_C_END

#endif /* YVO_TS_H */
