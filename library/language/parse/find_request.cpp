#include "language/parse/find_request.hpp"

#include <array>

namespace yvo::query {

std::span<const find_request::entry_type::name> find_request::entry_type::names() noexcept
{
    using kernel::entry_type;
    static constexpr std::array<name, 12> keywords{{
        {"BLOB", entry_type::blob},
        {"DOUBLE", entry_type::double_},
        {"INTEGER", entry_type::integer},
        {"INT", entry_type::integer},
        {"INT64", entry_type::integer},
        {"TAG", entry_type::tag},
        {"STRING", entry_type::string},
        {"TIMESTAMP", entry_type::timestamp},
        {"HSET", entry_type::hset},
        {"STREAM", entry_type::stream},
        {"DEQUE", entry_type::deque},
        {"TS", entry_type::ts},
    }};
    return keywords;
}

namespace {

void append_tag(std::string & text, const find_request::tag & tag)
{
    text += "TAG='";
    for (std::size_t i = 0; i < tag.parts.size(); ++i) {
        if (i != 0) text += "||";
        if (const auto * part = std::get_if<std::string>(&tag.parts[i]))
            text += *part;
        else
            text += std::get<identifier>(tag.parts[i]).str();
    }
    text += "'";
}

std::string_view canonical_keyword(kernel::entry_type type) noexcept
{
    for (const auto & [keyword, code] : find_request::entry_type::names())
        if (code == type) return keyword;
    return {};
}

} // namespace

std::string to_string(const find_request & request)
{
    std::string text = "FIND(";
    for (std::size_t i = 0; i < request.criteria.size(); ++i) {
        if (i != 0) text += " AND ";
        std::visit(
            [&text](const auto & criterion) {
                using type = std::decay_t<decltype(criterion)>;
                if constexpr (std::is_same_v<type, find_request::tag>) {
                    append_tag(text, criterion);
                } else if constexpr (std::is_same_v<type, find_request::negation<find_request::tag>>) {
                    text += "NOT ";
                    append_tag(text, criterion.negated_criterion);
                } else if constexpr (std::is_same_v<type, find_request::entry_type>) {
                    text.append("TYPE=").append(canonical_keyword(criterion.type));
                } else if constexpr (std::is_same_v<type, find_request::prefix>) {
                    text.append("PREFIX='").append(criterion.affix).append("'");
                } else {
                    text.append("SUFFIX='").append(criterion.affix).append("'");
                }
            },
            request.criteria[i]);
    }
    if (request.recursive) text += ",RECURSIVE=TRUE";
    text += ")";
    return text;
}

} // namespace yvo::query
