#ifndef YVO_READER_H
#define YVO_READER_H

/* Readers of time-series tables. The bulk reader reads several tables that
 * share one schema, each over its own time ranges, and hands the rows out in
 * blocks of column arrays, the record a batch push takes. A reader and every
 * block it hands out are released with yvo_release on the handle; a block
 * stays readable after its reader is released. */

#include <yvo/batch_push.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

typedef struct yvo_bulk_reader_internal * yvo_bulk_reader_t;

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
 * `column_count` 0; "$table" and "$timestamp" may be named). The first
 * table's first shards are fetched before it returns. */
YVO_API yvo_error_t yvo_bulk_reader_fetch(yvo_handle_t handle, const char ** columns, size_t column_count,
                                          const yvo_bulk_reader_table_t * tables, size_t table_count,
                                          yvo_bulk_reader_t * reader);

/* The next `row_count` rows (every remaining row with 0) as one block, in
 * table order then time order; yvo_e_iterator_end with a null output when
 * no row is left. Missing values are null: NaN, INT64_MIN, {INT64_MIN,
 * INT64_MIN}, or a null pointer of length 0. Symbol columns come out as
 * strings. */
YVO_API yvo_error_t yvo_bulk_reader_get_data(yvo_bulk_reader_t reader, yvo_exp_batch_push_table_data_t ** data,
                                             size_t row_count);

/* The same rows as one Arrow record batch (a struct array with one child
 * per output column) behind an Arrow C stream the library allocated; release
 * it with yvo_release. "$table" and "$timestamp" are never null; NaN, the
 * smallest integer, the null timestamp and empty byte strings are null. */
YVO_API yvo_error_t yvo_bulk_reader_get_data_arrow(yvo_bulk_reader_t reader, struct ArrowArrayStream ** stream,
                                                   size_t row_count);

YVO_EXTERN_C_END

#endif
