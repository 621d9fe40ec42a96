#include "query_results/columns/column_aggregation.hpp"

#include "query_results/columns/column_building.hpp"

#include "errors/api_exception.hpp"

#include <variant>

namespace yvo::query {

namespace {

yvo_query_result_value_type_t accumulated_array_kind(yvo_query_result_value_type_t input) noexcept
{
    switch (input) {
    case yvo_query_result_none:
        return yvo_query_result_none;
    case yvo_query_result_double:
        return yvo_query_result_array_double;
    case yvo_query_result_blob:
        return yvo_query_result_array_blob;
    case yvo_query_result_int64:
        return yvo_query_result_array_int64;
    case yvo_query_result_timestamp:
        return yvo_query_result_array_timestamp;
    case yvo_query_result_count:
    case yvo_query_result_string:
        return yvo_query_result_array_string;
    default:
        // Already an array.
        return input;
    }
}

} // namespace

yvo_query_result_value_type_t aggregation_output_kind(aggregation_type type,
                                                      yvo_query_result_value_type_t input) noexcept
{
    using t = aggregation_type;
    switch (type) {
    case t::first:
    case t::last:
    case t::min:
    case t::max:
    case t::arithmetic_mean:
    case t::quadratic_mean:
    case t::sum:
    case t::sum_of_squares:
    case t::spread:
    case t::abs_min:
    case t::abs_max:
    case t::product:
    case t::none:
    case t::sum_of_abs:
    case t::sum_of_abs_changes:
    case t::approximate_median:
    case t::histogram:
    case t::qdigest:
    case t::tdigest:
        return input;
    case t::harmonic_mean:
    case t::geometric_mean:
    case t::sample_variance:
    case t::sample_stddev:
    case t::population_variance:
    case t::population_stddev:
    case t::skewness:
    case t::kurtosis:
    case t::covariance:
    case t::correlation:
    case t::slope:
    case t::time_weighted_avg:
    case t::median:
        return yvo_query_result_double;
    case t::count:
    case t::distinct_count:
    case t::adjacent_count:
        return yvo_query_result_count;
    case t::array_accum:
        return accumulated_array_kind(input);
    case t::row_number:
        return yvo_query_result_int64;
    case t::first_timestamp:
    case t::last_timestamp:
    case t::min_timestamp:
    case t::max_timestamp:
    case t::abs_min_timestamp:
    case t::abs_max_timestamp:
        return yvo_query_result_timestamp;
    default:
        return yvo_query_result_none;
    }
}

namespace {

std::shared_ptr<timestamped_column> column_of_fold(const aggregation::partial_result & folded,
                                                   yvo_query_result_value_type_t input, aggregation_type type)
{
    auto output = std::make_shared<timestamped_column>(aggregation_output_kind(type, input), type);
    output->emplace_aggregation(folded, 1, timestamped_column::emplace_style::sorted);
    return output;
}

} // namespace

std::shared_ptr<timestamped_column> apply_aggregation(const std::shared_ptr<timestamped_column> & column,
                                                      aggregation_type type)
{
    const auto input = column_or_empty(column);
    return column_of_fold(fold_column(*input, type), input->value_type, type);
}

std::shared_ptr<timestamped_column>
apply_aggregation_of_computed(const std::shared_ptr<timestamped_column> & column, aggregation_type type,
                              std::string_view printed)
{
    const auto input = column_or_empty(column);
    const auto folded = fold_column(*input, type);
    try {
        return column_of_fold(folded, input->value_type, type);
    } catch (const api_error_exception & failure) {
        // A kind the aggregator does not take folds into the invalid result,
        // which cannot finish; an aggregation without an aggregator fails
        // as it is.
        const bool refused_kind =
            std::holds_alternative<aggregation::invalid_result>(folded.as_variant()) &&
            (failure.code() == yvo_e_internal_remote || failure.code() == yvo_e_incompatible_type);
        if (!refused_kind) throw;
        throw api_exception(yvo_e_incompatible_type, log::level::error, "Unsupported aggregation: {}.",
                            printed);
    }
}

} // namespace yvo::query
