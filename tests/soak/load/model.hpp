#pragma once

// What the answers of one writer's calls claimed: a success was applied
// once, a failure may or may not have been. Each writer is one thread's, so
// the model takes no lock.

#include "record_allocator.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace soak_load {

class writer_model
{
  public:
    writer_model(std::int64_t writer, std::string table) : writer_{writer}, table_{std::move(table)} {}

    std::int64_t writer() const { return writer_; }
    const std::string & table() const { return table_; }

    // Numbers the rows of the next call: k of its first row.
    std::int64_t reserve(std::int64_t count);
    // What the call that wrote rows [first, first + count) answered.
    void record_write(std::int64_t first, std::int64_t count, std::int64_t op, bool succeeded);
    void record_update(std::int64_t k, double value, bool succeeded);
    void record_delete(std::int64_t k, bool succeeded);

    // A row a read found: empty when it is one the model allows, else why not.
    // `times_seen` counts the earlier sightings of the same row.
    std::string judge(std::int64_t k, std::int64_t op, double value, int times_seen) const;
    // Calls `missing(k)` for each row that must be there and was not seen.
    template <typename Seen, typename Missing> void for_each_missing(Seen seen, Missing missing) const;

    std::int64_t rows_reserved() const { return next_k_; }

  private:
    struct write
    {
        std::int64_t first;
        std::int64_t count;
        std::int64_t op;
        bool certain;
    };
    struct change
    {
        bool deleted = false;
        bool may_be_deleted = false;
        std::vector<double, record_allocator<double>> values; // empty: the value it was written with
    };
    const write * write_of(std::int64_t k) const;

    std::int64_t writer_;
    std::string table_;
    std::int64_t next_k_ = 0;
    std::vector<write, record_allocator<write>> writes_;
    std::map<std::int64_t, change, std::less<>, record_allocator<std::pair<const std::int64_t, change>>>
        changes_;
};

template <typename Seen, typename Missing>
void writer_model::for_each_missing(Seen seen, Missing missing) const
{
    for (const write & call : writes_) {
        if (!call.certain) continue;
        for (std::int64_t k = call.first; k < call.first + call.count; ++k) {
            const auto changed = changes_.find(k);
            if (changed != changes_.end() && (changed->second.deleted || changed->second.may_be_deleted))
                continue;
            if (seen(k) == 0) missing(k);
        }
    }
}

} // namespace soak_load
