#ifndef YVO_ENTRY_TYPE_H
#define YVO_ENTRY_TYPE_H

#include <yvo/export.h>

#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* The type of a stored entry as the flat interface reports it (32-bit,
 * signed). Besides the named values, 10 (double), 11 (timestamp), 12 (string),
 * 20 to 24, 30 to 34 and 50 are the cluster's own type numbers passed through
 * unchanged. C++ gives the enumeration its full 32-bit range so that those
 * numbers are valid values there too; C enumerations are int already. */
#if defined(__cplusplus)
typedef enum yvo_entry_type_t : int32_t
#else
typedef enum yvo_entry_type_t
#endif
{
    yvo_entry_uninitialized = -1,
    yvo_entry_blob = 0,
    yvo_entry_integer = 1,
    yvo_entry_hset = 2,
    yvo_entry_tag = 3,
    yvo_entry_deque = 4,
    yvo_entry_stream = 5,
    yvo_entry_ts = 6
} yvo_entry_type_t;

#if defined(__cplusplus)
static_assert(sizeof(yvo_entry_type_t) == 4, "yvo_entry_type_t is 32 bits");
#else
_Static_assert(sizeof(yvo_entry_type_t) == 4, "yvo_entry_type_t is 32 bits");
#endif

YVO_EXTERN_C_END

#endif /* YVO_ENTRY_TYPE_H */
