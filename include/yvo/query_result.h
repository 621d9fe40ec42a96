#ifndef YVO_QUERY_RESULT_H
#define YVO_QUERY_RESULT_H

/* The cells of a query result: a value kind and a 16-byte payload whose
 * layout the kind decides. A cell does not own what its pointers refer to. */

#include <yvo/export.h>

#include <stddef.h>
#include <stdint.h>

YVO_EXTERN_C_BEGIN

/* The kind of a result value, and of a result column. */
typedef int32_t yvo_query_result_value_type_t;

#define yvo_query_result_none ((yvo_query_result_value_type_t)-1)
#define yvo_query_result_double ((yvo_query_result_value_type_t)0)
#define yvo_query_result_blob ((yvo_query_result_value_type_t)1)
#define yvo_query_result_int64 ((yvo_query_result_value_type_t)2)
#define yvo_query_result_timestamp ((yvo_query_result_value_type_t)3)
#define yvo_query_result_count ((yvo_query_result_value_type_t)4)
#define yvo_query_result_string ((yvo_query_result_value_type_t)5)
#define yvo_query_result_array_double ((yvo_query_result_value_type_t)6)
#define yvo_query_result_array_int64 ((yvo_query_result_value_type_t)7)
#define yvo_query_result_array_blob ((yvo_query_result_value_type_t)8)
#define yvo_query_result_array_timestamp ((yvo_query_result_value_type_t)9)
#define yvo_query_result_array_string ((yvo_query_result_value_type_t)10)

/* One cell. By type, the payload holds: none, all zero; double, the value;
 * blob and string, a pointer to the bytes and their count; int64, the value;
 * timestamp, seconds then nanoseconds; count, the unsigned count; arrays, a
 * pointer to the first element and the element count. A NULL value is a cell
 * of type none with a zero payload. */
typedef struct yvo_point_result_t
{
    yvo_query_result_value_type_t type;
    uint64_t payload[2];
} yvo_point_result_t;

YVO_LAYOUT_ASSERT(sizeof(yvo_query_result_value_type_t) == 4, "value kind is 32 bits");
YVO_LAYOUT_ASSERT(sizeof(yvo_point_result_t) == 24, "yvo_point_result_t is 24 bytes");
YVO_LAYOUT_ASSERT(offsetof(yvo_point_result_t, payload) == 8, "payload at offset 8");

YVO_EXTERN_C_END

#endif /* YVO_QUERY_RESULT_H */
