#pragma once

// A request that changes a table's definition (its creation, columns added,
// dropped or renamed) is never sent twice by the layers below
// (protocol::runs_once): run again after its first run, it is refused, and
// the refusal would say that someone else made the change. When its answer
// is lost after it may have reached the node, it is sent once more here,
// and the second answer is judged by the state the request asked for: a
// success, or a refusal while the table holds the definition asked, is the
// statement's success (the first answer's loss is logged at level info),
// but for a creation, which cannot tell the table it finds from one that
// stood before (ts_create.hpp); anything else is an unknown outcome that
// says what is known.

#include "client/readers/owned_schema.hpp"
#include "client/requests/outcome.hpp"
#include "errors/unapplied_failures.hpp"
#include "records/entries/alias.hpp"
#include "serialization/kernel/column_description.hpp"

#include <yvo/error.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

class node_client_base;

// The table's definition as the cluster holds it now (never the handle's
// cache); none when it cannot be read.
std::optional<owned_schema> read_definition(node_client_base & handle, const yvo::alias<> & table);

// The columns a table lists now, by name and type; none when its definition
// cannot be read.
using listed_columns = std::vector<std::pair<std::string, kernel::column_type>>;
std::optional<listed_columns> read_listed_columns(node_client_base & handle, const yvo::alias<> & table);

// Every one of `added` is listed, with its type.
bool lists_added_columns(const listed_columns & listed, std::span<const kernel::column_description> added);

// A name of a definition without its terminating zero.
std::string_view definition_name(const void * data, std::size_t size) noexcept;

// The judgement of the second sending (`second`) after the first one's answer
// was lost or unreadable (`first`); `asked`: the definition is the one asked
// for, read after a second answer that is not a success. A change judged done
// by the definition is done with the state found, and knows the first
// sending's loss ("Creating table 'td': the request reached node N (...); its
// answer was lost"), which it was logged with.
outcome judge_definition_resend(node_client_base & handle, const yvo::alias<> & entry,
                                const change_words & change, yvo_error_t first, yvo_error_t second,
                                bool asked);

// `send()` sends the request and gives its code; `in_asked_state()` reads
// the definition and tells whether it is the one the request asked for.
template <typename Send, typename InAskedState>
outcome send_definition_change(node_client_base & handle, const yvo::alias<> & entry,
                               const change_words & change, Send && send, InAskedState && in_asked_state)
{
    const yvo_error_t first = send();
    if (!answer_unknown(first)) return outcome_of(first);
    const yvo_error_t second = send();
    // A refusal, or a second answer lost or unreadable too, leaves the
    // definition the cluster holds to tell whether the change is there.
    const bool judged_by_state = second != yvo_e_ok && !request_never_applied(second);
    return judge_definition_resend(handle, entry, change, first, second, judged_by_state && in_asked_state());
}

} // namespace yvo::client
