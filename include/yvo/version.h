#ifndef YVO_VERSION_H
#define YVO_VERSION_H

#include <yvo/export.h>

YVO_EXTERN_C_BEGIN

/* The library's version text, e.g. "3.14.3". Constant; never freed.
 * The shared library's soname is libyvo.so.3, after the first number: a
 * program built against the headers of any 3.x.y runs with any later 3.x.y
 * library without being built again (the same functions, codes and record
 * layouts, whose sizes and offsets the headers check with static
 * assertions); a 4.x library takes the soname libyvo.so.4. */
YVO_API const char * yvo_version(void);

/* The release stamp of this version of the library, "2026-09-08 13:45:12
 * +0200" for 3.14.3: a date and time with its offset from UTC, the same in
 * every build of the release. It is neither the date the library was
 * compiled nor its commit's date; the nodes receive it with the library's
 * version in the "$version" user property (yvo_option_enable_user_properties).
 * Constant; never freed. */
YVO_API const char * yvo_build(void);

YVO_EXTERN_C_END

#endif /* YVO_VERSION_H */
