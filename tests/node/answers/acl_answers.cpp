// Access-control lists of the entries one node keeps, and of the tables
// (which the table store keeps for the whole cluster). The node's plain
// choices: a user is named by the name the node's user list holds (an
// unknown name is "unknown user"); a change removes its set, then adds the
// other, and answers the entry's type and the user's resulting set
// (specific for set_acl, parent for set_inherited_acl); what a list hands
// down to a tagged entry is, per user, its specific and parent sets
// together, withdrawn from the entry's parent set before the new list is
// handed down.

#include "node/answers/alias_text.hpp"
#include "node/answers/answer_table.hpp"
#include "node/answers/families.hpp"
#include "node/answers/inherited_copy.hpp"
#include "node/wire_bytes.hpp"

#include "errors/map_error.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/common/acl_messages.hpp"

#include <yvo/error.h>

#include <optional>

namespace yvo::test_node {
namespace {

using acl_contents = entry_store::contents;
using acl_privileges = auth::acl::entry_privileges;

constexpr auto table_acl_type = static_cast<std::uint8_t>(kernel::entry_type::ts);

// Runs `apply(list, type)` on the list of the entry or the table named
// `alias`; "alias not found" for neither.
template <typename Apply>
yvo_error_t with_entry_acl(const std::string & alias, answer_context & context, acl_contents & store,
                           Apply apply)
{
    if (const auto found = store.entries.find(alias); found != store.entries.end())
        return apply(found->second.acl, found->second.type);
    yvo_error_t outcome = yvo_e_alias_not_found;
    context.data.tables.with_acl(alias, [&](auth::acl & list) { outcome = apply(list, table_acl_type); });
    return outcome;
}

std::optional<auth::uid_t> acl_user_id(answer_context & context, const boost::asio::const_buffer & name)
{
    return context.data.admin.at(context.node).with_contents([&](admin_store::contents & admin) {
        const auto found = admin.users.find(field_bytes(name));
        return found == admin.users.end() ? std::nullopt : std::optional<auth::uid_t>{found->second.uid};
    });
}

// The list as the wire carries it, written by hand.
std::string acl_bytes(const auth::acl & list)
{
    std::string out = varint(list.size());
    for (const auto & [user, held] : list.entries())
        out += varint(user) + varint(held.specific) + varint(held.parent);
    return out;
}

template <typename Message, yvo_error_t (*apply)(const Message &, answer_context &, acl_contents &)>
void serve_acl(const chord::chord_carrier_request & request, answer_context & context,
               chord::chord_carrier_reply & reply)
{
    Message message;
    if (!decode_or_refuse(request, message, reply)) return;
    const yvo_error_t outcome =
        context.entries().with_contents([&](acl_contents & store) { return apply(message, context, store); });
    reply.result.error = client::map_error(outcome);
}

yvo_error_t read_acl(const protocol::common::get_acl & message, answer_context & context,
                     acl_contents & store)
{
    return with_entry_acl(alias_text(message.name), context, store,
                          [&](const auth::acl & list, std::uint8_t) {
                              context.content = acl_bytes(list);
                              return yvo_e_ok;
                          });
}

// Removes `to_remove` from the user's `Member` set, adds `to_add`, answers
// the entry's type and the resulting set.
template <std::uint64_t acl_privileges::*Member, typename Message>
yvo_error_t change_acl(const Message & message, answer_context & context, acl_contents & store)
{
    const auto user = acl_user_id(context, message.user_name);
    if (!user) return yvo_e_unknown_user;
    return with_entry_acl(alias_text(message.name), context, store, [&](auth::acl & list, std::uint8_t type) {
        const std::uint64_t removed = message.to_remove;
        list.template set_privileges<Member>(
            *user, message.to_add, std::identity{}, 0,
            [removed](std::uint64_t held, std::uint64_t added) { return (held & ~removed) | added; });
        const auto held = list.entries().find(*user);
        const std::uint64_t now = held == list.entries().end() ? 0 : held->second.*Member;
        context.content.assign(1, static_cast<char>(type));
        context.content += varint(now);
        return yvo_e_ok;
    });
}

yvo_error_t copy_inherited(const protocol::common::copy_inherited_acls & message, answer_context & context,
                           acl_contents & store)
{
    return with_entry_acl(alias_text(message.name), context, store, [&](auth::acl & list, std::uint8_t) {
        copy_inherited_into(list, message);
        return yvo_e_ok;
    });
}

} // namespace

void add_acl_answers(answer_table & table)
{
    namespace c = protocol::common;
    table.add(c::get_acl::number, with_content_faults<serve_acl<c::get_acl, read_acl>>);
    table.add(c::set_acl::number,
              with_content_faults<serve_acl<c::set_acl, change_acl<&acl_privileges::specific, c::set_acl>>>);
    table.add(
        c::set_inherited_acl::number,
        with_content_faults<
            serve_acl<c::set_inherited_acl, change_acl<&acl_privileges::parent, c::set_inherited_acl>>>);
    table.add(c::copy_inherited_acls::number,
              with_content_faults<serve_acl<c::copy_inherited_acls, copy_inherited>>);
}

} // namespace yvo::test_node
