#include "query/finance/coinbase_snapshot_figures.hpp"

#include "errors/result_code.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace yvo::finance::coinbase {

namespace {

struct column_figures
{
    std::string_view column;
    point_kind kind;
    std::vector<aggregation_type> types;
};

const std::vector<column_figures> & figures_of_columns()
{
    using enum aggregation_type;
    static const std::vector<column_figures> columns{
        {"sequence", point_kind::int64, {sum, sum_of_abs_changes}},
        {"order_id", point_kind::text, {first, last, adjacent_count}},
        {"type", point_kind::symbol, {histogram, first, last, adjacent_count}},
        {"reason", point_kind::symbol, {histogram, first, last, adjacent_count}},
        {"price", point_kind::float64, {sum}},
        {"size", point_kind::float64, {sum}},
        {"funds", point_kind::float64, {sum}},
    };
    return columns;
}

class figure_writer
{
  public:
    explicit figure_writer(std::string & out) noexcept : out_{out} {}

    void word(std::uint64_t value)
    {
        for (int shift = 0; shift < 64; shift += 8)
            out_.push_back(static_cast<char>(value >> shift));
    }
    void value(std::int64_t v) { word(static_cast<std::uint64_t>(v)); }
    void value(double v) { word(std::bit_cast<std::uint64_t>(v)); }
    void value(const yvo::timespec & t)
    {
        value(t.tv_sec);
        value(t.tv_nsec);
    }
    void value(const shared_buffer & bytes)
    {
        // An absent value is not an empty one.
        if (!bytes) return word(~std::uint64_t{0});
        word(bytes->size());
        out_.append(reinterpret_cast<const char *>(bytes->data()), bytes->size());
    }

    template <typename T> void result(const T & alternative)
    {
        if constexpr (std::is_same_v<T, aggregation::accumulation_result<std::int64_t>>) {
            value(alternative.int_value);
        } else if constexpr (std::is_same_v<T, aggregation::accumulation_result<double>>) {
            value(alternative.value);
        } else if constexpr (requires { alternative.adjacent_count; }) {
            word(alternative.adjacent_count);
        } else if constexpr (requires { alternative.counts; }) {
            counts(alternative.counts);
        } else if constexpr (requires {
                                 alternative.timestamp;
                                 value(alternative.value);
                             }) {
            value(alternative.timestamp);
            value(alternative.value);
        } else if constexpr (requires { value(alternative.value); }) {
            value(alternative.value);
        }
    }

  private:
    // Each value with its count, in the order of the values' bytes.
    template <typename Map> void counts(const Map & map)
    {
        std::vector<std::pair<std::string, std::uint64_t>> entries;
        entries.reserve(map.size());
        for (const auto & [key, count] : map) {
            std::string bytes;
            figure_writer{bytes}.value(key);
            entries.emplace_back(std::move(bytes), count);
        }
        std::ranges::sort(entries);
        word(entries.size());
        for (const auto & [bytes, count] : entries) {
            out_ += bytes;
            word(count);
        }
    }

    std::string & out_;
};

} // namespace

void append_figures(std::span<const aggregation::partial_result> results, std::string & out)
{
    figure_writer writer{out};
    for (const aggregation::partial_result & result : results) {
        writer.word(result.index());
        writer.word(aggregation::get_count(result));
        std::visit([&](const auto & alternative) { writer.result(alternative); }, result.as_variant());
    }
}

yvo_error_t table_figures(market_source & source, const yvo::alias<> & table, const time::interval & span,
                          std::string & out)
{
    out.clear();
    for (const column_figures & column : figures_of_columns()) {
        std::vector<aggregation::partial_result> results;
        const yvo_error_t code = source.shard_aggregates(table, column.column, column.kind, span,
                                                         most_figure_pieces, column.types, results);
        // A column the table lacks is read as NULL: it has no figures, and
        // says so, so that one made since tells.
        if (code == yvo_e_column_not_found) {
            out.push_back('\0');
            continue;
        }
        if (client::is_failure(code)) return code;
        out.push_back('\1');
        append_figures(results, out);
    }
    return yvo_e_ok;
}

} // namespace yvo::finance::coinbase
