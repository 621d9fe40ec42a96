#include "query_results/columns/time_vector_tracker.hpp"

namespace yvo::kernel {

namespace {

std::string_view bytes_of(const yvo::buffer & data) noexcept
{
    return data.view().as_string_view();
}

} // namespace

void time_vector_tracker::reserve(std::size_t n)
{
    columns.reserve(n);
    time_vectors.reserve(n);
    shared.reserve(n);
}

time_vector_tracker::shared_time_vector
time_vector_tracker::set_time_vector(ts_column_index column, yvo::buffer data, std::uint64_t size)
{
    const auto held = columns.find(column);
    if (held != columns.end() && held->second.size == size && bytes_of(*held->second.data) == bytes_of(data))
        return held->second.data;
    shared_time_vector vector;
    if (const auto same = shared.find(bytes_of(data)); same != shared.end()) {
        vector = same->second;
    } else {
        vector = std::allocate_shared<yvo::buffer>(tbb::scalable_allocator<yvo::buffer>{}, std::move(data));
        time_vectors.push_back(vector);
        shared.emplace(bytes_of(*vector), vector);
    }
    columns.insert_or_assign(column, time_vector_info{vector, size});
    return vector;
}

} // namespace yvo::kernel
