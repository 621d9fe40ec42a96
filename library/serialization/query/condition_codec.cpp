#include "serialization/query/condition_codec.hpp"

#include "serialization/variant_codec.hpp"

#include <array>
#include <utility>
#include <vector>

namespace yvo::serialization {

using query::conditional_expression;
using query::conditional_variant;

namespace {

constexpr std::size_t alternatives = std::variant_size_v<conditional_variant>;

// ---- Bounds -----------------------------------------------------------------

struct bounds
{
    std::size_t & pieces;
    std::size_t & bytes;

    void add(std::size_t more_pieces, std::size_t more_bytes) noexcept
    {
        pieces += more_pieces;
        bytes += more_bytes;
    }

    void text() noexcept { add(2, 10); }

    void find_request(const query::find_request & request) noexcept
    {
        add(3, 21);
        for (const auto & element : request.criteria) {
            add(1, 1);
            const auto tag_bounds = [this](const query::find_request::tag & tag) {
                add(2, 20);
                for (const auto & part : tag.parts) {
                    add(1, 1);
                    if (const auto * column = std::get_if<query::identifier>(&part))
                        codec<query::identifier>::required(pieces, bytes, *column);
                    else
                        text();
                }
            };
            if (const auto * tag = std::get_if<query::find_request::tag>(&element))
                tag_bounds(*tag);
            else if (const auto * negated =
                         std::get_if<query::find_request::negation<query::find_request::tag>>(&element))
                tag_bounds(negated->negated_criterion);
            else if (std::holds_alternative<query::find_request::entry_type>(element))
                add(1, 1);
            else
                text();
        }
    }

    void leaf(const query::null_value &) noexcept {}
    void leaf(std::int64_t) noexcept { add(1, 8); }
    void leaf(double) noexcept { add(1, 8); }
    void leaf(bool) noexcept { add(1, 1); }
    void leaf(const yvo::timespec &) noexcept { add(2, 20); }
    void leaf(const std::string &) noexcept { text(); }
    void leaf(const query::regex &) noexcept { add(3, 11); }
    void leaf(const query::identifier & column) noexcept
    {
        codec<query::identifier>::required(pieces, bytes, column);
    }
    void leaf(const query::find_request & request) noexcept { find_request(request); }
    void leaf(const query::condition_set<std::int64_t> & set) noexcept
    {
        add(2, 10 + 8 * set->values.size());
    }
    void leaf(const query::condition_set<double> & set) noexcept { add(2, 10 + 8 * set->values.size()); }
    void leaf(const query::condition_set<yvo::timespec> & set) noexcept
    {
        add(2, 10 + 16 * set->values.size());
    }
    // Every text is its length and its bytes in place: two pieces each.
    void leaf(const query::condition_set<std::string> & set) noexcept
    {
        add(1 + 2 * set->values.size(), 10 + 16 * set->values.size());
    }
};

// ---- Decoding ---------------------------------------------------------------

// An operation whose operands are still being read.
struct open_node
{
    std::uint8_t index = 0;
    // The cast's unit or the aggregation's type.
    std::uint8_t data = 0;
    std::string zone;
    std::array<conditional_expression, 2> operands;
    int read = 0;
};

boost::system::error_code refused(error value)
{
    return make_error_code(value);
}

template <typename T> boost::system::error_code decode_set_values(read_view & input, std::vector<T> & values)
{
    if (auto ec = codec<std::vector<T>>::decode(input, values)) return ec;
    // Receivers search the set by halving: it must be ascending, without
    // repeats (a NaN is in order with nothing).
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (!query::ordered_set<T>::less_than(values[i - 1], values[i]))
            return refused(error::unexpected_byte);
    }
    return {};
}

boost::system::error_code decode_find_tag(read_view & input, query::find_request::tag & tag)
{
    return codec<decltype(tag.parts)>::decode(input, tag.parts);
}

boost::system::error_code decode_find_request(read_view & input, query::find_request & request)
{
    using request_type = query::find_request;
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count > input.size() / 2) return truncated();
    request.criteria.resize(static_cast<std::size_t>(count));
    for (auto & element : request.criteria) {
        std::uint8_t kind = 0;
        if (auto ec = detail::decode_variant_index(input, std::variant_size_v<request_type::element>, kind))
            return ec;
        boost::system::error_code ec;
        switch (kind) {
        case 0:
            ec = decode_find_tag(input, element.emplace<request_type::tag>());
            break;
        case 1:
            ec = decode_find_tag(
                input, element.emplace<request_type::negation<request_type::tag>>().negated_criterion);
            break;
        case 2: {
            std::uint8_t type = 0;
            ec = codec<std::uint8_t>::decode(input, type);
            element.emplace<request_type::entry_type>().type = static_cast<kernel::entry_type>(type);
            break;
        }
        case 3:
            ec = codec<std::string>::decode(input, element.emplace<request_type::prefix>().affix);
            break;
        default:
            ec = codec<std::string>::decode(input, element.emplace<request_type::suffix>().affix);
            break;
        }
        if (ec) return ec;
    }
    return codec<bool>::decode(input, request.recursive);
}

// The body of a leaf alternative (indexes 0 to 12).
template <std::size_t Index>
boost::system::error_code decode_leaf(read_view & input, conditional_expression & out)
{
    using alternative = std::variant_alternative_t<Index, conditional_variant>;
    if constexpr (std::is_same_v<alternative, query::null_value>) {
        out = query::null_value{};
        return {};
    } else if constexpr (std::is_same_v<alternative, query::regex>) {
        bool case_sensitive = true;
        std::string pattern;
        if (auto ec = codec<bool>::decode(input, case_sensitive)) return ec;
        if (auto ec = codec<std::string>::decode(input, pattern)) return ec;
        // Refused as the parser refuses it (query error 4), a pattern longer
        // than the longest that compiles included.
        query::regex expression{case_sensitive, std::move(pattern)};
        if (auto ec = expression.compile()) return ec;
        out = std::move(expression);
        return {};
    } else if constexpr (std::is_same_v<alternative, query::find_request>) {
        query::find_request request;
        if (auto ec = decode_find_request(input, request)) return ec;
        out = std::move(request);
        return {};
    } else {
        alternative value{};
        if (auto ec = codec<alternative>::decode(input, value)) return ec;
        out = std::move(value);
        return {};
    }
}

template <typename T> boost::system::error_code decode_set(read_view & input, conditional_expression & out)
{
    query::ordered_set<T> set;
    if (auto ec = decode_set_values(input, set.values)) return ec;
    out = query::condition_set<T>{std::move(set)};
    return {};
}

using leaf_decoder = boost::system::error_code (*)(read_view &, conditional_expression &);

constexpr std::array<leaf_decoder, 13> leaf_decoders{
    &decode_leaf<0>,          &decode_leaf<1>,           &decode_leaf<2>,     &decode_leaf<3>,
    &decode_leaf<4>,          &decode_leaf<5>,           &decode_leaf<6>,     &decode_leaf<7>,
    &decode_leaf<8>,          &decode_set<std::int64_t>, &decode_set<double>, &decode_set<yvo::timespec>,
    &decode_set<std::string>,
};

template <std::size_t Index> constexpr int operand_count() noexcept
{
    return detail::condition_node_traits<std::variant_alternative_t<Index, conditional_variant>>::operands;
}

template <std::size_t... Index>
constexpr std::array<int, alternatives> operand_counts(std::index_sequence<Index...>) noexcept
{
    return {operand_count<Index>()...};
}

constexpr auto operands_of = operand_counts(std::make_index_sequence<alternatives>{});

template <std::size_t Index> conditional_expression make_node(open_node & node)
{
    using alternative = std::variant_alternative_t<Index, conditional_variant>;
    using traits = detail::condition_node_traits<alternative>;
    using tag = typename traits::tag;
    tag op{};
    if constexpr (std::is_same_v<tag, query::cast>)
        op.type = static_cast<query::cast_type>(node.data);
    else if constexpr (std::is_same_v<tag, query::aggregation_op>)
        op.type = static_cast<yvo::aggregation_type>(node.data);
    else if constexpr (std::is_same_v<tag, query::at_time_zone>)
        op.zone = std::move(node.zone);
    if constexpr (traits::operands == 1)
        return query::make_condition(std::move(op), std::move(node.operands[0]));
    else
        return query::make_condition(std::move(op), std::move(node.operands[0]), std::move(node.operands[1]));
}

using node_maker = conditional_expression (*)(open_node &);

template <std::size_t... Index>
constexpr std::array<node_maker, alternatives> node_makers(std::index_sequence<Index...>) noexcept
{
    return {[]() -> node_maker {
        if constexpr (operand_count<Index>() == 0)
            return nullptr;
        else
            return &make_node<Index>;
    }()...};
}

constexpr auto makers = node_makers(std::make_index_sequence<alternatives>{});

template <typename Tag, std::size_t Index = 0> constexpr std::size_t unary_index() noexcept
{
    if constexpr (std::is_same_v<std::variant_alternative_t<Index, conditional_variant>,
                                 query::condition_unary<Tag>>)
        return Index;
    else
        return unary_index<Tag, Index + 1>();
}

} // namespace

void codec<conditional_expression>::required(std::size_t & pieces, std::size_t & bytes,
                                             const conditional_expression & value)
{
    bounds counted{pieces, bytes};
    boost::container::small_vector<const conditional_expression *, 32> pending{&value};
    while (!pending.empty()) {
        const conditional_expression & node = *pending.back();
        pending.pop_back();
        counted.add(1, 1);
        std::visit(
            [&](const auto & alternative) {
                using alternative_type = std::remove_cvref_t<decltype(alternative)>;
                using traits = detail::condition_node_traits<alternative_type>;
                if constexpr (traits::operands == 0) {
                    counted.leaf(alternative);
                } else {
                    using tag = typename traits::tag;
                    if constexpr (std::is_same_v<tag, query::cast>)
                        counted.add(1, 1);
                    else if constexpr (std::is_same_v<tag, query::aggregation_op>)
                        counted.add(2, 11);
                    else if constexpr (std::is_same_v<tag, query::at_time_zone>)
                        counted.add(2, 10);
                    const auto & operation = alternative.get();
                    if constexpr (traits::operands == 1) {
                        pending.push_back(&operation.operand);
                    } else {
                        pending.push_back(&operation.rhs);
                        pending.push_back(&operation.lhs);
                    }
                }
            },
            node.base());
    }
}

boost::system::error_code codec<conditional_expression>::decode(read_view & input,
                                                                conditional_expression & value)
{
    std::vector<open_node> open;
    for (;;) {
        std::uint8_t index = 0;
        if (auto ec = detail::decode_variant_index(input, alternatives, index)) return ec;

        conditional_expression done;
        if (operands_of[index] == 0) {
            if (auto ec = leaf_decoders[index](input, done)) return ec;
        } else {
            if (open.size() >= max_decoded_depth) return refused(error::too_large);
            open_node node;
            node.index = index;
            if (index == unary_index<query::cast>()) {
                if (auto ec = codec<std::uint8_t>::decode(input, node.data)) return ec;
            } else if (index == unary_index<query::aggregation_op>()) {
                std::uint64_t parameters = 0;
                if (auto ec = codec<std::uint8_t>::decode(input, node.data)) return ec;
                if (auto ec = codec<std::uint64_t>::decode(input, parameters)) return ec;
                if (parameters != 0) return refused(error::unexpected_byte);
            } else if (index == unary_index<query::at_time_zone>()) {
                if (auto ec = codec<std::string>::decode(input, node.zone)) return ec;
            }
            open.push_back(std::move(node));
            continue;
        }

        // A complete subtree: hand it to the operations waiting for it.
        for (;;) {
            if (open.empty()) {
                value = std::move(done);
                return {};
            }
            open_node & parent = open.back();
            parent.operands[static_cast<std::size_t>(parent.read++)] = std::move(done);
            if (parent.read < operands_of[parent.index]) break;
            done = makers[parent.index](parent);
            open.pop_back();
        }
    }
}

} // namespace yvo::serialization
