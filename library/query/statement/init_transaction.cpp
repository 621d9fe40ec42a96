#include "query/statement/init_transaction.hpp"

#include "errors/result_code.hpp"
#include "network/client.hpp"

namespace yvo::query {

bool is_complete(const client::transaction_token & token) noexcept
{
    return !token.node.reference.is_null() && !(token.uuid == yvo::uuid{});
}

yvo_error_t init_transaction::execute()
{
    if (is_complete(prepared.token)) return yvo_e_ok;
    // The coordinating node is the one that follows the all-zero identity.
    const yvo_error_t code = prepared.token.initialize(client, yvo::id{}, client::ring_mapping::cached,
                                                       client::uuid_generation::generate);
    if (client::is_failure(code)) return code;
    if (prepared.transaction) {
        // An earlier record ends the way its destruction would end it.
        prepared.transaction->roll_back();
        prepared.transaction.reset();
    }
    prepared.transaction.emplace(client, prepared.token);
    return yvo_e_ok;
}

} // namespace yvo::query
