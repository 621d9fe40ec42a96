#pragma once

// One value of every operand kind, three elements per list and column, for
// the kind-matrix tests, and builders of small condition trees.

#include "errors/query_error.hpp"
#include "query_results/expressions/evaluate.hpp"
#include "query_results/expressions/operators.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace yvo::query::testing {

inline blob_value make_blob(std::string_view bytes)
{
    return std::make_shared<const yvo::buffer>(slice{bytes});
}
inline blob_value empty_blob()
{
    return std::make_shared<const yvo::buffer>();
}

inline slice slice_of(const std::string & text)
{
    return slice{std::string_view{text}};
}

struct samples
{
    std::string text{"b"};
    regex pattern{true, "a.*"};
    find_request find{};
    std::vector<double> doubles{1.0, 2.0, 3.0};
    std::vector<std::int64_t> ints{1, 2, 3};
    std::vector<timespec> times{{1, 0}, {2, 0}, {3, 0}};
    std::vector<std::string> symbol_texts{"a", "b", "c"};
    std::vector<slice> symbols{slice_of(symbol_texts[0]), slice_of(symbol_texts[1]),
                               slice_of(symbol_texts[2])};
    std::array<bool, 3> bools{true, false, true};
    std::vector<std::string> strings{"a", "b", "c"};
    std::vector<blob_value> blobs{make_blob("a"), make_blob("b"), make_blob("c")};

    samples() { (void)pattern.compile(); }
    samples(const samples &) = delete;

    evaluator_value of(value_kind kind) const
    {
        switch (kind) {
        case value_kind::row_selection:
            return column_condition_type::whole(selection_state::all_rows);
        case value_kind::null:
            return null_value{};
        case value_kind::boolean:
            return true;
        case value_kind::int64:
            return std::int64_t{2};
        case value_kind::float64:
            return 2.0;
        case value_kind::timestamp:
            return timespec{2, 0};
        case value_kind::string:
            return std::string{"b"};
        case value_kind::string_reference:
            return string_reference{&text};
        case value_kind::regex_reference:
            return regex_reference{&pattern};
        case value_kind::find_reference:
            return find_reference{&find};
        case value_kind::int64_list:
            return ints;
        case value_kind::double_list:
            return doubles;
        case value_kind::timestamp_list:
            return times;
        case value_kind::string_list:
            return strings;
        case value_kind::double_column:
            return std::span<const double>{doubles};
        case value_kind::int64_column:
            return std::span<const std::int64_t>{ints};
        case value_kind::timestamp_column:
            return std::span<const timespec>{times};
        case value_kind::symbol_column:
            return std::span<const slice>{symbols};
        case value_kind::bool_column:
            return std::span<const bool>{bools};
        case value_kind::string_column:
            return std::span<const std::string>{strings};
        default:
            return std::span<const blob_value>{blobs};
        }
    }
};

inline const samples & sample_values()
{
    static const samples values;
    return values;
}

// The bits of a per_row selection, lowest row first.
inline std::vector<int> bits_of(const evaluator_value & value)
{
    const auto & selection = std::get<column_condition_type>(value);
    std::vector<int> bits;
    for (std::size_t i = 0; i < selection.rows.size(); ++i)
        bits.push_back(selection.rows.bits.test(i) ? 1 : 0);
    return bits;
}

inline selection_state state_of(const evaluator_value & value)
{
    return std::get<column_condition_type>(value).state;
}

// A tree reading two columns, 1 and 2, through identifiers `a` and `b`.
struct two_columns
{
    conditional_expression tree;
    std::vector<variable_replacement> replacements;
    column_value_map columns;

    template <typename Tag>
    two_columns(Tag tag, evaluator_value a, evaluator_value b)
        : tree{make_condition(tag, identifier{"a"}, identifier{"b"})}
    {
        const auto & node = std::get<condition_binary<Tag>>(tree.base()).get();
        replacements.push_back({1, &node.lhs, {}, nullptr});
        replacements.push_back({2, &node.rhs, {}, nullptr});
        columns.emplace(1, std::move(a));
        columns.emplace(2, std::move(b));
    }

    tl::expected<evaluator_value, boost::system::error_code> value() const
    {
        return evaluate(tree, replacements, columns);
    }
};

} // namespace yvo::query::testing
