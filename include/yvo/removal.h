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
 * (yvo_e_reserved_alias). 0 means the entry is removed. A removal the node
 * applied whose commit it has not confirmed (it stopped after applying it,
 * or held it past the handle's time-out) answers
 * yvo_e_transaction_partial_failure: "The commit was sent to the
 * transaction's only participant, node N (...), which has not confirmed it:
 * the changes may have been applied. The statement must not be run again."
 * A removal whose answer was lost or late is rolled back; one that timed
 * out may still be on its way and be carried out after the rollback:
 * yvo_e_partial_failure, "Removing entry 'e': the request reached node N
 * (...); its answer was lost; the entry may have been removed. Read the
 * entry before making the call again." (a node that has not confirmed that
 * rollback: yvo_e_transaction_partial_failure, "The changes failed (...) and
 * were rolled back, but node N (...) has not confirmed the rollback: its
 * part of the changes may stand. The handle sends the rollback again at its
 * next calls; when it reaches the node, it takes back only what no later
 * write has changed. Read the entries before making the call again.": an
 * entry written again under the name since is left as it was written).
 * The node removes the entry when the request comes, before the commit: a
 * commit it never received (it refused every connection until the handle's
 * time-out) is followed by the rollback, so that it puts the entry back;
 * once it confirmed, the commit's failure is the answer and nothing was
 * removed, and a rollback it has not confirmed answers
 * yvo_e_transaction_partial_failure as above.
 * The entry's tag links go on every node: when that fails on some node, the
 * removal of the entry is rolled back while the links other nodes removed
 * are gone, and the call answers yvo_e_partial_failure: "Removing entry 'e':
 * removing its tag links failed (...); the entry is kept, but some of its tag
 * links may have been removed. Read its tags before making the call again."
 * Any other failure removed nothing. */
YVO_API yvo_error_t yvo_remove(yvo_handle_t handle, const char * alias);

YVO_EXTERN_C_END

#endif /* YVO_REMOVAL_H */
