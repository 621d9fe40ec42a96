#include "client/entries/acl_requests.hpp"

#include "client/entries/metadata.hpp"
#include "client/entries/single_request.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/requests/outcome.hpp"
#include "client/requests/stamped_request.hpp"
#include "client/tags/tag_queries.hpp"
#include "crypto/skein.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "records/entries/entry_type.hpp"
#include "serialization/protocol/common/acl_messages.hpp"

#include <vector>

namespace yvo::client {

namespace {

boost::asio::const_buffer acl_name_bytes(slice name) noexcept
{
    return {name.data(), name.size()};
}

// The identifier of exactly these bytes (no terminating zero added).
yvo::id acl_name_digest(slice bytes) noexcept
{
    crypto::skein_256_context context;
    crypto::Skein_256_Init(&context, 256);
    crypto::Skein_256_Update(&context, static_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    std::uint8_t digest[32] = {};
    crypto::Skein_256_Final(&context, digest);
    return id::from_digest(digest);
}

// The node's status, then a content that must be there.
template <typename Read> auto acl_reply(Read read)
{
    return [read](const protocol::result & reply) mutable -> yvo_error_t {
        if (reply.error.failed()) return map_error(reply.error, yvo_e_origin_system_remote);
        if (reply.content.size() == 0) return yvo_e_invalid_reply;
        serialization::read_view input{static_cast<const std::uint8_t *>(reply.content.data()),
                                       reply.content.size()};
        const auto error = read(input);
        return error ? map_error(error, yvo_e_origin_system_local) : yvo_e_ok;
    };
}

// The entry's type, then the privilege set, which is stored only when whole.
boost::system::error_code read_change_answer(serialization::read_view & input, auth::set_acl_result & out)
{
    if (auto error = serialization::decode(input, out.entry_type)) return error;
    return serialization::codec<std::uint64_t>::decode(input, out.privileges);
}

template <typename Message>
yvo_error_t send_acl_change(node_client_base & handle, const alias<> & entry, auth::set_acl_result & result,
                            std::uint64_t pass_through, const std::string & user, std::uint64_t to_add,
                            std::uint64_t to_remove)
{
    const Message message{{},           alias_bytes(entry), {user.data(), user.size()},
                          pass_through, to_remove,          to_add};
    return send_single_request(
        handle, entry.id, message,
        acl_reply([&result](serialization::read_view & input) { return read_change_answer(input, result); }));
}

// The list the node keeps; an entry that does not exist is
// yvo_e_alias_not_found, `out` emptied.
yvo_error_t read_acl(node_client_base & handle, const yvo::id & id, slice name, auth::acl & out)
{
    const protocol::common::get_acl message{{}, acl_name_bytes(name)};
    const yvo_error_t result = send_single_request(
        handle, id, message,
        acl_reply([&out](serialization::read_view & input) { return serialization::decode(input, out); }));
    if (result == yvo_e_alias_not_found) out.clear();
    return result;
}

} // namespace

bool acl_change_unknown(yvo_error_t code) noexcept
{
    // The same judgement as a definition change's answer.
    return answer_unknown(code);
}

void log_acl_change_resent(std::string_view entry, yvo_error_t first)
{
    log::emit(log::level::info,
              "Changing the privileges on '{}': the answer {} ({}); sent again, the change was carried out",
              entry, first == yvo_e_invalid_reply ? "could not be read" : "was lost", error_string(first));
}

yvo_error_t get_acl(node_client_base & handle, const yvo::id & id, slice name, auth::acl & out)
{
    const yvo_error_t result = read_acl(handle, id, name, out);
    return result == yvo_e_alias_not_found ? yvo_e_ok : result;
}

yvo_error_t read_entry_acl(node_client_base & handle, const alias<> & entry, auth::acl & out)
{
    return read_acl(handle, entry.id, slice{entry.name.c_str(), entry.name.size() + 1}, out);
}

yvo_error_t get_acl(node_client_base & handle, slice name, auth::acl & out)
{
    return get_acl(handle, acl_name_digest(name), name, out);
}

yvo_error_t get_acl(node_client_base & handle, const alias<> & entry, auth::acl & out)
{
    return get_acl(handle, entry.id, slice{entry.name.c_str(), entry.name.size() + 1}, out);
}

yvo_error_t set_acl(node_client_base & handle, const alias<> & entry, auth::set_acl_result & result,
                    std::uint64_t pass_through, const std::string & user, std::uint64_t to_add,
                    std::uint64_t to_remove)
{
    return send_acl_change<protocol::common::set_acl>(handle, entry, result, pass_through, user, to_add,
                                                      to_remove);
}

yvo_error_t set_inherited_acl(node_client_base & handle, const alias<> & entry, const std::string & user,
                              std::uint64_t to_add, std::uint64_t to_remove, acl_change_loss & loss,
                              bool * is_tag)
{
    auth::set_acl_result answered;
    const auto send = [&] {
        return send_acl_change<protocol::common::set_inherited_acl>(handle, entry, answered, 0, user, to_add,
                                                                    to_remove);
    };
    const yvo_error_t result = send_acl_change_judged(send, entry.name, loss);
    if (is_tag != nullptr)
        *is_tag =
            !is_failure(result) && answered.entry_type == static_cast<std::uint8_t>(kernel::entry_type::tag);
    return result;
}

yvo_error_t set_inherited_acl_on_tagged_entries(transaction<node_client_base> & txn, const alias<> & tag,
                                                const std::string & user, std::uint64_t to_add,
                                                std::uint64_t to_remove, acl_change_loss & loss,
                                                tagged_entries_reached * reached)
{
    std::vector<std::string> tagged;
    if (const yvo_error_t listed = get_tagged_aliases(txn, tag, tagged); is_failure(listed)) return listed;
    for (const auto & name : tagged) {
        bool is_tag = false;
        const yvo_error_t changed =
            set_inherited_acl(txn.handle(), make_alias(name), user, to_add, to_remove, loss, &is_tag);
        // A link listed whose entry is gone (removed since, or linked by a
        // change beside this one that its rollback takes back) has nothing
        // to hand down to.
        if (changed == yvo_e_alias_not_found) continue;
        if (changed == yvo_e_access_denied && reached != nullptr) {
            reached->refused.push_back(name);
            continue;
        }
        if (is_failure(changed)) return changed;
        if (reached == nullptr) continue;
        reached->entries.push_back(name);
        if (is_tag) reached->tags.push_back(name);
    }
    return yvo_e_ok;
}

yvo_error_t copy_inherited_acls(node_client_base & handle, const alias<> & entry,
                                const auth::acl & to_hand_down, const auth::acl_withdrawal & to_withdraw)
{
    if (!handle.valid()) return yvo_e_invalid_handle;
    const protocol::common::copy_inherited_acls message{alias_bytes(entry), to_withdraw, to_hand_down};
    return send_single_request(handle, entry.id, message, &expect_empty_reply);
}

yvo_error_t copy_inherited_acls(transaction<node_client_base> & txn, const alias<> & entry,
                                const auth::acl & to_hand_down, const auth::acl_withdrawal & to_withdraw)
{
    return copy_inherited_acls(txn.handle(), entry, to_hand_down, to_withdraw);
}

carrier_request_result make_get_acl_request(const alias<> & entry, std::uint64_t position,
                                            const transaction_token & token)
{
    return make_stamped_request(entry.id, protocol::common::get_acl{{}, alias_bytes(entry)}, position, token);
}

} // namespace yvo::client
