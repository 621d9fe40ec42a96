#include "client/tags/tag_batch.hpp"

#include "client/handle/node_client_base.hpp"
#include "log/emit.hpp"
#include "serialization/auth/acl_codec.hpp"

namespace yvo::client::detail {

outcome end_tag_transaction(transaction<node_client_base> & txn, yvo_error_t result)
{
    std::string note;
    const yvo_error_t code = finalize_standing_changes(txn, result, note);
    if (!note.empty()) return outcome::may_have(std::move(note), code);
    return outcome_of(code);
}

void merge_acl_reply(const protocol::result & reply, auth::acl & into)
{
    serialization::read_view input{static_cast<const std::uint8_t *>(reply.content.data()),
                                   reply.content.size()};
    auth::acl read;
    if (const auto error = serialization::decode(input, read)) {
        log::emit(log::level::error, "could not deserialize entry: {}", error.message());
        return;
    }
    into.merge(read);
}

} // namespace yvo::client::detail
