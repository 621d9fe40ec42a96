#include "client/tables/erase_range_policy.hpp"

#include "client/requests/reply_analysis.hpp"
#include "log/emit.hpp"
#include "records/entries/id.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"

#include <utility>

namespace yvo::client {

boost::system::error_code decode_changed_entries(serialization::read_view input, changed_entries & out)
{
    return serialization::codec<changed_entries>::decode(input, out);
}

boost::system::error_code ts_erase_range_batch_policy::on_success(
    const aliased_batch &, const std::vector<chord::chord_carrier_reply> & replies, const shared_buffer &)
{
    for (const auto & reply : replies) {
        if (tracker_ != nullptr) record_profile(*tracker_, reply.result);
        if (reply.result.error.failed()) return reply.result.error;

        changed_entries entries;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = decode_changed_entries(content, entries)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        for (const auto & [name, count] : entries) {
            if (count == 0) continue;
            // Hashed outside the transaction's lock.
            const yvo::id id = compute_alias_id(name);
            transaction_->queue_for_commit(id, name);
            total_.fetch_add(count, std::memory_order_acq_rel);
        }
    }
    return {};
}

boost::system::error_code
ts_erase_range_policy::on_success(const aliased_batch &,
                                  const std::vector<chord::chord_carrier_reply> & replies,
                                  const shared_buffer &) const
{
    for (const auto & reply : replies) {
        if (tracker_ != nullptr) record_profile(*tracker_, reply.result);
        if (reply.result.error.failed()) return reply.result.error;

        changed_entries entries;
        const serialization::read_view content{reply.result.content.data(), reply.result.content.size()};
        if (const auto error = decode_changed_entries(content, entries)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
    }
    return {};
}

} // namespace yvo::client
