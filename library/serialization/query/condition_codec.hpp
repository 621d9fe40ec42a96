#pragma once

// A condition on the wire: a pre-order walk of the tree, each node one byte
// holding its alternative's index followed by the alternative's body (an
// operation's own data, then its operands, left before right). The
// dependency lists of operation nodes are not sent.

#include "language/conditions/conditional_expression.hpp"
#include "serialization/bool_codec.hpp"
#include "serialization/byte_string_codec.hpp"
#include "serialization/container_codec.hpp"
#include "serialization/query/identifier_codec.hpp"
#include "serialization/static_int_codec.hpp"
#include "serialization/timespec_codec.hpp"
#include "serialization/variant_codec.hpp"

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace yvo::serialization {

namespace detail {

template <typename Alternative> struct condition_node_traits
{
    static constexpr int operands = 0;
};
template <typename Tag> struct condition_node_traits<query::condition_unary<Tag>>
{
    static constexpr int operands = 1;
    using tag = Tag;
};
template <typename Tag> struct condition_node_traits<query::condition_binary<Tag>>
{
    static constexpr int operands = 2;
    using tag = Tag;
};

template <typename List>
void encode_find_request(List & list, scratch_view & scratch, const query::find_request & request)
{
    codec<std::uint64_t>::encode(list, scratch, std::uint64_t{request.criteria.size()});
    for (const auto & element : request.criteria) {
        codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(element.index()));
        const auto encode_tag = [&](const query::find_request::tag & tag) {
            codec<decltype(tag.parts)>::encode(list, scratch, tag.parts);
        };
        if (const auto * tag = std::get_if<query::find_request::tag>(&element))
            encode_tag(*tag);
        else if (const auto * negated =
                     std::get_if<query::find_request::negation<query::find_request::tag>>(&element))
            encode_tag(negated->negated_criterion);
        else if (const auto * type = std::get_if<query::find_request::entry_type>(&element))
            codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(type->type));
        else if (const auto * prefix = std::get_if<query::find_request::prefix>(&element))
            codec<std::string>::encode(list, scratch, prefix->affix);
        else
            codec<std::string>::encode(list, scratch, std::get<query::find_request::suffix>(element).affix);
    }
    codec<bool>::encode(list, scratch, request.recursive);
}

} // namespace detail

template <> struct codec<query::conditional_expression>
{
    // Deeper trees are refused by the decoder (too_large): printing,
    // comparing and dropping a tree take no call depth, but the passes that
    // read a condition recurse once per level.
    static constexpr std::size_t max_decoded_depth = 4096;
    static constexpr std::size_t min_wire_size = 1;

    // Adds the most pieces and scratch bytes that encoding `value` can take.
    static void required(std::size_t & pieces, std::size_t & bytes,
                         const query::conditional_expression & value);

    // Never throws for damaged input: truncated_input when it ends early,
    // inconsistent_result (logged) for an undefined alternative index,
    // unexpected_byte for a value set that is not ascending without repeats,
    // query error 4 (the regular expression is invalid) for a pattern that
    // does not compile or is longer than regex::max_pattern_size, too_large
    // for a tree deeper than max_decoded_depth. `value` changes only on
    // success.
    static boost::system::error_code decode(read_view & input, query::conditional_expression & value);

    // Walks the tree with its own stack, so a long chain of operations costs
    // no call depth.
    template <typename List>
    static void encode(List & list, scratch_view & scratch, const query::conditional_expression & value)
    {
        boost::container::small_vector<const query::conditional_expression *, 32> pending{&value};
        while (!pending.empty()) {
            const query::conditional_expression & node = *pending.back();
            pending.pop_back();
            codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(node.index()));
            std::visit([&](const auto & alternative) { encode_body(list, scratch, alternative, pending); },
                       node.base());
        }
    }

  private:
    template <typename List, typename Pending, typename Alternative>
    static void encode_body(List & list, scratch_view & scratch, const Alternative & alternative,
                            Pending & pending)
    {
        using traits = detail::condition_node_traits<Alternative>;
        if constexpr (traits::operands == 0) {
            encode_leaf(list, scratch, alternative);
        } else {
            const auto & node = alternative.get();
            using tag = typename traits::tag;
            if constexpr (std::is_same_v<tag, query::cast>) {
                codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(node.op.type));
            } else if constexpr (std::is_same_v<tag, query::aggregation_op>) {
                codec<std::uint8_t>::encode(list, scratch, static_cast<std::uint8_t>(node.op.type));
                // The parameter list, always empty in a condition.
                codec<std::uint64_t>::encode(list, scratch, std::uint64_t{0});
            } else if constexpr (std::is_same_v<tag, query::at_time_zone>) {
                codec<std::string>::encode(list, scratch, node.op.zone);
            }
            if constexpr (traits::operands == 1) {
                pending.push_back(&node.operand);
            } else {
                pending.push_back(&node.rhs);
                pending.push_back(&node.lhs);
            }
        }
    }

    template <typename List> static void encode_leaf(List &, scratch_view &, const query::null_value &) {}
    template <typename List>
    static void encode_leaf(List & list, scratch_view & scratch, const query::regex & value)
    {
        codec<bool>::encode(list, scratch, value.case_sensitive());
        codec<std::string>::encode(list, scratch, value.pattern());
    }
    template <typename List>
    static void encode_leaf(List & list, scratch_view & scratch, const query::find_request & value)
    {
        detail::encode_find_request(list, scratch, value);
    }
    // Numbers and timestamps as one block of 8 or 16 bytes each, texts each
    // as a byte string.
    template <typename List, typename T>
    static void encode_leaf(List & list, scratch_view & scratch, const query::condition_set<T> & set)
    {
        codec<std::vector<T>>::encode(list, scratch, set.get().values);
    }
    // 64-bit integers, doubles, booleans, timestamps, texts, identifiers.
    template <typename List, typename T>
    static void encode_leaf(List & list, scratch_view & scratch, const T & value)
    {
        codec<T>::encode(list, scratch, value);
    }
};

} // namespace yvo::serialization
