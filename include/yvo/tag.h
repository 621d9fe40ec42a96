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
 * yvo_detach_tags, yvo_set_tags with tags, and ATTACH TAGS and DETACH TAGS
 * through yvo_query) answer what they did: 0 means the change was made. A
 * node whose answer to its part was lost, late or unreadable is rolled back
 * with the others, so that a plain failure leaves every tag link as it was: an
 * entry lists a tag exactly when the tag lists the entry, and the privileges
 * the entry inherits are those its tags hand down. A commit that some node
 * has not confirmed, or a rollback that some node holding its part has not
 * confirmed, answers yvo_e_transaction_partial_failure, and the last error
 * names the nodes and says what may stand (see error.h). A rollback a node
 * has not confirmed (it stopped, or stayed silent) is kept by the handle and
 * sent again at the start of each of its next calls, until that node
 * answers: once it has, the change stands whole or not at all. To repair such
 * an entry, make any call on the same handle once the node is back (its
 * tags, yvo_get_tags, read then as the change left them), and then
 * yvo_set_tags with the tags it must carry. yvo_close sends it a last time;
 * a node that missed that one too may keep its part until yvo_set_tags or
 * yvo_detach_tags takes it off. A node that did not answer its link writes
 * within the time-out may still carry them out after the rollback, which
 * then found nothing to take back there: the call answers
 * yvo_e_transaction_partial_failure, "The tag change of 'e' failed (...) and
 * was rolled back, but a node did not answer its link writes in time: it may
 * still carry them out after the rollback, so that part of the change may
 * stand. Read its tags before making the call again.", and no later call of
 * the handle settles it; a link left so (listed by yvo_get_tags of the entry
 * but not by yvo_get_tagged of the tag) goes with yvo_detach_tag, and an
 * attach after it makes it whole. Any other failure changed nothing.
 *
 * Three changes are not one transaction a rollback takes back. yvo_set_tags (and its fast form)
 * with an empty list takes every link of the entry off with one removal sent
 * to every node at once, each node on its own: a node whose answer was lost,
 * late or unreadable may have taken its links off, and the call answers
 * yvo_e_partial_failure, "Taking every tag off 'e': the removal of its tag
 * links reached node N (...); its answer was lost: some or all of its tags
 * may have been taken off. Read its tags before making the call again."; a
 * node that refused while the others took theirs off leaves the change made
 * in part, yvo_e_partial_failure too, the last error naming the tags taken
 * off and those still carried; only a refusal that took nothing off is a
 * plain failure, which changed nothing. yvo_set_tags_fast with tags sends the
 * requests of yvo_set_tags without a transaction identity, in the same one
 * transaction ended once, by a commit or a rollback: each node applies them
 * as they come and neither takes them back, so a failure once one of its
 * link writes may have been applied answers yvo_e_partial_failure,
 * "Setting the tags of 'e' without a transaction: (the cause) ... the entry
 * may carry some or all of the tags asked, and may have lost some of those
 * it carried. Read its tags before making the call again."; a failure before
 * (the entry missing, a refused tag root) changed no link, though tag roots
 * it wrote stay, and when a node that holds its part (a tag root) has not
 * confirmed that failure's rollback, it answers
 * yvo_e_transaction_partial_failure and the last error says so, as
 * yvo_set_tags does. yvo_detach_tag removes the link alone: its answer lost or
 * unreadable, it answers yvo_e_partial_failure, "Detaching tag 't' from 'e':
 * the request reached node N (...); its answer was lost; the tag may have
 * been detached. Read the entry's tags before making the call again."
 *
 * A tag hands down its list (its own grants and what it inherits from the
 * tags on itself) to every entry that carries it, tags among them, and
 * through those to the entries they mark: a change of what a tag hands down
 * (a grant or revoke on it, a tag attached to it or detached from it, its
 * removal) reaches every entry below it, and a change of an entry's links
 * leaves it inheriting what the tags it then carries hand down, also when a
 * grant or revoke on one of them ran beside it. When a change of links
 * stands but what it hands down could not be written everywhere, the call
 * answers yvo_e_partial_failure and the last error says so.
 *
 * On a secured cluster every change of an entry's links (a link put on it or
 * taken off, one at a time or all at once) needs SET_ACL on that entry,
 * whatever kind it is (a table, a single entry, a tag) and whatever the tag
 * grants then, and the removal of a tag (yvo_remove) DROP on the tag and
 * SET_ACL on every entry it marks; a refused call changes nothing. A change
 * of the links of a tag asks, on every entry below it, for SET_ACL and for
 * every privilege the change hands down there: a DENIED taken off the tag
 * hands back below it what the DENIED covered (the tag's own grants, and
 * those the other tags of an entry there give), so that a user who may not
 * give them there is refused (yvo_e_access_denied), the tag's links and
 * every list as they were. */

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
 * empty list (tags may then be NULL) takes every tag off, node by node (see
 * above). */
YVO_API yvo_error_t yvo_set_tags(yvo_handle_t handle, const char * alias, const char * const * tags,
                                 size_t tag_count);

/* As yvo_set_tags, with the same requests, but they travel without a
 * transaction identity (the owner of the entry is not asked for one), so that
 * a failure may leave the change made in part or whole (see above). */
YVO_API yvo_error_t yvo_set_tags_fast(yvo_handle_t handle, const char * alias, const char * const * tags,
                                      size_t tag_count);

/* 0, or yvo_e_tag_not_set when the entry does not carry the tag. */
YVO_API yvo_error_t yvo_detach_tag(yvo_handle_t handle, const char * alias, const char * tag);

/* 0 when the entry carries the tag, yvo_e_tag_not_set when it does not,
 * yvo_e_incompatible_type when the tag's name is another kind of entry. A
 * look-up that fails on the way (a node that does not answer in time, an
 * answer that cannot be read) answers its own failure. */
YVO_API yvo_error_t yvo_has_tag(yvo_handle_t handle, const char * alias, const char * tag);

/* The entries a tag marks (NULL and 0 for none). */
YVO_API yvo_error_t yvo_get_tagged(yvo_handle_t handle, const char * tag, const char *** aliases,
                                   size_t * alias_count);

/* The tags of an entry, in byte order (NULL and 0 for none): those it
 * carried at one moment while the call ran. Beside another client's removal
 * of the entry (DROP TABLE among them) or its making with tags (CREATE
 * TABLE ... WITH TAGS), the entry is found with every tag it carries or not
 * found (yvo_e_alias_not_found); when it was removed and made again while
 * its links were read, they are read again, and when that goes on it
 * answers yvo_e_conflict. GET TAGS reads each table so. */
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
