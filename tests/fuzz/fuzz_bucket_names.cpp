#include "fuzz/checks.hpp"
#include "records/entries/bucket_names.hpp"

#include <chrono>
#include <stdexcept>
#include <string_view>

// Input: a name as an entries directory or a reply carries it, read by every
// reader of table-bucket names. The readers give views into the name: each
// must lie inside it (a view past its end would be an out-of-bounds read
// later, when it is printed or copied).

namespace {

void bucket_fuzz_inside(std::string_view name, std::string_view part)
{
    if (part.data() == nullptr) {
        if (!part.empty()) yvo::fuzz::fault("a not-found view has a length");
        return;
    }
    if (part.data() < name.data() || part.data() + part.size() > name.data() + name.size())
        yvo::fuzz::fault("a view runs outside the name");
}

} // namespace

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    const std::string_view name{reinterpret_cast<const char *>(data), size};

    bucket_fuzz_inside(name, yvo::extract_ts_alias_from_bucket_alias_view(name));
    const auto [table, column] = yvo::extract_ts_and_column_from_bucket_column_alias(name);
    bucket_fuzz_inside(name, table);
    bucket_fuzz_inside(name, column);
    const auto [start, shard, ttl] = yvo::extract_ts_time_shard_and_ttl_from_alias(name);
    bucket_fuzz_inside(name, start);
    bucket_fuzz_inside(name, shard);
    bucket_fuzz_inside(name, ttl);
    (void)yvo::extract_ttl_from_alias(name);
    (void)yvo::compute_rip_time(name);
    std::chrono::milliseconds bucket_start{0};
    (void)yvo::timeseries_bucket_parser::get_timestamp(name, bucket_start);

    // The index reader and the column-bucket name built from it refuse an
    // index cut short with std::out_of_range, as documented.
    try {
        bucket_fuzz_inside(name, yvo::extract_ts_index_from_bucket_alias(name));
    } catch (const std::out_of_range &) {
    }
    try {
        (void)yvo::compute_ts_bucket_column_alias(name, "c");
    } catch (const std::out_of_range &) {
    }
    (void)yvo::extract_ts_alias_from_bucket_alias(name);
    // A start read off a listed name is one the name was built with: the
    // bucket of that start begins the name. A table's name is a C string:
    // one that ends in a zero byte is no table's (the builder reads a slice
    // up to its terminating zero).
    const auto owner = yvo::extract_ts_alias_from_bucket_alias_view(name);
    if (owner.ends_with('\0')) return 0;
    if (const auto read = yvo::ts_bucket_start_of(name, owner)) {
        const auto built = yvo::compute_ts_bucket_alias(yvo::slice{owner}, *read, {});
        if (!name.starts_with(built.name)) yvo::fuzz::fault("a bucket's start does not build its name");
    }
    return 0;
}
