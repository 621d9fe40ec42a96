#include "language/parse/aggregation_type.hpp"

#include "language/grammar/keyword_table.hpp"

#include <string>

namespace yvo {

std::string_view printed_aggregation_name(aggregation_type type) noexcept
{
    if (type == aggregation_type::none) return {};
    const std::string_view name = aggregation_name(type);
    return name.empty() ? std::string_view{"unknown"} : name;
}

std::optional<aggregation_type> timestamp_aggregation(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::first:
        return aggregation_type::first_timestamp;
    case aggregation_type::last:
        return aggregation_type::last_timestamp;
    case aggregation_type::min:
        return aggregation_type::min_timestamp;
    case aggregation_type::max:
        return aggregation_type::max_timestamp;
    case aggregation_type::abs_min:
        return aggregation_type::abs_min_timestamp;
    case aggregation_type::abs_max:
        return aggregation_type::abs_max_timestamp;
    default:
        return std::nullopt;
    }
}

std::string_view transformation_name(transformation_type type) noexcept
{
    switch (static_cast<int>(type)) {
    case 0:
        return "";
    case 1:
        return "moving_average";
    case 2:
        return "cumulative_sum";
    case 3:
        return "moving_sum";
    case 4:
        return "moving_min";
    case 5:
        return "moving_max";
    case 6:
        return "cumulative_product";
    case 7:
        return "exponential_moving_average";
    case 8:
        return "macd";
    case 9:
        return "rsi";
    default:
        return "unknown";
    }
}

} // namespace yvo

namespace yvo::query {

namespace {

using agg = aggregation_type;

const keyword_set<aggregation_type> & aggregation_words()
{
    static const keyword_set<aggregation_type> table{
        {"first", agg::first},
        {"last", agg::last},
        {"min", agg::min},
        {"max", agg::max},
        {"arithmetic_mean", agg::arithmetic_mean},
        {"avg", agg::arithmetic_mean},
        {"harmonic_mean", agg::harmonic_mean},
        {"geometric_mean", agg::geometric_mean},
        {"quadratic_mean", agg::quadratic_mean},
        {"count", agg::count},
        {"sum", agg::sum},
        {"sum_of_squares", agg::sum_of_squares},
        {"abs_energy", agg::sum_of_squares},
        {"spread", agg::spread},
        {"sample_variance", agg::sample_variance},
        {"sample_stddev", agg::sample_stddev},
        {"population_variance", agg::population_variance},
        {"population_stddev", agg::population_stddev},
        {"abs_min", agg::abs_min},
        {"abs_max", agg::abs_max},
        {"product", agg::product},
        {"skewness", agg::skewness},
        {"kurtosis", agg::kurtosis},
        {"distinct_count", agg::distinct_count},
        {"adjacent_count", agg::adjacent_count},
        {"sum_of_abs", agg::sum_of_abs},
        {"sum_of_abs_changes", agg::sum_of_abs_changes},
        {"array_accum", agg::array_accum},
        {"row_number", agg::row_number},
        {"median", agg::median},
        {"approximate_median", agg::approximate_median},
        {"first.$timestamp", agg::first_timestamp},
        {"last.$timestamp", agg::last_timestamp},
        {"min.$timestamp", agg::min_timestamp},
        {"max.$timestamp", agg::max_timestamp},
        {"abs_min.$timestamp", agg::abs_min_timestamp},
        {"abs_max.$timestamp", agg::abs_max_timestamp},
    };
    return table;
}

const keyword_set<transformation_type> & transformation_words()
{
    using t = transformation_type;
    static const keyword_set<transformation_type> table{
        {"moving_average", t::moving_average},
        {"ma", t::moving_average},
        {"cumulative_sum", t::cumulative_sum},
        {"cumsum", t::cumulative_sum},
        {"moving_sum", t::moving_sum},
        {"moving_min", t::moving_min},
        {"moving_max", t::moving_max},
        {"cumulative_product", t::cumulative_product},
        {"cumprod", t::cumulative_product},
        {"exponential_moving_average", t::exponential_moving_average},
        {"ema", t::exponential_moving_average},
        {"macd", t::macd},
        {"rsi", t::rsi},
    };
    return table;
}

// The whole text must be one word of the table.
template <typename T> std::optional<T> whole_text(const keyword_set<T> & table, std::string_view text)
{
    T value{};
    if (!table.match_exactly(text, value)) return std::nullopt;
    return value;
}

} // namespace

std::optional<aggregation_type> to_aggregation_type(std::string_view text)
{
    return whole_text(aggregation_words(), text);
}

std::optional<transformation_type> to_transformation_type(std::string_view text)
{
    return whole_text(transformation_words(), text);
}

std::optional<std::pair<aggregation_type, std::size_t>> match_aggregation_word(std::string_view text) noexcept
{
    grammar::parse_context context{text, nullptr};
    aggregation_type value{};
    if (!aggregation_words().match(context, value)) return std::nullopt;
    return std::pair{value, static_cast<std::size_t>(context.pos - context.first)};
}

} // namespace yvo::query

namespace yvo::query {

const std::vector<std::string_view> & function_names()
{
    // The calls that lower_ast_call and the window grammar take besides the
    // aggregation and transformation words.
    static constexpr std::string_view scalar_functions[] = {
        "cast",         "lookup",   "ip",   "covariance", "correlation",   "slope",       "power",
        "log",          "sqrt",     "cbrt", "log2",       "log10",         "exp",         "ln",
        "round",        "floor",    "ceil", "ceiling",    "has_null",      "has_no_null", "has_value",
        "has_no_value", "quantile", "lag",  "lead",       "time_weighted",
    };
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        aggregation_words().for_each_word([&](std::string_view word) {
            if (word.find('.') == std::string_view::npos) all.push_back(word);
        });
        transformation_words().for_each_word([&](std::string_view word) { all.push_back(word); });
        all.insert(all.end(), std::begin(scalar_functions), std::end(scalar_functions));
        return all;
    }();
    return names;
}

bool names_a_function(std::string_view name)
{
    std::string lowered{name};
    for (char & c : lowered)
        c = grammar::to_lower(c);
    for (const std::string_view known : function_names())
        if (known == lowered) return true;
    return false;
}

} // namespace yvo::query
