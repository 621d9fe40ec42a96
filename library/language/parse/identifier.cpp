#include "language/parse/identifier.hpp"

namespace yvo::query {

std::string identifier::json_path_to_str() const
{
    if (json_path.empty()) return {};
    std::string text = "::JSON";
    for (std::size_t i = 0; i < json_path.size(); ++i) {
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

namespace {

constexpr std::uint64_t golden_ratio_word = 0x9E3779B9u;

void combine_hash(std::uint64_t & seed, std::uint64_t value) noexcept
{
    seed ^= value + golden_ratio_word + (seed << 6) + (seed >> 2);
}

} // namespace

std::size_t hash_value(const identifier & value) noexcept
{
    std::uint64_t seed = 0;
    if (!value.qualifier.empty()) {
        const yvo::id & id = value.qualifier_id;
        seed = id.w0 ^ (id.w1 + golden_ratio_word) ^ (id.w2 + 2 * golden_ratio_word) ^
               (id.w3 + 3 * golden_ratio_word);
    }
    combine_hash(seed, std::hash<std::string>{}(value.name));
    for (const json_path_step & step : value.json_path) {
        if (const auto * key = std::get_if<std::string>(&step))
            combine_hash(seed, std::hash<std::string>{}(*key));
        else
            combine_hash(seed,
                         static_cast<std::uint64_t>(static_cast<std::int64_t>(std::get<std::int32_t>(step))) +
                             1);
    }
    return static_cast<std::size_t>(seed);
}

} // namespace yvo::query
