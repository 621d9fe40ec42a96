#include "query/finance/orders_fetcher.hpp"

#include "client/readers/torn_column_reads.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <algorithm>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

namespace yvo::finance {

std::size_t expected_storage(point_kind kind) noexcept
{
    switch (kind) {
    case point_kind::float64:
        return 0;
    case point_kind::int64:
        return 1;
    case point_kind::text:
    case point_kind::symbol:
        return 2;
    }
    return 2;
}

std::string_view point_record_name(point_kind kind) noexcept
{
    switch (kind) {
    case point_kind::int64:
        return "18yvo_ts_int64_point";
    case point_kind::float64:
        return "19yvo_ts_double_point";
    case point_kind::text:
        return "19yvo_ts_string_point";
    case point_kind::symbol:
        return "N3yvo19yvo_ts_symbol_pointE";
    }
    return {};
}

yvo_error_t orders_fetcher::prepare(const query::ast::parsed_select & select)
{
    prepared_tables_.clear();
    if (!analyze_query(select)) {
        log::emit(log::level::error, "the provided subquery cannot be used to build an orderbook");
        return yvo_e_invalid_query;
    }
    return source_->open();
}

std::pair<yvo_error_t, std::set<std::string>> orders_fetcher::columns() const
{
    std::set<std::string> names{"$timestamp"};
    for (const yvo::alias<> & table : tables()) {
        std::vector<std::string> listed;
        if (const yvo_error_t code = source_->list_columns(table, listed); client::is_failure(code))
            return {code, {}};
        names.insert(listed.begin(), listed.end());
    }
    return {yvo_e_ok, std::move(names)};
}

std::pair<yvo_error_t, time::interval> orders_fetcher::data_range(const yvo::alias<> & table,
                                                                  const time::interval & range,
                                                                  std::string_view column) const
{
    std::optional<time::interval> extent;
    if (const yvo_error_t code = source_->column_extent(table, column, range, extent);
        client::is_failure(code))
        return {code, {}};
    return {yvo_e_ok, extent.value_or(time::interval{})};
}

std::pair<yvo_error_t, time::interval> orders_fetcher::data_range(const time::interval & range,
                                                                  std::string_view column) const
{
    std::optional<time::interval> folded;
    for (const yvo::alias<> & table : tables()) {
        std::optional<time::interval> extent;
        if (const yvo_error_t code = source_->column_extent(table, column, range, extent);
            client::is_failure(code))
            return {code, {}};
        if (!extent) continue;
        if (!folded) {
            folded = extent;
        } else {
            folded->begin = std::min(folded->begin, extent->begin);
            folded->end = std::max(folded->end, extent->end);
        }
    }
    return {yvo_e_ok, folded.value_or(time::interval{})};
}

yvo_error_t orders_fetcher::prepare_select(const position_map & mapping)
{
    prepared_tables_.clear();
    if (mapping.empty()) return yvo_e_invalid_argument;
    if (tables().size() != 1) return yvo_e_not_implemented;
    position_map mapped;
    remap_with_aliases(mapping, mapped);
    if (mapped.size() < mapping.size()) return yvo_e_internal_local;
    return prepare_table_select(tables().front(), client::requested_columns(mapped.begin(), mapped.end()));
}

yvo_error_t orders_fetcher::select(const time::interval & range, order_columns & out) const
{
    if (tables().size() != 1) return yvo_e_internal_local;
    return select(tables().front(), range, out);
}

yvo_error_t orders_fetcher::select_ts(const time::interval & range, std::vector<yvo::timespec> & out) const
{
    if (tables().size() != 1) return yvo_e_internal_local;
    return select_ts(tables().front(), range, out);
}

yvo_error_t orders_fetcher::prepare_table_select(const yvo::alias<> & table,
                                                 const client::requested_columns & columns)
{
    prepared_tables_.erase(table.name);
    if (columns.empty()) return yvo_e_invalid_argument;
    const yvo_error_t code = source_->prepare_select(table, statement().where, columns);
    if (!client::is_failure(code)) prepared_tables_.insert(table.name);
    return code;
}

yvo_error_t orders_fetcher::select(const yvo::alias<> & table, const time::interval & range,
                                   order_columns & out) const
{
    if (!prepared(table)) return yvo_e_internal_local;
    const std::size_t before = results_rows_count(out);
    const yvo_error_t code = source_->select(table, range, out);
    const std::size_t after = results_rows_count(out);
    if (!client::is_failure(code) && after > before) events_read_ += after - before;
    return code;
}

yvo_error_t orders_fetcher::select_ts(const yvo::alias<> & table, const time::interval & range,
                                      std::vector<yvo::timespec> & out) const
{
    if (!prepared(table)) return yvo_e_internal_local;
    const std::size_t before = out.size();
    const yvo_error_t code = source_->select_timestamps(table, range, out);
    if (!client::is_failure(code) && out.size() > before) events_read_ += out.size() - before;
    return code;
}

bool orders_fetcher::filters_rows() const noexcept
{
    return !(statement().where == query::conditional_expression{true});
}

yvo_error_t orders_fetcher::read_table_columns(const yvo::alias<> & table, std::span<const column_read> reads,
                                               const time::interval & range, order_columns & out,
                                               column_vector<yvo::timespec> & times, bool as_views) const
{
    // The times of the columns whose rows differ from the first column's,
    // by their place among the reads.
    using differing_times = std::vector<std::pair<std::size_t, column_vector<yvo::timespec>>>;
    differing_times differing;
    const auto read_once = [&] {
        times.clear();
        differing.clear();
        for (std::size_t k = 0; k < reads.size(); ++k) {
            column_vector<yvo::timespec> column_times;
            if (const yvo_error_t code = read_into(table, reads[k], range, out, column_times, as_views);
                client::is_failure(code))
                return code;
            if (k == 0) {
                events_read_ += column_times.size();
                times = std::move(column_times);
                // No event in the range: the other columns are not read.
                if (times.empty()) break;
            } else if (column_times != times) {
                differing.emplace_back(k, std::move(column_times));
            }
        }
        return yvo_e_ok;
    };
    const yvo_error_t code = client::read_whole_rows(
        table.name, read_once,
        [&]() -> std::optional<std::pair<column_vector<yvo::timespec>, differing_times>> {
            if (differing.empty()) return std::nullopt;
            return std::pair{times, differing};
        },
        // Nothing of the read is handed out: the caller's set goes with the
        // conflict.
        [&] { times.clear(); });
    if (code != yvo_e_ok || differing.empty()) return code;
    log::emit(log::level::error,
              "the columns of table {} hold different rows in two reads in a row (column {} has {} points "
              "where column {} has {}): they make no rows",
              table.name, reads[differing.front().first].column.name, differing.front().second.size(),
              reads.front().column.name, times.size());
    return yvo_e_internal_local;
}

yvo_error_t orders_fetcher::read_into(const yvo::alias<> & table, const column_read & read,
                                      const time::interval & range, order_columns & out,
                                      column_vector<yvo::timespec> & column_times, bool as_views) const
{
    const column_info & column = read.column;
    column_points points;
    if (const yvo_error_t code = source_->read_column(table, column.name, read.kind, range, points);
        client::is_failure(code))
        return code;
    if (points.index() != expected_storage(read.kind)) {
        log::emit(log::level::error,
                  "when pulling data from the server, got an unexpected type for column {} of table {} - "
                  "expected {}",
                  column.name, table.name, point_record_name(read.kind));
        return yvo_e_incompatible_type;
    }
    std::visit(
        [&](auto & p) {
            column_times = std::move(p.timestamps);
            using value_type = typename std::remove_reference_t<decltype(p)>::value_type;
            if constexpr (std::is_same_v<value_type, shared_buffer>) {
                if (as_views) {
                    column_vector<yvo::slice> views;
                    views.reserve(p.values.size());
                    for (const shared_buffer & b : p.values)
                        views.push_back(out.text.clone((b ? b->view() : yvo::slice{}).no_terminal_null()));
                    out[column.position] = std::move(views);
                } else {
                    column_vector<std::string> texts;
                    texts.reserve(p.values.size());
                    for (const shared_buffer & b : p.values)
                        texts.emplace_back(
                            (b ? b->view() : yvo::slice{}).no_terminal_null().as_string_view());
                    out[column.position] = std::move(texts);
                }
            } else {
                out[column.position] = std::move(p.values);
            }
        },
        points);
    return yvo_e_ok;
}

} // namespace yvo::finance
