#include "client/readers/definition_beside_read.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/table_schema_lookup.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/carrier_request.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/result_code.hpp"

#include <fmt/format.h>

namespace yvo::client {

void definition_beside_read::clear()
{
    const std::lock_guard lock{mutex_};
    queued_ = false;
    reply_.reset();
}

template <typename Place>
void definition_beside_read::queue_once(batch_token & token, const yvo::alias<> & table, Place && place)
{
    {
        const std::lock_guard lock{mutex_};
        if (queued_) return;
    }
    // Plain, as asked alone: no transaction's identity, no properties.
    auto [error, request, payload] =
        make_carrier_request(table.id, detail::schema_request(table.name), {}, definition_request_id, {},
                             chord::carrier_type::none);
    if (error || !place(std::move(request))) return;
    token.buffers.push_back(std::move(payload));
    const std::lock_guard lock{mutex_};
    queued_ = true;
}

void definition_beside_read::queue(batch_token & token, const yvo::alias<> & table)
{
    queue_once(token, table, [&](chord::chord_carrier_request && request) {
        return !queue_operation_grouped(std::string{table.name}, std::move(request), token, 1).failed();
    });
}

void definition_beside_read::queue_ordered(batch_token & token, const yvo::alias<> & table)
{
    queue_once(token, table, [&](chord::chord_carrier_request && request) {
        token.ordered_batch.aliases.push_back(table.name);
        token.ordered_batch.requests.push_back(std::move(request));
        return true;
    });
}

bool definition_beside_read::take(const chord::chord_carrier_reply & reply)
{
    if (reply.request_id != definition_request_id) return false;
    auto decoded = detail::decode_schema_reply(reply.result, {});
    std::pair<owned_schema, yvo_error_t> kept{owned_schema{decoded.schema}, decoded.error};
    const std::lock_guard lock{mutex_};
    if (queued_) reply_ = std::move(kept);
    return true;
}

std::pair<owned_schema, yvo_error_t> definition_beside_read::definition(node_client_base & handle,
                                                                        const yvo::alias<> & table)
{
    {
        const std::lock_guard lock{mutex_};
        // A table gone is gone whoever says so.
        if (reply_ && (reply_->second == yvo_e_ok || reply_->second == yvo_e_alias_not_found)) return *reply_;
    }
    auto fetched = ts_request_table_info(handle, table);
    if (fetched.error != yvo_e_ok) return {owned_schema{}, fetched.error};
    return {owned_schema{fetched.schema}, yvo_e_ok};
}

columns_judged judge_bound_columns(std::span<const read_column> bound, const kernel::ts_root & began,
                                   const kernel::ts_root & now)
{
    columns_judged judged;
    const auto began_columns = read_columns_of(began);
    const auto now_columns = read_columns_of(now);
    judged.fates = fates_in(bound, began_columns, now_columns);
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const auto & fate = judged.fates[i];
        if (!judged.refusal &&
            (fate.what == column_fate::kind::dropped || fate.what == column_fate::kind::retyped))
            judged.refusal = fate_text(bound[i], fate);
        judged.moved = judged.moved || fate.what == column_fate::kind::moved;
    }
    if (!judged.refusal && now.shard_size != began.shard_size)
        judged.refusal = fmt::format("its shard size changed from {} ms to {} ms: the table was made again",
                                     began.shard_size.count(), now.shard_size.count());
    return judged;
}

bool read_may_owe_to_binding(yvo_error_t code) noexcept
{
    if (code == yvo_e_ok) return true;
    return is_failure(code) && code != yvo_e_alias_not_found && error_origin(code) != yvo_e_origin_connection;
}

} // namespace yvo::client
