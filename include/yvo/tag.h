#ifndef YVO_TAG_H
#define YVO_TAG_H

/* Tags of entries. A tag is an entry of its own (created on first attach);
 * that an entry carries a tag is recorded by a link entry. Aliases and tag
 * names are zero-terminated UTF-8 strings of 1 to 1024 bytes, not beginning
 * with ".."; names holding an apostrophe cannot be linked
 * (yvo_e_invalid_argument). Lists handed out are arrays of zero-terminated
 * strings (no NULL entry), freed with one yvo_release of the array. */

#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>

YVO_EXTERN_C_BEGIN

/* 0, or yvo_e_tag_already_set when the entry carries the tag already. */
YVO_API yvo_error_t yvo_attach_tag(yvo_handle_t handle, const char * alias, const char * tag);

/* Attaches every tag of the list in one transaction; tags the entry carries
 * already are passed over. */
YVO_API yvo_error_t yvo_attach_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                                    size_t tag_count);

/* Takes the listed tags off in one transaction; tags the entry does not
 * carry are passed over. */
YVO_API yvo_error_t yvo_detach_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                                    size_t tag_count);

/* Makes the entry carry exactly the listed tags in one transaction; an
 * empty list (tags may then be NULL) takes every tag off. */
YVO_API yvo_error_t yvo_set_tags(yvo_handle_t handle, const char * alias, const char * const * tags, size_t tag_count);

/* As yvo_set_tags, with every request sent without a transaction identity. */
YVO_API yvo_error_t yvo_set_tags_fast(yvo_handle_t handle, const char * alias, const char * const * tags,
                                      size_t tag_count);

/* 0, or yvo_e_tag_not_set when the entry does not carry the tag. */
YVO_API yvo_error_t yvo_detach_tag(yvo_handle_t handle, const char * alias, const char * tag);

/* 0 when the entry carries the tag, yvo_e_tag_not_set when it does not,
 * yvo_e_incompatible_type when the tag's name is another kind of entry. */
YVO_API yvo_error_t yvo_has_tag(yvo_handle_t handle, const char * alias, const char * tag);

/* The entries a tag marks (NULL and 0 for none). */
YVO_API yvo_error_t yvo_get_tagged(yvo_handle_t handle, const char * tag, const char *** aliases,
                                   size_t * alias_count);

/* The tags of an entry, in byte order (NULL and 0 for none). */
YVO_API yvo_error_t yvo_get_tags(yvo_handle_t handle, const char * alias, const char *** tags, size_t * tag_count);

/* The number of entries that carry the tag; the approximate form divides
 * the count of link copies by the replication factor. */
YVO_API yvo_error_t yvo_get_tagged_count(yvo_handle_t handle, const char * tag, size_t * count);
YVO_API yvo_error_t yvo_get_tagged_approximate_count(yvo_handle_t handle, const char * tag, size_t * count);

YVO_EXTERN_C_END

#endif /* YVO_TAG_H */
