#ifndef YVO_OPERATION_H
#define YVO_OPERATION_H

/* The record of one operation of a batch: what to do, on which entry, with
 * which arguments, and where its results go. A batch is a contiguous array of
 * records; the library writes each record's `error` and its results, and
 * never allocates or frees a record. Result contents stay valid until the
 * address of the batch's first record is released. */

#include <yvo/entry_type.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/value_records.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* 32-bit kinds; 3, 6 and 7 are not kinds and are refused. */
typedef enum yvo_operation_type_t
{
    yvo_op_blob_get = 0,
    yvo_op_blob_put = 1,
    yvo_op_blob_update = 2,
    yvo_op_blob_compare_and_swap = 4,
    yvo_op_blob_get_and_update = 5,
    yvo_op_has_tag = 8,
    yvo_op_int_put = 9,
    yvo_op_int_update = 10,
    yvo_op_int_get = 11,
    yvo_op_int_add = 12,
    yvo_op_get_entry_type = 13,
    yvo_op_get_entry = 14,
    yvo_op_double_put = 15,
    yvo_op_double_update = 16,
    yvo_op_double_get = 17,
    yvo_op_double_add = 18,
    yvo_op_string_get = 19,
    yvo_op_string_put = 20,
    yvo_op_string_update = 21,
    yvo_op_string_compare_and_swap = 22,
    yvo_op_string_get_and_update = 23,
    yvo_op_timestamp_put = 24,
    yvo_op_timestamp_update = 25,
    yvo_op_timestamp_get = 26,
    yvo_op_timestamp_add = 27,
    yvo_op_blob_remove = 28,
    yvo_op_int_remove = 29,
    yvo_op_double_remove = 30,
    yvo_op_string_remove = 31,
    yvo_op_timestamp_remove = 32,
    yvo_op_trim = 33,
    yvo_op_remove_tag_links = 34,
    yvo_op_insert_tag_root = 35,
    yvo_op_attach_tag = 36,
    yvo_op_detach_tag = 37
} yvo_operation_type_t;

/* Expiry times are milliseconds since the epoch: 0 never expires. */

/* Gets of blobs and strings: `content_size` in is the number of bytes wanted
 * (0 for all) and out the number received. */
typedef struct yvo_operation_get_t
{
    const void * content;
    uint64_t content_size;
    uint64_t content_offset;
} yvo_operation_get_t;

/* Puts and updates of blobs and strings. */
typedef struct yvo_operation_put_t
{
    const void * content;
    uint64_t content_size;
    int64_t expiry_time;
} yvo_operation_put_t;

typedef struct yvo_operation_compare_and_swap_t
{
    const void * old_content;
    uint64_t old_content_size;
    const void * new_content;
    uint64_t new_content_size;
    const void * comparand;
    uint64_t comparand_size;
    int64_t expiry_time;
} yvo_operation_compare_and_swap_t;

typedef struct yvo_operation_get_and_update_t
{
    const void * old_content;
    uint64_t old_content_size;
    const void * new_content;
    uint64_t new_content_size;
    int64_t expiry_time;
} yvo_operation_get_and_update_t;

/* The tag of the tag kinds (has, insert root, attach, detach). */
typedef struct tag_update_attach_t
{
    const char * tag;
} tag_update_attach_t;

typedef struct yvo_operation_int_put_t
{
    int64_t value;
    int64_t expiry_time;
} yvo_operation_int_put_t;

typedef struct yvo_operation_int_get_t
{
    int64_t value;
} yvo_operation_int_get_t;

typedef struct yvo_operation_int_add_t
{
    int64_t result;
    int64_t addend;
} yvo_operation_int_add_t;

typedef struct yvo_operation_entry_type_t
{
    yvo_entry_type_t entry_type;
} yvo_operation_entry_type_t;

/* Any value: `entry_type` tells which of the fields holds it (-1 none,
 * 0 content, 1 int_value, 10 double_value, 11 timestamp_value). */
typedef struct yvo_operation_get_entry_t
{
    yvo_entry_type_t entry_type;
    const void * content;
    uint64_t content_size;
    int64_t int_value;
    double double_value;
    yvo_timespec_t timestamp_value;
} yvo_operation_get_entry_t;

typedef struct yvo_operation_double_put_t
{
    double value;
    int64_t expiry_time;
} yvo_operation_double_put_t;

typedef struct yvo_operation_double_get_t
{
    double value;
} yvo_operation_double_get_t;

typedef struct yvo_operation_double_add_t
{
    double result;
    double addend;
} yvo_operation_double_add_t;

typedef struct yvo_operation_timestamp_put_t
{
    yvo_timespec_t value;
    int64_t expiry_time;
} yvo_operation_timestamp_put_t;

typedef struct yvo_operation_timestamp_get_t
{
    yvo_timespec_t value;
} yvo_operation_timestamp_get_t;

typedef struct yvo_operation_timestamp_add_t
{
    yvo_timespec_t result;
    yvo_timespec_t addend;
} yvo_operation_timestamp_add_t;

/* The number of bytes a trim removed, as the node reports it. */
typedef struct yvo_operation_trim_t
{
    uint64_t size;
} yvo_operation_trim_t;

typedef struct yvo_operation_t
{
    yvo_operation_type_t type;
    /* The entry's name, not owned; read up to 1024 bytes. */
    const char * alias;
    /* Written by the library: the operation's outcome. */
    yvo_error_t error;
    union {
        yvo_operation_get_t blob_get;
        yvo_operation_put_t blob_put;
        yvo_operation_put_t blob_update;
        yvo_operation_compare_and_swap_t blob_cas;
        yvo_operation_get_and_update_t blob_get_and_update;
        tag_update_attach_t has_tag;
        yvo_operation_int_put_t int_put;
        yvo_operation_int_put_t int_update;
        yvo_operation_int_get_t int_get;
        yvo_operation_int_add_t int_add;
        yvo_operation_entry_type_t get_entry_type;
        yvo_operation_get_entry_t get_entry;
        yvo_operation_double_put_t double_put;
        yvo_operation_double_put_t double_update;
        yvo_operation_double_get_t double_get;
        yvo_operation_double_add_t double_add;
        yvo_operation_get_t string_get;
        yvo_operation_put_t string_put;
        yvo_operation_put_t string_update;
        yvo_operation_compare_and_swap_t string_cas;
        yvo_operation_get_and_update_t string_get_and_update;
        yvo_operation_timestamp_put_t timestamp_put;
        yvo_operation_timestamp_put_t timestamp_update;
        yvo_operation_timestamp_get_t timestamp_get;
        yvo_operation_timestamp_add_t timestamp_add;
        yvo_operation_trim_t trim;
        tag_update_attach_t insert_tag_root;
        tag_update_attach_t attach_tag;
        tag_update_attach_t detach_tag;
    };
} yvo_operation_t;

#if defined(__cplusplus)
#define YVO_OPERATION_ASSERT(condition, text) static_assert(condition, text)
#else
#define YVO_OPERATION_ASSERT(condition, text) _Static_assert(condition, text)
#endif

YVO_OPERATION_ASSERT(sizeof(yvo_operation_type_t) == 4, "yvo_operation_type_t is 32 bits");
YVO_OPERATION_ASSERT(offsetof(yvo_operation_t, alias) == 8, "alias at offset 8");
YVO_OPERATION_ASSERT(offsetof(yvo_operation_t, error) == 16, "error at offset 16");
YVO_OPERATION_ASSERT(offsetof(yvo_operation_t, blob_get) == 24, "kind part at offset 24");
YVO_OPERATION_ASSERT(sizeof(yvo_operation_compare_and_swap_t) == 56, "compare and swap is 56 bytes");
YVO_OPERATION_ASSERT(sizeof(yvo_operation_get_entry_t) == 56, "any value is 56 bytes");
YVO_OPERATION_ASSERT(offsetof(yvo_operation_get_entry_t, timestamp_value) == 40, "timestamp_value at 40");
YVO_OPERATION_ASSERT(sizeof(yvo_operation_t) == 80, "yvo_operation_t is 80 bytes");

YVO_EXTERN_C_END

#endif /* YVO_OPERATION_H */
