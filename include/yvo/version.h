#ifndef YVO_VERSION_H
#define YVO_VERSION_H

#include <yvo/export.h>

YVO_EXTERN_C_BEGIN

/* The library's version text, e.g. "3.14.3". Constant; never freed. */
YVO_API const char * yvo_version(void);

/* The library's build date text. Constant; never freed. */
YVO_API const char * yvo_build(void);

YVO_EXTERN_C_END

#endif /* YVO_VERSION_H */
