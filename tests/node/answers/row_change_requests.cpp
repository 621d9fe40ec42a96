#include "node/answers/row_change_requests.hpp"

#include "node/answers/alias_text.hpp"
#include "node/answers/push_checks.hpp"
#include "node/answers/sent_symbol_tables.hpp"
#include "node/engine/row_condition.hpp"
#include "node/engine/unmodelled_request.hpp"
#include "node/stores/stored_columns.hpp"

#include "client/tables/delete_where_duplicate_message.hpp"
#include "client/tables/delete_where_message.hpp"
#include "client/tables/update_where_message.hpp"
#include "language/parse/expression_walk.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/interval_codec.hpp"
#include "serialization/protocol/payload_header.hpp"
#include "serialization/protocol/ts/ring_wide_requests.hpp"
#include "serialization/query/condition_codec.hpp"
#include "serialization/static_int_codec.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace yvo::test_node {

namespace {

using serialization::codec;
using serialization::read_view;

// A count, then per element its column index and what `read` reads.
template <typename Value, typename Read>
bool decode_indexed(read_view & input, std::vector<std::pair<std::uint64_t, Value>> & out, Read && read)
{
    std::uint64_t count = 0;
    if (codec<std::uint64_t>::decode(input, count) || count > input.size()) return false;
    out.resize(static_cast<std::size_t>(count));
    for (auto & [index, value] : out)
        if (codec<std::uint64_t>::decode(input, index) || read(input, value)) return false;
    return true;
}

template <typename Message> bool is_header_of(const protocol::payload_header & header)
{
    return header.number == Message::number && header.version == Message::format;
}

// The alternatives from the logical operations on are expressions over the
// row (logic, comparisons, arithmetic, casts, functions).
constexpr std::size_t first_operation = 13;
static_assert(std::is_same_v<std::variant_alternative_t<first_operation, query::conditional_variant>,
                             query::condition_binary<query::and_>>);

// The column the table names `index` by, with its name.
const std::pair<const std::string, kernel::column_info> * column_at(const query::ast::table_info & info,
                                                                    std::uint64_t index)
{
    for (const auto & column : info.columns)
        if (column.second.index == index) return &column;
    return nullptr;
}

// Whether `value` reads a column of the table that holds symbols.
bool reads_symbol_column(const query::conditional_expression & value, const query::ast::table_info & info)
{
    if (const auto * column = std::get_if<query::identifier>(&value.base())) {
        const auto found = info.columns.find(column->name);
        return found != info.columns.end() && found->second.type == kernel::column_type::symbol;
    }
    bool reads = false;
    query::for_each_operand(value, [&](const query::conditional_expression & operand) {
        reads = reads || reads_symbol_column(operand, info);
    });
    return reads;
}

// A value this node cannot compute as a cluster does: a symbol cell is kept
// as its code, so a text computed for a symbol column, or a symbol joined
// into a text, would need the table's symbols.
bool computes_symbol_text(const query::conditional_expression & value, const query::ast::table_info & info,
                          kernel::column_type target)
{
    if (target == kernel::column_type::symbol) return true;
    if (const auto * joined = std::get_if<query::condition_binary<query::concat>>(&value.base()))
        if (reads_symbol_column(joined->get().lhs, info) || reads_symbol_column(joined->get().rhs, info))
            return true;
    bool computes = false;
    query::for_each_operand(value, [&](const query::conditional_expression & operand) {
        computes = computes || computes_symbol_text(operand, info, kernel::column_type::int64);
    });
    return computes;
}

} // namespace

bool decode_row_change(const chord::chord_carrier_request & request, row_change_request & out)
{
    read_view input{request.payload.data, static_cast<std::size_t>(request.payload.size)};
    protocol::payload_header header;
    boost::asio::const_buffer table;
    if (serialization::decode(input, header) || codec<boost::asio::const_buffer>::decode(input, table) ||
        serialization::decode(input, out.info) || serialization::decode(input, out.ranges))
        return false;
    out.message = header.number;
    out.table = alias_text(table);
    const auto condition = [](read_view & in, query::conditional_expression & where) {
        return static_cast<bool>(codec<query::conditional_expression>::decode(in, where));
    };
    bool whole = false;
    if (is_header_of<protocol::ts::delete_range>(header)) {
        whole = true;
    } else if (is_header_of<protocol::ts::delete_where>(header)) {
        whole = !condition(input, out.where) && decode_sent_symbol_tables(input, out.symbols);
    } else if (is_header_of<protocol::ts::delete_where_duplicate>(header)) {
        whole = decode_indexed(input, out.duplicate_columns,
                               [](read_view & in, std::string & name) {
                                   return static_cast<bool>(codec<std::string>::decode(in, name));
                               }) &&
                !condition(input, out.where);
    } else if (is_header_of<protocol::ts::update_where>(header)) {
        whole = !condition(input, out.where) && decode_sent_symbol_tables(input, out.symbols) &&
                decode_indexed(input, out.assignments, condition);
    }
    return whole && input.empty();
}

namespace {

// A computed cell as the column of `kind` stores it (an int64 into a
// double column as a double); none for a value of another kind.
std::optional<assigned_value> stored_as(protocol::ts::column_kind kind, const cell_value & value)
{
    using protocol::ts::column_kind;
    if (is_null(value)) return std::monostate{};
    switch (kind) {
    case column_kind::int64:
        if (const auto * number = std::get_if<std::int64_t>(&value)) return *number;
        break;
    case column_kind::double_:
        if (const auto * number = std::get_if<double>(&value)) return *number;
        if (const auto * number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
        break;
    case column_kind::timespec:
        if (const auto * time = std::get_if<yvo::timespec>(&value)) return *time;
        break;
    case column_kind::buffer:
        if (const auto * text = std::get_if<std::string_view>(&value)) return std::string{*text};
        break;
    default:
        break;
    }
    return std::nullopt;
}

// Two rows of the table's columns whose every cell holds a value, the two
// unlike (a value that divides by zero in one is computed in the other).
// What kind a computed value gives depends on its operands' kinds alone,
// NULL aside, so these rows tell it before any stored row is changed.
stored_shard sample_rows(const query::ast::table_info & info)
{
    using protocol::ts::column_kind;
    stored_shard rows;
    rows.times = {0, 1};
    for (const auto & [name, column] : info.columns) {
        const auto kind = carried_kind(column.type);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            assigned_value value;
            switch (kind) {
            case column_kind::double_:
                value = row == 0 ? 2.5 : -7.25;
                break;
            case column_kind::timespec:
                value = yvo::timespec{1'700'000'000 + static_cast<std::int64_t>(row), 0};
                break;
            case column_kind::buffer:
                value = std::string{row == 0 ? "a" : "bc"};
                break;
            default:
                value = std::int64_t{row == 0 ? 3 : -7};
                break;
            }
            set_cell(rows, name, kind, row, value);
        }
    }
    return rows;
}

} // namespace

tl::expected<std::vector<row_update::assignment>, yvo_error_t>
row_assignments(const row_change_request & request)
{
    using protocol::ts::column_kind;
    std::vector<row_update::assignment> cells;
    // One evaluator compiles every computed value; the update owns it.
    std::shared_ptr<row_condition> values;
    // The computed values' slots and kinds, checked once all are compiled
    // (the evaluator reads a shard's columns for every value it holds).
    std::vector<std::pair<std::size_t, protocol::ts::column_kind>> computed;
    for (const auto & [index, expression] : request.assignments) {
        const auto * column = column_at(request.info, index);
        if (column == nullptr) return tl::unexpected(yvo_e_invalid_argument);
        const auto kind = carried_kind(column->second.type);
        if (expression.index() >= first_operation) {
            if (computes_symbol_text(expression, request.info, column->second.type))
                return tl::unexpected(yvo_e_not_implemented);
            if (!values) values = std::make_shared<row_condition>();
            std::size_t slot = 0;
            try {
                slot = values->add_value(expression);
            } catch (const unmodelled_request &) {
                return tl::unexpected(yvo_e_not_implemented);
            }
            computed.emplace_back(slot, kind);
            row_update::assignment cell{column->first, kind, std::monostate{}, {}};
            cell.computed = [values, slot, kind, name = column->first](const stored_shard & shard,
                                                                       std::size_t row) -> assigned_value {
                if (auto stored = stored_as(kind, values->value_of(slot, shard, row)))
                    return std::move(*stored);
                // Not met in the sample rows (NULL in both, of another kind
                // here): said aloud, as nothing can refuse a commit.
                std::fprintf(stderr,
                             "test node: an UPDATE computed a value of another kind than column '%s'; "
                             "stored NULL\n",
                             name.c_str());
                return std::monostate{};
            };
            cells.push_back(std::move(cell));
            continue;
        }
        // The literals a column of the kind takes.
        std::optional<assigned_value> value;
        std::visit(
            [&]<typename T>(const T & literal) {
                if constexpr (std::is_same_v<T, query::null_value>)
                    value = std::monostate{};
                else if constexpr (std::is_same_v<T, std::int64_t>) {
                    if (kind == column_kind::int64) value = literal;
                } else if constexpr (std::is_same_v<T, double>) {
                    if (kind == column_kind::double_) value = literal;
                } else if constexpr (std::is_same_v<T, yvo::timespec>) {
                    if (kind == column_kind::timespec) value = literal;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    if (kind == column_kind::buffer) value = literal;
                }
            },
            expression.base());
        if (!value) return tl::unexpected(yvo_e_invalid_argument);
        cells.push_back({column->first, kind, std::move(*value), {}});
    }
    // A value of another kind than its column's is refused, as a literal
    // is, rather than stored as NULL in every row.
    if (!computed.empty()) {
        const stored_shard samples = sample_rows(request.info);
        for (const auto & [slot, kind] : computed)
            for (std::size_t row = 0; row < samples.size(); ++row)
                if (!stored_as(kind, values->value_of(slot, samples, row)))
                    return tl::unexpected(yvo_e_incompatible_type);
    }
    return cells;
}

} // namespace yvo::test_node
