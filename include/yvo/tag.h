#ifndef YVO_TAG_H
#define YVO_TAG_H

/* Tags of entries. A tag is an entry of its own (created on first attach);
 * that an entry carries a tag is recorded by a link entry. Aliases and tag
 * names are zero-terminated UTF-8 strings of 1 to 1024 bytes, not beginning
 * with ".."; names holding an apostrophe cannot be linked
 * (yvo_e_invalid_argument). Lists handed out are arrays of zero-terminated
 * strings (no NULL entry), freed with one yvo_release of the array.
 *
 * The changes that run in one transaction (yvo_attach_tag, yvo_attach_tags,
 * yvo_detach_tags, yvo_set_tags and its fast form, and ATTACH TAGS and
 * DETACH TAGS through yvo_query) answer what they did: 0 means the change was
 * made. A node whose answer to its part was lost, late or unreadable is
 * rolled back with the others, so that a failure leaves every tag link as it
 * was: an entry lists a tag exactly when the tag lists the entry. A commit
 * that some node has not confirmed, or a rollback that some node holding its
 * part has not confirmed, answers yvo_e_transaction_partial_failure, and the
 * last error names the nodes and says what may stand (see error.h). Any
 * other failure changed nothing. yvo_detach_tag removes the link alone: its
 * answer lost or unreadable, it answers yvo_e_partial_failure, "Detaching tag
 * 't' from 'e': the request reached node N (...); its answer was lost; the
 * tag may have been detached. Read the entry's tags before making the call
 * again." */

#include <yvo/entry_type.h>
#include <yvo/error.h>
#include <yvo/export.h>
#include <yvo/handle.h>

#include <stddef.h>
#include <stdint.h>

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
YVO_API yvo_error_t yvo_set_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                                 size_t tag_count);

/* As yvo_set_tags, with the same requests, but they travel without a
 * transaction identity (the owner of the entry is not asked for one). */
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
YVO_API yvo_error_t yvo_get_tags(yvo_handle_t handle, const char * alias, const char *** tags,
                                 size_t * tag_count);

/* The number of entries that carry the tag; the approximate form divides
 * the count of link copies by the replication factor. */
YVO_API yvo_error_t yvo_get_tagged_count(yvo_handle_t handle, const char * tag, size_t * count);
YVO_API yvo_error_t yvo_get_tagged_approximate_count(yvo_handle_t handle, const char * tag, size_t * count);

/* Walks the entries a tag marks, one at a time, node after node. The record
 * is the caller's; the functions fill it. While open (magic 0x5E271337) it
 * owns a walk that only yvo_tag_iterator_close frees. `alias` (owned by the
 * walk, zero-terminated) and `type` name the current entry: NULL and
 * yvo_entry_uninitialized before the first one. They stay valid until the
 * next successful move or the close. A record is used by one thread at a
 * time; yvo_tag_iterator_copy gives another thread its own. */
typedef struct
{
    yvo_handle_t handle;
    void * internal;
    uint64_t magic;
    const char * alias;
    yvo_entry_type_t type;
} yvo_tag_iterator_t;

YVO_LAYOUT_ASSERT(offsetof(yvo_tag_iterator_t, magic) == 2 * sizeof(void *), "magic after the two pointers");
YVO_LAYOUT_ASSERT(offsetof(yvo_tag_iterator_t, type) == 3 * sizeof(void *) + 8, "type after the alias");

/* Opens the record on the tag's first entry: 0, or yvo_e_iterator_end when
 * no entry carries the tag or the tag does not exist (the record is open all
 * the same), or yvo_e_incompatible_type when the name is another kind of
 * entry (not open). Close every open record, whatever begin returned. */
YVO_API yvo_error_t yvo_tag_iterator_begin(yvo_handle_t handle, const char * tag,
                                           yvo_tag_iterator_t * iterator);
/* 0 on the next entry; yvo_e_iterator_end past the last (the record keeps
 * showing the last entry). yvo_e_invalid_iterator for a record not open. */
YVO_API yvo_error_t yvo_tag_iterator_next(yvo_tag_iterator_t * iterator);
/* The walk goes forward only: yvo_e_not_implemented. */
YVO_API yvo_error_t yvo_tag_iterator_previous(yvo_tag_iterator_t * iterator);
/* Frees the walk; the record is no longer open (a second close gives
 * yvo_e_invalid_iterator). */
YVO_API yvo_error_t yvo_tag_iterator_close(yvo_tag_iterator_t * iterator);
/* Opens `copy` on a walk of its own at the same place; the two move
 * independently and each must be closed. */
YVO_API yvo_error_t yvo_tag_iterator_copy(const yvo_tag_iterator_t * source, yvo_tag_iterator_t * copy);

YVO_EXTERN_C_END

#endif /* YVO_TAG_H */
