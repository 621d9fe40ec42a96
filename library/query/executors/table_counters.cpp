#include "query/executors/table_counters.hpp"

#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "network/client.hpp"
#include "query/executors/result_table.hpp"
#include "query/statement/init_transaction.hpp"
#include "serialization/read_view.hpp"
#include "serialization/variadic_uint_codec.hpp"

#include <iterator>

namespace yvo::query {

template <std::size_t N>
boost::system::error_code decode_table_counters(boost::asio::const_buffer content,
                                                std::array<std::uint64_t, N> & out)
{
    serialization::read_view input{static_cast<const std::uint8_t *>(content.data()), content.size()};
    for (std::uint64_t & counter : out)
        if (const auto error = serialization::codec<std::uint64_t>::decode(input, counter)) return error;
    return {};
}

template <std::size_t N>
boost::system::error_code
table_counters_policy<N>::on_success(const client::aliased_batch &,
                                     const std::vector<chord::chord_carrier_reply> & replies,
                                     const shared_buffer &)
{
    const std::uint64_t max = static_cast<std::uint64_t>(tables_.size()) * ring_size_;
    for (const auto & reply : replies) {
        const std::uint64_t id = reply.request_id;
        if (id >= max) {
            log::emit(log::level::error, "got wrong internal client ID ({}, max = {})", id, max - 1);
            return kernel::make_error_code(kernel::error::internal_error);
        }
        const std::size_t table = static_cast<std::size_t>(id / ring_size_);
        if (reply.result.error.failed()) {
            if (log_failed_status_)
                log::emit(log::level::error, "received and error for table {}: {}",
                          std::next(tables_.begin(), static_cast<std::ptrdiff_t>(table))->first.name,
                          reply.result.error.message());
            return reply.result.error;
        }
        counters decoded{};
        if (const auto error = decode_table_counters<N>(reply.result.content, decoded)) {
            log::emit(log::level::error, "could not deserialize entry: {}", error.message());
            return error;
        }
        const std::lock_guard lock{mutex_};
        seen_[table] = true;
        for (std::size_t i = 0; i < N; ++i)
            sums_[table][i] += decoded[i];
    }
    return {};
}

yvo_error_t check_ring_run_inputs(const client::transaction_token * token, const table_map * tables)
{
    if (token == nullptr || !is_complete(*token) || tables == nullptr) return yvo_e_internal_local;
    return yvo_e_ok;
}

template <std::size_t N>
yvo_error_t run_table_counters(client::node_client_base & client, const client::transaction_token & token,
                               const table_map & tables, const table_counters_run<N> & run,
                               intermediate_results & results)
{
    const auto stops = [&](yvo_error_t code) {
        return run.stop_at_any_code ? code != yvo_e_ok : client::is_failure(code);
    };
    client::batch_token batch{token};
    for (const auto & [table, info] : tables) {
        const yvo_error_t code = run.prepare(batch, table, info);
        if (!stops(code)) continue;
        results.errors.append_error("Could not prepare batch to {} table '{}'.", run.verb, table.name);
        return code;
    }
    table_counters_policy<N> policy{tables, batch.transaction.ring.arcs.size(), run.log_failed_status};
    const auto queued =
        client::queue_operations_grouped(batch.ordered_batch, batch, client::on_error_behaviour::stop);
    const yvo_error_t code =
        queued ? client::map_error(queued, yvo_e_origin_system_local)
               : client.invalidate_on_error(client::run_requests_grouped(client, batch, policy));
    if (stops(code)) return code;

    std::size_t index = 0;
    for (const auto & [table, info] : tables) {
        const std::size_t at = index++;
        if (!policy.answered(at)) continue;
        for (const counter_column<N> & shown : run.columns) {
            auto & column = get_or_add_column(results.native_columns, table, shown.name, shown.kind, 1);
            append_int64_row(column, static_cast<std::int64_t>(shown.value(policy.sums()[at])));
        }
    }
    return yvo_e_ok;
}

template yvo_error_t run_table_counters<2>(client::node_client_base &, const client::transaction_token &,
                                           const table_map &, const table_counters_run<2> &,
                                           intermediate_results &);
template yvo_error_t run_table_counters<6>(client::node_client_base &, const client::transaction_token &,
                                           const table_map &, const table_counters_run<6> &,
                                           intermediate_results &);

template class table_counters_policy<2>;
template class table_counters_policy<6>;
template boost::system::error_code decode_table_counters<2>(boost::asio::const_buffer,
                                                            std::array<std::uint64_t, 2> &);
template boost::system::error_code decode_table_counters<6>(boost::asio::const_buffer,
                                                            std::array<std::uint64_t, 6> &);

} // namespace yvo::query
