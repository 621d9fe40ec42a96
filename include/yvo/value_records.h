#ifndef YVO_VALUE_RECORDS_H
#define YVO_VALUE_RECORDS_H

#include <yvo/export.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* A point in time: seconds and nanoseconds since the Unix epoch. The null
 * timestamp has both fields at the smallest 64-bit value. */
typedef struct yvo_timespec_t
{
    int64_t tv_sec;
    int64_t tv_nsec;
} yvo_timespec_t;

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

#if defined(__cplusplus)
#define YVO_VALUE_RECORDS_ASSERT(condition, text) static_assert(condition, text)
#else
#define YVO_VALUE_RECORDS_ASSERT(condition, text) _Static_assert(condition, text)
#endif

YVO_VALUE_RECORDS_ASSERT(sizeof(yvo_timespec_t) == 16, "yvo_timespec_t is 16 bytes");
YVO_VALUE_RECORDS_ASSERT(offsetof(yvo_timespec_t, tv_nsec) == 8, "tv_nsec at offset 8");
YVO_VALUE_RECORDS_ASSERT(sizeof(yvo_string_t) == 16, "yvo_string_t is 16 bytes");
YVO_VALUE_RECORDS_ASSERT(offsetof(yvo_string_t, length) == 8, "length at offset 8");
YVO_VALUE_RECORDS_ASSERT(sizeof(yvo_blob_t) == 16, "yvo_blob_t is 16 bytes");
YVO_VALUE_RECORDS_ASSERT(offsetof(yvo_blob_t, content_length) == 8, "content_length at offset 8");

#undef YVO_VALUE_RECORDS_ASSERT

YVO_EXTERN_C_END

#endif /* YVO_VALUE_RECORDS_H */
