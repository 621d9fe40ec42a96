#include "query/find/entry_value_reads.hpp"

#include "client/requests/batch_policies.hpp"
#include "client/requests/batch_queuing.hpp"
#include "client/requests/grouped_requests.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "query/statement/init_transaction.hpp"

namespace yvo::query {

std::optional<yvo_operation_type_t> read_operation_for(kernel::entry_type type) noexcept
{
    switch (type) {
    case kernel::entry_type::blob:
        return yvo_op_blob_get;
    case kernel::entry_type::integer:
        return yvo_op_int_get;
    case kernel::entry_type::double_:
        return yvo_op_double_get;
    case kernel::entry_type::timestamp:
        return yvo_op_timestamp_get;
    case kernel::entry_type::string:
        return yvo_op_string_get;
    default:
        return std::nullopt;
    }
}

std::string_view found_alias(const kernel::search_result & entry) noexcept
{
    std::string_view text{reinterpret_cast<const char *>(entry.alias.data()), entry.alias.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

entry_value_reads::~entry_value_reads()
{
    if (ran_ && !operations_.empty() && client_.valid()) client_.objects().release(operations_.data());
}

void entry_value_reads::add(yvo_operation_type_t kind, std::string_view alias)
{
    aliases_.emplace_back(alias);
    yvo_operation_t operation{};
    operation.type = kind;
    operations_.push_back(operation);
}

yvo_error_t entry_value_reads::run(const prerequest & prepared)
{
    // The names are in place: point the operations at them.
    for (std::size_t i = 0; i < operations_.size(); ++i)
        operations_[i].alias = aliases_[i].c_str();
    if (!is_complete(prepared.token)) return yvo_e_internal_local;
    client::batch_token token{prepared.token};
    if (const auto error = client::queue_operations_grouped(operations_, chord::carrier_type::none, token,
                                                            client::on_error_behaviour::stop))
        return client::map_error(error, yvo_e_origin_system_local);
    ran_ = true;
    client::update_results_batch_policy policy{client_.perf(), client_.objects(), operations_};
    if (const auto error = client::run_requests_grouped(client_, token, policy))
        return client::map_error(error, yvo_e_origin_system_local);
    return yvo_e_ok;
}

} // namespace yvo::query
