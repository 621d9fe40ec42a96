#include "client/push/writes_refused.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/push/messages_sender.hpp"
#include "client/push/push_messages.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/result_code.hpp"
#include "log/emit_caught.hpp"
#include "records/entries/alias.hpp"
#include "time/day_clock.hpp"

#include <vector>

namespace yvo::client {

bool writes_refused(node_client_base & handle, std::span<const std::string> tables) noexcept
{
    // A handle that logs no user in meets nodes that check no right.
    if (!handle.security_material_store().snapshot()->has_user()) return false;
    try {
        transaction_token token;
        if (is_failure(
                handle.initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::generate)))
            return false;
        const yvo::timespec now = time::second_clock::now();
        const yvo_exp_batch_options_t options{yvo_exp_batch_push_transactional, yvo_exp_batch_push_flag_none};
        symbol_code_cursors no_codes;
        std::vector<push_message> messages;
        messages.reserve(tables.size());
        for (const std::string & name : tables) {
            const auto table = make_alias(name);
            const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::yes);
            if (is_failure(error)) continue;
            const auto info = query::make_table_info(schema.root());
            const time::interval * no_range = nullptr;
            messages.push_back(make_message(table, info, {shard_start_at(info, now), 0, 0}, nullptr, {}, {},
                                            {}, no_codes, no_range, 0, options,
                                            yvo_exp_batch_deduplication_mode_disabled, {}));
        }
        if (messages.empty()) return false;
        return send_withdrawn(handle, token, std::move(messages)) == yvo_e_access_denied;
    } catch (...) {
        log::emit_caught(log::level::warning, "the question whether the user may write the tables");
        return false;
    }
}

} // namespace yvo::client
