#include "client/tables/ts_create.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/requests/single_request.hpp"
#include "client/requests/transaction_treatments.hpp"
#include "client/tables/column_descriptions.hpp"
#include "client/tables/definition_change.hpp"
#include "client/tables/ring_walk.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "network/client.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/protocol/ts/create_table.hpp"

#include <fmt/format.h>

#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

bool valid_shard_size(std::chrono::milliseconds shard_size) noexcept
{
    return (shard_size.count() >= 1 && shard_size.count() <= max_shard_size_ms) ||
           shard_size == whole_time_shard;
}

yvo::alias<> aggregated_table_bucket_alias(const yvo::alias<> & table, std::chrono::seconds ttl)
{
    const auto suffix = format_ts_alias_suffix(whole_time_shard.count(), ttl.count());
    return compute_ts_bucket_alias(slice{table.name}, 0, slice{suffix});
}

namespace {

// The single-request path of the sender, its reply a bare status.
template <typename Message>
yvo_error_t send_one(node_client_base & handle, const yvo::alias<> & entry, const Message & message)
{
    return send_request_process_reply(handle, entry.id, message, treatment::status_only{handle.perf()});
}

template <typename Message>
yvo_error_t send_one(transaction<node_client_base> & txn, const yvo::alias<> & entry, const Message & message)
{
    return send_request_process_reply(txn, entry, message, treatment::status_only{txn.handle().perf()});
}

// A creation judged done by the definition joins the transaction as its
// first sending would have.
void join_created(node_client_base &, const yvo::alias<> &) noexcept {}
void join_created(transaction<node_client_base> & txn, const yvo::alias<> & table)
{
    txn.queue_for_commit(table.id, table.name);
}

// The table holds the definition `root` asked for: its shard size and its
// columns (names and types, in order, "$timestamp" aside).
bool holds_created_definition(node_client_base & handle, const yvo::alias<> & table,
                              const protocol::ts::create_root & root, bool if_not_exists)
{
    const auto schema = read_definition(handle, table);
    if (!schema) return false;
    if (if_not_exists) return true;
    if (root.aggregated || (*schema)->aggregated) return false;
    if ((*schema)->shard_size != root.shard_size) return false;
    std::vector<std::pair<std::string_view, kernel::column_type>> asked, found;
    const auto add = [](auto & list, const auto & column) {
        const auto name = definition_name(column.name.data(), column.name.size());
        if (name != "$timestamp") list.emplace_back(name, column.type);
    };
    for (const auto & column : root.columns)
        add(asked, column);
    for (const auto & column : (*schema)->columns)
        add(found, column);
    return asked == found;
}

constexpr std::uint8_t direct_of(const node_client_base &) noexcept
{
    return 1;
}
constexpr std::uint8_t direct_of(const transaction<node_client_base> &) noexcept
{
    return 0;
}

[[noreturn]] void throw_invalid(fmt::format_string<> text)
{
    throw api_exception(yvo_e_invalid_argument, log::level::error, text);
}

// The checks both flat forms make, in order; the position of "$timestamp".
template <typename Record> bool check_flat_columns(std::span<const Record> columns)
{
    if (columns.empty()) throw_invalid("columns info must not be empty.");
    const bool timestamp_first = is_timestamp_column(columns.front().name);
    for (const auto & column : columns.subspan(1)) {
        if (is_timestamp_column(column.name)) throw_invalid("$timestamp column must be first.");
    }
    return timestamp_first;
}

template <typename Record>
yvo_error_t create_from_records(node_client_base & handle, const yvo::alias<> & table,
                                std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                                std::span<const Record> columns, bool if_not_exists)
{
    const bool timestamp_first = check_flat_columns(columns);
    error_trace trace;
    const auto descriptions = make_column_descriptions(columns, trace);
    if (!descriptions) return descriptions.error();
    return code_of(ts_create(handle, table, shard_size, ttl, *descriptions, timestamp_first, if_not_exists,
                             kernel::ts_table_flag_plain));
}

} // namespace

created_table_state read_created_table(node_client_base & handle, const yvo::alias<> & table,
                                       std::chrono::milliseconds shard_size,
                                       const std::vector<kernel::column_description> & columns)
{
    (void)handle.ts_remove_table_from_cache(table);
    const auto [schema, code] = handle.ts_get_table_info(table, read_from_cache::no);
    (void)handle.ts_remove_table_from_cache(table);
    if (code == yvo_e_alias_not_found) return created_table_state::absent;
    if (code != yvo_e_ok) return created_table_state::unreadable;
    const protocol::ts::create_root root{
        name_bytes(table.name),     shard_size, std::chrono::seconds{0}, columns, std::nullopt,
        kernel::ts_table_flag_plain};
    return holds_created_definition(handle, table, root, false) ? created_table_state::as_asked
                                                                : created_table_state::other;
}

namespace detail {

namespace {

// The table's root alone: its one request, sent again after a lost answer
// and judged by the definition found.
template <typename Sender>
outcome create_table_root(Sender & sender, node_client_base & handle, const yvo::alias<> & table,
                          std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                          const std::vector<kernel::column_description> & columns, bool timestamp_first,
                          bool if_not_exists, const std::optional<kernel::ts_aggregated> & aggregated,
                          std::uint64_t flags)
{
    if (aggregated) {
        flags = kernel::ts_table_flag_aggregated;
    } else if (!columns.empty() && kernel::has_timestamp_index(flags) && !timestamp_first) {
        throw_invalid("Missing required $timestamp column.");
    }

    const protocol::ts::create_root root{name_bytes(table.name), shard_size, ttl, columns, aggregated, flags};
    outcome created = send_definition_change(
        handle, table, {fmt::format("Creating table '{}'", table.name), "the table may have been created"},
        [&] { return send_one(sender, table, root); },
        [&] { return holds_created_definition(handle, table, root, if_not_exists); });
    if (created.made() && created.state == asked_state::found) {
        if (!if_not_exists)
            return outcome::may_have(fmt::format("{}; {}", created.known, found_table_of_definition),
                                     yvo_e_partial_failure, asked_state::found);
        join_created(sender, table);
    }
    if (created.unknown()) return created;
    yvo_error_t result = created.code;
    if (result == yvo_e_alias_already_exists && if_not_exists) result = yvo_e_ok;
    return outcome_of(result);
}

// The one bucket of an aggregated table; an existing bucket is not
// forgiven: its code is the result.
template <typename Sender>
outcome create_aggregated_bucket(Sender & sender, const yvo::alias<> & table, std::chrono::seconds ttl,
                                 const kernel::ts_aggregated & aggregated)
{
    const auto bucket = aggregated_table_bucket_alias(table, ttl);
    const protocol::ts::create_aggregated_table_bucket message{
        name_bytes(table.name), name_bytes(bucket.name), aggregated, direct_of(sender), false, ttl};
    return outcome_of(send_one(sender, bucket, message));
}

} // namespace

template <typename Sender>
outcome ts_create(Sender & sender, node_client_base & handle, const yvo::alias<> & table,
                  std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool timestamp_first,
                  bool if_not_exists, const std::optional<kernel::ts_aggregated> & aggregated,
                  std::uint64_t flags)
{
    outcome root = create_table_root(sender, handle, table, shard_size, ttl, columns, timestamp_first,
                                     if_not_exists, aggregated, flags);
    if (!root.made() || is_failure(root.code) || !aggregated) return root;
    return create_aggregated_bucket(sender, table, ttl, *aggregated);
}

template outcome ts_create(node_client_base &, node_client_base &, const yvo::alias<> &,
                           std::chrono::milliseconds, std::chrono::seconds,
                           const std::vector<kernel::column_description> &, bool, bool,
                           const std::optional<kernel::ts_aggregated> &, std::uint64_t);
template outcome ts_create(transaction<node_client_base> &, node_client_base &, const yvo::alias<> &,
                           std::chrono::milliseconds, std::chrono::seconds,
                           const std::vector<kernel::column_description> &, bool, bool,
                           const std::optional<kernel::ts_aggregated> &, std::uint64_t);

} // namespace detail

outcome ts_create(node_client_base & handle, const yvo::alias<> & table, std::chrono::milliseconds shard_size,
                  std::chrono::seconds ttl, const std::vector<kernel::column_description> & columns,
                  bool timestamp_first, bool if_not_exists, std::uint64_t flags)
{
    return detail::ts_create(handle, handle, table, shard_size, ttl, columns, timestamp_first, if_not_exists,
                             std::nullopt, flags);
}

yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_t> columns, bool if_not_exists)
{
    if (!valid_shard_size(shard_size))
        throw api_exception(yvo_e_invalid_argument, log::level::error,
                            "shard size must be within range [1, {}] milliseconds", max_shard_size_ms);
    return create_from_records(handle, table, shard_size, ttl, columns, if_not_exists);
}

yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_ex_t> columns, bool if_not_exists)
{
    if (!valid_shard_size(shard_size)) return yvo_e_invalid_argument;
    return create_from_records(handle, table, shard_size, ttl, columns, if_not_exists);
}

yvo_error_t ts_create(node_client_base & handle, const yvo::alias<> & table,
                      std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                      std::span<const yvo_ts_column_info_ex_t> columns, bool if_not_exists,
                      std::uint64_t flags)
{
    if ((flags & kernel::ts_table_flag_no_timestamp) != 0) {
        for (const auto & column : columns) {
            if (is_timestamp_column(column.name))
                throw_invalid("$timestamp column must not be present in a no-timestamp table.");
        }
    }
    if (!valid_shard_size(shard_size)) return yvo_e_invalid_argument;
    if (columns.size() >= 2) {
        for (const auto & column : columns.subspan(1)) {
            if (is_timestamp_column(column.name)) throw_invalid("$timestamp column must be first.");
        }
    }
    error_trace trace;
    const auto descriptions = make_column_descriptions(columns, trace);
    if (!descriptions) return descriptions.error();
    const bool timestamp_first =
        kernel::has_timestamp_index(flags) && !columns.empty() && is_timestamp_column(columns.front().name);
    return code_of(
        ts_create(handle, table, shard_size, ttl, *descriptions, timestamp_first, if_not_exists, flags));
}

outcome ts_create(node_client_base & handle, const yvo::alias<> & table, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                  const kernel::ts_aggregated & aggregated)
{
    return detail::ts_create(handle, handle, table, whole_time_shard, ttl, columns, true, if_not_exists,
                             aggregated, kernel::ts_table_flag_plain);
}

outcome ts_create(transaction<node_client_base> & txn, const yvo::alias<> & table,
                  std::chrono::milliseconds shard_size, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool timestamp_first,
                  bool if_not_exists, std::uint64_t flags)
{
    return detail::ts_create(txn, txn.handle(), table, shard_size, ttl, columns, timestamp_first,
                             if_not_exists, std::nullopt, flags);
}

outcome ts_create(transaction<node_client_base> & txn, const yvo::alias<> & table, std::chrono::seconds ttl,
                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                  const kernel::ts_aggregated & aggregated)
{
    return detail::ts_create(txn, txn.handle(), table, whole_time_shard, ttl, columns, true, if_not_exists,
                             aggregated, kernel::ts_table_flag_plain);
}

outcome ts_create_aggregated_root(transaction<node_client_base> & txn, const yvo::alias<> & table,
                                  std::chrono::seconds ttl,
                                  const std::vector<kernel::column_description> & columns, bool if_not_exists,
                                  const kernel::ts_aggregated & aggregated)
{
    return detail::create_table_root(txn, txn.handle(), table, whole_time_shard, ttl, columns, true,
                                     if_not_exists, aggregated, kernel::ts_table_flag_plain);
}

outcome ts_create_aggregated_bucket(transaction<node_client_base> & txn, const yvo::alias<> & table,
                                    std::chrono::seconds ttl, const kernel::ts_aggregated & aggregated)
{
    return detail::create_aggregated_bucket(txn, table, ttl, aggregated);
}

} // namespace yvo::client
