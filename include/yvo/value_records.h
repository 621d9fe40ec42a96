#ifndef YVO_VALUE_RECORDS_H
#define YVO_VALUE_RECORDS_H

/* Plain value records shared by the families of the flat interface. Every
 * record has natural alignment on the 64-bit little-endian platform; the
 * layouts are part of the binary interface and checked below. */

#include <yvo/export.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* A point in time: seconds and nanoseconds since the Unix epoch. */
typedef struct yvo_timespec_t
{
    int64_t tv_sec;
    int64_t tv_nsec;
} yvo_timespec_t;

/* A time range, valid when begin is not after end. */
typedef struct yvo_ts_range_t
{
    yvo_timespec_t begin;
    yvo_timespec_t end;
} yvo_ts_range_t;

/* A text handed to the caller: length in bytes, without the terminating zero. */
typedef struct yvo_string_t
{
    const char * data;
    size_t length;
} yvo_string_t;

/* Bytes of a blob value. */
typedef struct yvo_blob_t
{
    const void * content;
    size_t content_length;
} yvo_blob_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_timespec_t) == 16, "yvo_timespec_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_timespec_t, tv_nsec) == 8, "tv_nsec at offset 8");
YVO_LAYOUT_ASSERT(sizeof(yvo_ts_range_t) == 32, "yvo_ts_range_t is 32 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_ts_range_t, end) == 16, "end at offset 16");
YVO_LAYOUT_ASSERT(sizeof(yvo_string_t) == 16, "yvo_string_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_string_t, length) == 8, "length at offset 8");
YVO_LAYOUT_ASSERT(sizeof(yvo_blob_t) == 16, "yvo_blob_t is 16 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_blob_t, content_length) == 8, "content_length at offset 8");

YVO_EXTERN_C_END

#endif /* YVO_VALUE_RECORDS_H */
