#ifndef YVO_EXPORT_H
#define YVO_EXPORT_H

/* Marks a function of the flat interface as exported from libyvo. */
#if defined(__GNUC__)
#define YVO_API __attribute__((visibility("default")))
#else
#define YVO_API
#endif

#ifdef __cplusplus
#define YVO_EXTERN_C_BEGIN extern "C" {
#define YVO_EXTERN_C_END }
#else
#define YVO_EXTERN_C_BEGIN
#define YVO_EXTERN_C_END
#endif

/* The enumerations of the flat interface are int-sized. In C++ they say so,
 * so that any int a caller passes is a value of the type (the library checks
 * it) rather than one outside the enumeration's range. */
#if defined(__cplusplus)
#define YVO_ENUM_BASE : int
#else
#define YVO_ENUM_BASE
#endif

/* Checks a record layout of the binary interface at compile time, in C11 and C++. */
#if defined(__cplusplus)
#define YVO_LAYOUT_ASSERT(condition, text) static_assert(condition, text)
#else
#define YVO_LAYOUT_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#endif /* YVO_EXPORT_H */
