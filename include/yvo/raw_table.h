#ifndef YVO_RAW_TABLE_H
#define YVO_RAW_TABLE_H

/* A table's stored data as opaque serialized chunks: listed by key, read out
 * of every node at once with an iteration, and written back into a one-node
 * cluster. The chunks' contents are the nodes' own; the client passes them
 * through unchanged. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* Options of a put or an iteration; a NULL pointer means flag 0 and count 0.
 * `flag`: any value other than 0 means set. `count` (also named `parameter`)
 * is read only when an iteration begins. */
typedef struct yvo_raw_table_options_t
{
    int32_t flag;
    union {
        uint64_t count;
        uint64_t parameter;
    };
} yvo_raw_table_options_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_raw_table_options_t) == 16, "yvo_raw_table_options_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_raw_table_options_t, count) == 8, "count at offset 8");

/* One serialized chunk: its bytes and their count. An empty chunk is
 * {NULL, 0}; a NULL `data` with a non-zero `size` is refused. */
typedef struct yvo_raw_table_serialized_chunk_t
{
    const void * data;
    uint64_t size;
} yvo_raw_table_serialized_chunk_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_raw_table_serialized_chunk_t) == 16,
                  "yvo_raw_table_serialized_chunk_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_raw_table_serialized_chunk_t, size) == 8, "size at offset 8");

/* One key under which a node holds a table's raw data: the node's key type,
 * the key bytes ({NULL, 0} when empty) and the number that came with it. */
typedef struct yvo_raw_table_key_t
{
    uint32_t type;
    const void * data;
    uint64_t size;
    uint64_t number;
} yvo_raw_table_key_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_raw_table_key_t) == 32, "yvo_raw_table_key_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_raw_table_key_t, data) == 8, "data at offset 8");
YVO_LAYOUT_ASSERT(offsetof(yvo_raw_table_key_t, size) == 16, "size at offset 16");
YVO_LAYOUT_ASSERT(offsetof(yvo_raw_table_key_t, number) == 24, "number at offset 24");

/* A running iteration. Give it back with yvo_release: that closes the
 * iteration on every node. */
typedef struct yvo_raw_table_iterator_internal yvo_raw_table_iterator_internal;
typedef yvo_raw_table_iterator_internal * yvo_raw_table_iterator_t;

/* Begins an iteration over the table's raw data on every node. *it is set to
 * NULL first, then to the new iterator. */
YVO_API yvo_error_t yvo_raw_table_data_iteration_begin(yvo_handle_t handle, const char * table,
                                                       const yvo_raw_table_options_t * options,
                                                       yvo_raw_table_iterator_t * it);

/* The next chunk of every node: *batch_count records, one per node, a node
 * without data left giving {NULL, 0}. Give the array back with yvo_release.
 * When no node has data left the result is yvo_e_iterator_end, with a NULL
 * array and a count of 0. */
YVO_API yvo_error_t yvo_raw_table_data_iteration_next(yvo_raw_table_iterator_t it,
                                                      yvo_raw_table_serialized_chunk_t ** batches,
                                                      uint64_t * batch_count);

/* Asks every node to drop all its raw-table iterations. */
YVO_API yvo_error_t yvo_raw_table_data_iteration_close_all(yvo_handle_t handle);

/* The keys of the table's raw data on every node, in the order the nodes
 * answered; NULL and 0 when there are none. Give the array back with
 * yvo_release: that also frees the key bytes. */
YVO_API yvo_error_t yvo_raw_table_get_all_keys(yvo_handle_t handle, const char * table, int32_t flag,
                                               yvo_raw_table_key_t ** keys, uint64_t * key_count);

/* Writes chunks back, in order, into a cluster of exactly one node (else
 * yvo_e_invalid_argument, with nothing sent). */
YVO_API yvo_error_t yvo_put_raw_table_data(yvo_handle_t handle, const char * table,
                                           const yvo_raw_table_options_t * options,
                                           const yvo_raw_table_serialized_chunk_t * batches,
                                           uint64_t batch_count);

/* The symbol tables the table's symbol columns use, as one JSON text (UTF-8,
 * zero-terminated, *json_length bytes without the zero):
 *   [{"symtable":"name","entries":[{"code":0,"symbol":"text"},...]},...]
 * one object per symbol table, by ascending name; "[]" for a table without
 * symbol columns. Give the text back with yvo_release. */
YVO_API yvo_error_t yvo_ts_bulk_symtables_export(yvo_handle_t handle, const char * table, const char ** json,
                                                 size_t * json_length);

/* Creates the symbol tables a text as the export writes it describes (keys
 * looked up by name, other keys ignored; codes 0 to 999999, symbols of at
 * most 1024 bytes). The whole text is checked, and every table tested for
 * existence, before anything is written: a table that exists already fails
 * the import with yvo_e_alias_already_exists unless options->flag is set,
 * which leaves existing tables untouched. Each table is written in a
 * transaction of its own: a failure once an earlier table of the text was
 * written, or where a table may stand (a node that never confirmed its
 * commit or its rollback), is yvo_e_partial_failure or
 * yvo_e_transaction_partial_failure, and the last error names the tables
 * written; export the symbol tables and compare before importing again. */
YVO_API yvo_error_t yvo_ts_bulk_symtables_import(yvo_handle_t handle, const yvo_raw_table_options_t * options,
                                                 const char * json, size_t json_length);

YVO_EXTERN_C_END

#endif
