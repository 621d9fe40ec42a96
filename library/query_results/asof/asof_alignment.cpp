#include "query_results/asof/asof_alignment.hpp"

#include "query_results/fill/interpolate_range.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace yvo::query {
namespace detail {

const shared_buffer & shared_empty_buffer()
{
    static const shared_buffer empty = std::make_shared<const buffer>();
    return empty;
}

} // namespace detail

namespace {

template <typename Tag>
void align_column(timestamped_column & column, const asof_timeline & timeline, interpolation_spec how)
{
    timestamped_column aligned{column.value_type, aggregation_type::none};
    // Only a column whose storage does not match its value kind differs here.
    if (aligned.storage.index() != column.storage.index()) throw std::bad_variant_access{};
    std::visit(
        [&](auto & out) {
            using storage_type = std::remove_cvref_t<decltype(out)>;
            using value = typename storage_type::value_type;
            const auto & source = std::get<storage_type>(column.storage);
            if constexpr (std::is_same_v<Tag, strict_tag>) {
                // One null row per timeline entry, duplicates included.
                out.timestamps.assign(timeline.begin(), timeline.end());
                out.values.assign(timeline.size(), detail::asof_null_value<value>());
            } else {
                prepare_asof_col(full_tag{}, out, timeline, source);
            }
            interpolate_aligned(source, out, how);
        },
        aligned.storage);
    column.storage = std::move(aligned.storage);
    column.partial_results.clear();
    column.aggregation = aggregation_type::none;
}

} // namespace

void asof_join(strict_tag, timestamped_column & column, const asof_timeline & timeline,
               interpolation_spec how)
{
    if (timeline.empty()) {
        column.clear();
        return;
    }
    align_column<strict_tag>(column, timeline, how);
}

void asof_join(full_tag, timestamped_column & column, const asof_timeline & timeline, interpolation_spec how)
{
    if (timeline.empty()) return;
    align_column<full_tag>(column, timeline, how);
}

void align_side_column(full_tag, timestamped_column & column, const asof_timeline & other_side,
                       interpolation_spec how)
{
    align_column<full_tag>(column, other_side, how);
}

} // namespace yvo::query
