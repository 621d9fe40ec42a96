#include "kernel/insertion/window_changes.hpp"

#include "kernel/insertion/duplicate_eraser.hpp"
#include "kernel/objects/payload_insertion.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

namespace yvo::kernel {

namespace {

std::uint64_t points_in(const timeseries_payload_variant & payload) noexcept
{
    return std::visit([](const auto & p) -> std::uint64_t { return p.values.size(); }, payload);
}

std::uint64_t points_in(const updated_bucket & bucket) noexcept
{
    return std::visit([](const auto & p) -> std::uint64_t { return p.values.size(); }, bucket.payload);
}

// One copy of every open point leaves the buckets: the open windows are
// recomputed by the insertion whose changes are applied.
void retract_open_points(window_object & object, updated_buckets & updated)
{
    if (object.empty_open_columns()) return;
    primitive::duplicate_eraser eraser;
    eraser.mode = 2;
    eraser.payloads = &object.open_columns;
    eraser.buckets = &updated;
    // Only the buckets of open columns take part, so that both references
    // name columns of both sets.
    for (const auto & [index, payload] : object.open_columns) {
        eraser.first_rows = std::max(eraser.first_rows, points_in(updated.at(index)));
        eraser.second_rows = std::max(eraser.second_rows, points_in(payload));
    }
    for (const auto & [index, payload] : object.open_columns) {
        const auto open_points = points_in(payload);
        const auto bucket_points = points_in(updated.at(index));
        if (open_points == 0 && bucket_points == 0) continue;
        eraser.compared.push_back(index);
        eraser.padded.push_back(index);
        if (bucket_points == eraser.first_rows) eraser.first_reference = index;
        if (open_points == eraser.second_rows) eraser.second_reference = index;
    }
    eraser.remove_duplicates();
}

} // namespace

void apply_window_changes(window_object & object, window_changes && changes, updated_buckets & updated)
{
    retract_open_points(object, updated);
    object.clear_open_columns();
    for (auto & [index, payload] : changes.open) {
        const auto open = object.open_columns.find(index);
        if (open != object.open_columns.end()) open->second = std::move(payload);
    }
    for (auto & [index, bucket] : changes.points)
        std::visit(
            [&](auto & points) {
                using payload_type = std::remove_cvref_t<decltype(points)>;
                insert_payload(std::get<payload_type>(updated.at(index).payload), std::move(points));
            },
            bucket.payload);
}

} // namespace yvo::kernel
