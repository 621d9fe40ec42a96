#include "language/parse/identifier.hpp"

namespace yvo::query {

std::string identifier::json_path_to_str() const
{
    if (json_path.empty()) return {};
    std::string text = "::JSON";
    for (std::size_t i = 0; i < json_path.size(); ++i)
    {
        const std::string_view arrow = i + 1 == json_path.size() ? "->>" : "->";
        if (const auto * key = std::get_if<std::string>(&json_path[i]))
            text += fmt::format("{}'{}'", arrow, *key);
        else
            text += fmt::format("{}{}", arrow, std::get<std::int32_t>(json_path[i]));
    }
    return text;
}

std::string identifier::str() const
{
    if (qualifier.empty()) return fmt::format("{}{}", name, json_path_to_str());
    return fmt::format("{}.{}{}", qualifier, name, json_path_to_str());
}

} // namespace yvo::query
