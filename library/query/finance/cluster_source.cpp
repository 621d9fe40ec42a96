// The market source over a client handle: every read goes through the
// transaction token `open` takes, entries through the handle's own calls.

#include "query/finance/market_source.hpp"

#include "client/entries/alias_search.hpp"
#include "client/entries/aliases_list.hpp"
#include "client/entries/blobs.hpp"
#include "client/entries/metadata.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/select_timestamps.hpp"
#include "client/readers/select_values.hpp"
#include "client/readers/ts_aggregate_column.hpp"
#include "client/tables/ts_columns.hpp"
#include "errors/result_code.hpp"
#include "query/finance/shard_pieces.hpp"

#include <map>
#include <memory>
#include <string>

namespace yvo::finance {

namespace {

// The handed-out copies of one call, released with the call.
class handed_out_guard
{
  public:
    explicit handed_out_guard(client::node_client_base & handle) noexcept : handle_{handle} {}
    ~handed_out_guard()
    {
        if (key_ != nullptr) handle_.objects().release(key_);
    }
    void hold(const void * key) noexcept { key_ = key; }

  private:
    client::node_client_base & handle_;
    const void * key_ = nullptr;
};

kernel::column_type column_type_of(point_kind kind) noexcept
{
    switch (kind) {
    case point_kind::int64:
        return kernel::column_type::int64;
    case point_kind::float64:
        return kernel::column_type::double_;
    case point_kind::text:
        return kernel::column_type::string;
    case point_kind::symbol:
        return kernel::column_type::symbol;
    }
    return kernel::column_type::int64;
}

yvo::alias<const char *> entry_alias(const std::string & name)
{
    return {compute_alias_id(name), name.c_str()};
}

class cluster_source final : public market_source
{
  public:
    explicit cluster_source(client::node_client_base & handle) : information_{handle, {}} {}

    yvo_error_t open() override
    {
        return information_.token.initialize(information_.client, yvo::id{}, client::ring_mapping::cached,
                                             client::uuid_generation::generate);
    }

    yvo_error_t read_column(const yvo::alias<> & table, std::string_view column, point_kind kind,
                            const time::interval & range, column_points & out) override
    {
        const time::interval_list ranges{range};
        switch (kind) {
        case point_kind::int64:
            return read_as<std::int64_t>(out, [&](auto & points) {
                return client::ts_get_ranges(information_.client, points, information_.token, table, column,
                                             ranges);
            });
        case point_kind::float64:
            return read_as<double>(out, [&](auto & points) {
                return client::ts_get_ranges(information_.client, points, information_.token, table, column,
                                             ranges);
            });
        case point_kind::text:
            return read_as<shared_buffer>(out, [&](auto & points) {
                return client::ts_get_ranges(information_.client, points, true, information_.token, table,
                                             column, ranges);
            });
        case point_kind::symbol:
            return read_as<shared_buffer>(out, [&](auto & points) {
                return client::ts_get_symbol_ranges(information_.client, points, information_.token, table,
                                                    column, ranges);
            });
        }
        return yvo_e_invalid_argument;
    }

    yvo_error_t column_extent(const yvo::alias<> & table, std::string_view column,
                              const time::interval & range, std::optional<time::interval> & out) override
    {
        const aggregation::request asked[] = {{range, aggregation_type::first},
                                              {range, aggregation_type::last}};
        const auto results = client::ts_aggregate_column(information_.client, information_.token, table,
                                                         column, kernel::column_type::int64, asked);
        if (!results) return results.error();
        if (results->size() != 2) return yvo_e_invalid_reply;
        const auto * first = std::get_if<yvo::data_point<std::int64_t>>(&(*results)[0].as_variant());
        const auto * last = std::get_if<yvo::data_point<std::int64_t>>(&(*results)[1].as_variant());
        if (first == nullptr || last == nullptr) {
            // No point in the range: each side holds the empty result.
            const bool none = (*results)[0].index() == 0 && (*results)[1].index() == 0;
            if (!none) return yvo_e_invalid_reply;
            out.reset();
            return yvo_e_ok;
        }
        if (first->count == 0 && last->count == 0) {
            out.reset();
            return yvo_e_ok;
        }
        if (first->count == 0 || last->count == 0) return yvo_e_invalid_reply;
        out = time::interval{first->timestamp, last->timestamp};
        return yvo_e_ok;
    }

    yvo_error_t int64_sum(const yvo::alias<> & table, std::string_view column, const time::interval & range,
                          std::uint64_t & count, std::uint64_t & sum) override
    {
        const aggregation::request asked[] = {{range, aggregation_type::sum}};
        const auto results = client::ts_aggregate_column(information_.client, information_.token, table,
                                                         column, kernel::column_type::int64, asked);
        if (!results) return results.error();
        if (results->size() != 1) return yvo_e_invalid_reply;
        count = 0;
        sum = 0;
        // No value in the range: the empty result.
        if ((*results)[0].index() == 0) return yvo_e_ok;
        const auto * total =
            std::get_if<aggregation::accumulation_result<std::int64_t>>(&(*results)[0].as_variant());
        if (total == nullptr) return yvo_e_invalid_reply;
        count = total->count;
        sum = static_cast<std::uint64_t>(total->int_value);
        return yvo_e_ok;
    }

    yvo_error_t shard_aggregates(const yvo::alias<> & table, std::string_view column, point_kind kind,
                                 const time::interval & range, std::size_t most_pieces,
                                 std::span<const aggregation_type> types,
                                 std::vector<aggregation::partial_result> & out) override
    {
        out.clear();
        const auto found = information_.client.ts_get_column_info(table, column);
        if (client::is_failure(found.error)) return found.error;
        std::vector<aggregation::request> asked;
        for (const time::interval & piece : shard_pieces(
                 range, static_cast<std::int64_t>(found.shard_size.count()) * 1'000'000, most_pieces))
            for (const aggregation_type type : types)
                asked.push_back({piece, type});
        if (asked.empty()) return yvo_e_ok;
        auto results = client::ts_aggregate_column(information_.client, information_.token, table, column,
                                                   column_type_of(kind), asked);
        if (!results) return results.error();
        if (results->size() != asked.size()) return yvo_e_invalid_reply;
        out = std::move(*results);
        return yvo_e_ok;
    }

    yvo_error_t list_columns(const yvo::alias<> & table, std::vector<std::string> & out) override
    {
        yvo_ts_column_info_t * columns = nullptr;
        std::uint64_t count = 0;
        if (const yvo_error_t code = client::ts_list_columns(information_.client, table, columns, count);
            client::is_failure(code))
            return code;
        handed_out_guard guard{information_.client};
        guard.hold(columns);
        for (std::uint64_t k = 0; k < count; ++k)
            out.emplace_back(columns[k].name);
        return yvo_e_ok;
    }

    yvo_error_t prepare_select(const yvo::alias<> & table, const query::conditional_expression & where,
                               const client::requested_columns & columns) override
    {
        client::select_context & context = contexts_[table.name];
        // The sub-query's WHERE reads as it would in a SELECT.
        context.absent_symbols_name_none = true;
        return client::init_select_context(information_, context, table, where, columns);
    }

    yvo_error_t select(const yvo::alias<> & table, const time::interval & range, order_columns & out) override
    {
        client::select_context * context = context_of(table);
        if (context == nullptr) return yvo_e_internal_local;
        return client::select_data(information_, *context, out, time::interval_list{range},
                                   client::ttl_changed_during_read::place_again);
    }

    yvo_error_t select_timestamps(const yvo::alias<> & table, const time::interval & range,
                                  std::vector<yvo::timespec> & out) override
    {
        client::select_context * context = context_of(table);
        if (context == nullptr) return yvo_e_internal_local;
        time::interval_list ranges{range};
        return client::select_ts(information_, *context, out, ranges);
    }

    yvo_error_t list_prefix(std::string_view prefix, std::size_t most,
                            std::vector<std::string> & out) override
    {
        client::aliases_list listed;
        const yvo_error_t code =
            client::affix_get(information_.client, protocol::common::affix_kind::prefix,
                              {prefix.data(), prefix.size()}, static_cast<std::int64_t>(most), listed, true);
        if (client::is_failure(code)) return code;
        for (const auto & entry : listed.entries())
            out.emplace_back(yvo::name_text(entry.alias.view()));
        return code;
    }

    yvo_error_t read_blob(std::string_view name, std::vector<std::uint8_t> & out) override
    {
        const std::string owned{name};
        const void * content = nullptr;
        std::size_t size = 0;
        const yvo_error_t code = client::blob_get(information_.client, entry_alias(owned), 0, 0,
                                                  client::handed_out{content, size});
        if (client::is_failure(code)) return code;
        handed_out_guard guard{information_.client};
        guard.hold(content);
        const auto * bytes = static_cast<const std::uint8_t *>(content);
        out.assign(bytes, bytes + size);
        return yvo_e_ok;
    }

    yvo_error_t entry_exists(std::string_view name) override
    {
        kernel::entry_metadata metadata;
        return client::get_metadata(information_.client, make_alias(std::string{name}), metadata);
    }

    yvo_error_t write_blob(std::string_view name, yvo::slice content) override
    {
        const std::string owned{name};
        return client::code_of(client::blob_update(information_.client, entry_alias(owned),
                                                   {content.data(), content.size()}, yvo::timespec{0, 0}));
    }

  private:
    template <typename Value, typename Read> static yvo_error_t read_as(column_points & out, Read read)
    {
        client::range_points<Value> points;
        const yvo_error_t code = read(points);
        if (!client::is_failure(code)) out = std::move(points);
        return code;
    }

    client::select_context * context_of(const yvo::alias<> & table)
    {
        const auto at = contexts_.find(table.name);
        return at == contexts_.end() ? nullptr : &at->second;
    }

    client::client_information information_;
    // By table name; a node-based map, so that a context stays where it is.
    std::map<std::string, client::select_context> contexts_;
};

} // namespace

std::unique_ptr<market_source> make_cluster_source(client::node_client_base & handle)
{
    return std::make_unique<cluster_source>(handle);
}

} // namespace yvo::finance
