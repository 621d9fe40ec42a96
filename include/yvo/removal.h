#ifndef YVO_REMOVAL_H
#define YVO_REMOVAL_H

/* Removing entries. An entry goes together with the tag links that attach it
 * to tags; a tag goes with the links of every entry it marks; a table goes
 * with all of its buckets. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

YVO_EXTERN_C_BEGIN

/* Removes the entry of any type in one transaction; yvo_e_alias_not_found
 * when there is none. Aliases beginning with ".." are refused
 * (yvo_e_reserved_alias). */
YVO_API yvo_error_t yvo_remove(yvo_handle_t handle, const char * alias);

YVO_EXTERN_C_END

#endif /* YVO_REMOVAL_H */
