#include "query_results/expressions/evaluate.hpp"

#include "errors/query_error.hpp"
#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"
#include "util/json/text.hpp"

#include <boost/json/value.hpp>

#include <optional>
#include <stdexcept>

namespace yvo::query {

evaluator_value combine(operation op, const evaluator_value & left, const evaluator_value & right)
{
    switch (op) {
    case operation::equal:
    case operation::not_equal:
    case operation::less:
    case operation::less_equal:
    case operation::greater:
    case operation::greater_equal:
        return compare(op, left, right);
    case operation::match:
    case operation::no_match:
    case operation::insensitive_match:
    case operation::no_insensitive_match:
        return pattern_match(op, left, right);
    case operation::in:
        return membership(left, right);
    case operation::concat:
        return concatenate(left, right);
    case operation::logical_and:
    case operation::logical_or:
        throw std::logic_error("AND and OR decide on row selections");
    default:
        return arithmetic(op, left, right);
    }
}

namespace {

template <typename Tag> constexpr operation operation_of()
{
    if constexpr (std::is_same_v<Tag, equal>)
        return operation::equal;
    else if constexpr (std::is_same_v<Tag, not_equal>)
        return operation::not_equal;
    else if constexpr (std::is_same_v<Tag, less>)
        return operation::less;
    else if constexpr (std::is_same_v<Tag, less_equal>)
        return operation::less_equal;
    else if constexpr (std::is_same_v<Tag, greater>)
        return operation::greater;
    else if constexpr (std::is_same_v<Tag, greater_equal>)
        return operation::greater_equal;
    else if constexpr (std::is_same_v<Tag, plus>)
        return operation::plus;
    else if constexpr (std::is_same_v<Tag, minus>)
        return operation::minus;
    else if constexpr (std::is_same_v<Tag, times>)
        return operation::times;
    else if constexpr (std::is_same_v<Tag, divide>)
        return operation::divide;
    else if constexpr (std::is_same_v<Tag, modulus>)
        return operation::modulus;
    else if constexpr (std::is_same_v<Tag, bitwise_and>)
        return operation::bitwise_and;
    else if constexpr (std::is_same_v<Tag, match>)
        return operation::match;
    else if constexpr (std::is_same_v<Tag, no_match>)
        return operation::no_match;
    else if constexpr (std::is_same_v<Tag, insensitive_match>)
        return operation::insensitive_match;
    else if constexpr (std::is_same_v<Tag, no_insensitive_match>)
        return operation::no_insensitive_match;
    else if constexpr (std::is_same_v<Tag, in_>)
        return operation::in;
    else {
        static_assert(std::is_same_v<Tag, concat>);
        return operation::concat;
    }
}

// The text of `path` inside one JSON document, in compact JSON.
std::string json_at(std::string_view document, const json_path & path)
{
    boost::json::value root;
    if (const auto [error, offset] = json::parse(document, root); error)
        throw boost::system::system_error(error);
    const boost::json::value * at = &root;
    for (const json_path_step & step : path) {
        if (const auto * key = std::get_if<std::string>(&step))
            at = &at->as_object().at(*key);
        else {
            const std::int32_t index = std::get<std::int32_t>(step);
            if (index < 0) throw std::out_of_range("JSON array index out of range");
            at = &at->as_array().at(static_cast<std::size_t>(index));
        }
    }
    return json::generate(*at);
}

evaluator_value json_values(const evaluator_value & stored, const json_path & path)
{
    const auto texts = [&](const auto & run) {
        return apply_column<std::string>(run.size(),
                                         [&](std::size_t i) { return json_at(bytes_of(run[i]), path); });
    };
    if (const auto * symbols = std::get_if<std::span<const slice>>(&stored)) return texts(*symbols);
    if (const auto * blobs = std::get_if<std::span<const blob_value>>(&stored)) return texts(*blobs);
    return null_value{};
}

std::string symbol_text(const symbol_table & symbols, std::int64_t code)
{
    return is_null_int64(code) ? std::string{} : symbols.at(code);
}

// A stored column value as a node's value: copied, or with its codes
// resolved to texts when the column has a symbol table.
evaluator_value from_column(const evaluator_value & stored, const symbol_table * symbols)
{
    if (symbols == nullptr) return stored;
    switch (kind_of(stored)) {
    case value_kind::null:
        return null_value{};
    case value_kind::int64:
        return symbol_text(*symbols, std::get<std::int64_t>(stored));
    case value_kind::int64_column: {
        const auto codes = std::get<std::span<const std::int64_t>>(stored);
        return apply_column<std::string>(codes.size(),
                                         [&](std::size_t i) { return symbol_text(*symbols, codes[i]); });
    }
    default:
        throw_invalid_types();
    }
}

class evaluator
{
  public:
    evaluator(std::span<const variable_replacement> replacements, const column_value_map & columns,
              const conditional_expression & root)
        : replacements_{replacements}, columns_{&columns}, current_{&root}
    {
    }

    evaluator_value visit(const conditional_expression & node) const
    {
        evaluator child = *this;
        child.current_ = &node;
        return std::visit([&child](const auto & alternative) { return child(alternative); }, node.base());
    }

    evaluator_value operator()(const null_value &) const { return null_value{}; }
    evaluator_value operator()(std::int64_t v) const { return v; }
    evaluator_value operator()(double v) const { return v; }
    evaluator_value operator()(bool v) const { return v; }
    evaluator_value operator()(const timespec & v) const { return v; }
    evaluator_value operator()(const std::string & v) const { return string_reference{&v}; }
    evaluator_value operator()(const regex & v) const { return regex_reference{&v}; }
    evaluator_value operator()(const find_request & v) const { return find_reference{&v}; }

    template <typename T> evaluator_value operator()(const condition_set<T> & set) const
    {
        const std::vector<T> & values = set.get().values;
        return std::span<const T>{values.data(), values.size()};
    }

    evaluator_value operator()(const identifier & id) const
    {
        const variable_replacement * replacement = find_replacement();
        if (replacement == nullptr) return null_value{};
        const auto stored = columns_->find(replacement->column);
        if (stored == columns_->end()) return null_value{};
        if (!id.json_path.empty()) return json_values(stored->second, id.json_path);
        return from_column(stored->second, replacement->symbols);
    }

    evaluator_value operator()(const condition_binary<and_> & node) const
    {
        return logical(node.get().lhs, node.get().rhs, true);
    }
    evaluator_value operator()(const condition_binary<or_> & node) const
    {
        return logical(node.get().lhs, node.get().rhs, false);
    }

    template <typename Tag> evaluator_value operator()(const condition_binary<Tag> & node) const
    {
        const evaluator_value left = visit(node.get().lhs);
        const evaluator_value right = visit(node.get().rhs);
        return combine(operation_of<Tag>(), left, right);
    }

    evaluator_value operator()(const condition_unary<not_> & node) const
    {
        return negated(node.get().operand);
    }
    evaluator_value operator()(const condition_unary<is_null> & node) const
    {
        return is_null_of(visit(node.get().operand));
    }
    evaluator_value operator()(const condition_unary<negation> & node) const
    {
        return negate(visit(node.get().operand));
    }
    evaluator_value operator()(const condition_unary<cast> & node) const
    {
        return cast_to_epoch(node.get().op.type, visit(node.get().operand));
    }
    evaluator_value operator()(const condition_unary<at_time_zone> & node) const
    {
        return in_time_zone(node.get().op, visit(node.get().operand));
    }
    evaluator_value operator()(const condition_unary<agg_timestamp> & node) const
    {
        evaluator_value operand = visit(node.get().operand);
        if (!accepts(unary_operation_kind::agg_timestamp, kind_of(operand))) throw_invalid_types();
        return operand;
    }
    evaluator_value operator()(const condition_unary<aggregation_op> & node) const
    {
        // Aggregations are computed elsewhere and arrive as columns.
        if (const variable_replacement * replacement = find_replacement()) {
            const auto stored = columns_->find(replacement->column);
            if (stored == columns_->end()) return column_condition_type::whole(selection_state::undetermined);
            return from_column(stored->second, replacement->symbols);
        }
        evaluator_value operand = visit(node.get().operand);
        if (kind_of(operand) != value_kind::null) throw_invalid_types();
        return operand;
    }

  private:
    // Replacements are found by node identity, not by name.
    const variable_replacement * find_replacement() const
    {
        for (const variable_replacement & replacement : replacements_)
            if (replacement.slot == current_) return &replacement;
        return nullptr;
    }

    column_condition_type logical(const conditional_expression & lhs, const conditional_expression & rhs,
                                  bool conjunction) const
    {
        return junction([&] { return condition(lhs); }, [&] { return condition(rhs); }, conjunction);
    }

    // AND stops at a side that is false for every row, OR at one that is true
    // for every row; a side that cannot change the verdict gives way to the
    // other. The result is one operand's own selection, never a copy.
    template <typename Left, typename Right>
    static column_condition_type junction(Left && lhs, Right && rhs, bool conjunction)
    {
        const auto decides = [conjunction](const column_condition_type & c) {
            return conjunction ? c.none() : c.all();
        };
        const auto neutral = [conjunction](const column_condition_type & c) {
            return conjunction ? c.all() : c.none();
        };
        column_condition_type left = lhs();
        if (decides(left)) return left;
        column_condition_type right = rhs();
        if (decides(right)) return right;
        if (neutral(left)) return right;
        if (neutral(right)) return left;
        // An undetermined side selects no row.
        if (left.state != selection_state::per_row) return conjunction ? std::move(left) : std::move(right);
        if (right.state != selection_state::per_row) return conjunction ? std::move(right) : std::move(left);
        // Sides of different row counts never read past the right one's words.
        if (right.rows.size() != left.rows.size()) right.rows.bits.resize(left.rows.size());
        if (conjunction)
            left.rows.bits &= right.rows.bits;
        else
            left.rows.bits |= right.rows.bits;
        return left;
    }

    // NOT of a test that is unknown for a row (a comparison or IN with a NULL
    // operand, a NULL value read as a condition) is unknown too, and selects
    // the row no more than the test does: NOT (min(v) > 3) keeps no group
    // whose min(v) is NULL. The negation is carried down to the tests, which
    // know their own NULLs: AND and OR swap, a comparison takes its
    // complement (false on NULL as well), and NOT NOT p is p. Every other
    // test is known on every row (IS NULL) and is inverted; a match, as IN,
    // leaves out the rows whose text is NULL.
    column_condition_type negated(const conditional_expression & operand) const
    {
        return std::visit(
            [&](const auto & node) -> column_condition_type {
                using node_type = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<node_type, condition_binary<and_>> ||
                              std::is_same_v<node_type, condition_binary<or_>>) {
                    return junction([&] { return negated(node.get().lhs); },
                                    [&] { return negated(node.get().rhs); },
                                    std::is_same_v<node_type, condition_binary<or_>>);
                } else if constexpr (std::is_same_v<node_type, condition_unary<not_>>) {
                    return condition(node.get().operand);
                } else if constexpr (complement_of<node_type>().has_value()) {
                    const evaluator_value left = visit(node.get().lhs);
                    const evaluator_value right = visit(node.get().rhs);
                    return as_condition(combine(*complement_of<node_type>(), left, right));
                } else if constexpr (std::is_same_v<node_type, condition_binary<in_>>) {
                    const evaluator_value left = visit(node.get().lhs);
                    const evaluator_value right = visit(node.get().rhs);
                    return known_inverse(as_condition(combine(operation::in, left, right)), left);
                } else if constexpr (is_match_node<node_type>()) {
                    // A match of a NULL text is unknown, as the nodes read it in
                    // WHERE: its NOT keeps no NULL row either.
                    const evaluator_value left = visit(node.get().lhs);
                    const evaluator_value right = visit(node.get().rhs);
                    return known_inverse(
                        as_condition(
                            combine(operation_of<typename binary_tag<node_type>::type>(), left, right)),
                        left);
                } else {
                    evaluator_value value = visit(operand);
                    if (std::holds_alternative<column_condition_type>(value))
                        return invert(std::move(std::get<column_condition_type>(value)));
                    return known_inverse(to_column_condition_type(value), value);
                }
            },
            operand.base());
    }

    template <typename Node> struct binary_tag
    {
        using type = void;
    };
    template <typename Tag> struct binary_tag<condition_binary<Tag>>
    {
        using type = Tag;
    };
    template <typename Node> static constexpr bool is_match_node()
    {
        using tag = typename binary_tag<Node>::type;
        return std::is_same_v<tag, match> || std::is_same_v<tag, no_match> ||
               std::is_same_v<tag, insensitive_match> || std::is_same_v<tag, no_insensitive_match>;
    }

    // The comparison that holds where `Node`'s does not, NULLs aside.
    template <typename Node> static constexpr std::optional<operation> complement_of()
    {
        if constexpr (std::is_same_v<Node, condition_binary<equal>>)
            return operation::not_equal;
        else if constexpr (std::is_same_v<Node, condition_binary<not_equal>>)
            return operation::equal;
        else if constexpr (std::is_same_v<Node, condition_binary<less>>)
            return operation::greater_equal;
        else if constexpr (std::is_same_v<Node, condition_binary<less_equal>>)
            return operation::greater;
        else if constexpr (std::is_same_v<Node, condition_binary<greater>>)
            return operation::less_equal;
        else if constexpr (std::is_same_v<Node, condition_binary<greater_equal>>)
            return operation::less;
        else
            return std::nullopt;
    }

    // The rows `selection` leaves out where `operand` is not NULL.
    static column_condition_type known_inverse(column_condition_type selection,
                                               const evaluator_value & operand)
    {
        return junction([&] { return invert(std::move(selection)); },
                        [&] { return invert(as_condition(is_null_of(operand))); }, true);
    }

    static column_condition_type as_condition(evaluator_value value)
    {
        if (auto * selection = std::get_if<column_condition_type>(&value)) return std::move(*selection);
        return to_column_condition_type(value);
    }

    column_condition_type condition(const conditional_expression & operand) const
    {
        return as_condition(visit(operand));
    }

    std::span<const variable_replacement> replacements_;
    const column_value_map * columns_;
    const conditional_expression * current_;
};

boost::system::error_code invalid_expression()
{
    return make_error_code(error::invalid_query_expression);
}

} // namespace

tl::expected<evaluator_value, boost::system::error_code> evaluate(const conditional_expression & e,
                                                                  std::span<const variable_replacement> r,
                                                                  const column_value_map & m)
{
    try {
        return evaluator{r, m, e}.visit(e);
    } catch (...) {
        return tl::unexpected(invalid_expression());
    }
}

tl::expected<raw_timeseries_bitmap, boost::system::error_code>
evaluate_condition(const conditional_expression & e, std::span<const variable_replacement> r,
                   const column_value_map & m)
{
    auto value = evaluate(e, r, m);
    if (!value) return tl::unexpected(value.error());
    try {
        column_condition_type selection = std::holds_alternative<column_condition_type>(*value)
                                              ? std::move(std::get<column_condition_type>(*value))
                                              : to_column_condition_type(*value);
        if (selection.state == selection_state::per_row) return std::move(selection.rows);
        std::size_t rows = 1;
        for (const auto & [index, column] : m)
            if (kind_of(column) >= value_kind::double_column) {
                rows = run_size(column);
                break;
            }
        const bool all = selection.state == selection_state::all_rows;
        return raw_timeseries_bitmap::from_rows(rows, [all](std::size_t) { return all; });
    } catch (...) {
        return tl::unexpected(invalid_expression());
    }
}

tl::expected<selection_state, boost::system::error_code>
evaluate_condition_expanded(const conditional_expression & e)
{
    const column_value_map none;
    auto value = evaluate(e, {}, none);
    if (!value) return tl::unexpected(value.error());
    try {
        if (const auto * selection = std::get_if<column_condition_type>(&*value)) return selection->state;
        return to_column_condition_type(*value).state;
    } catch (...) {
        return tl::unexpected(invalid_expression());
    }
}

} // namespace yvo::query
