#include "query_results/group_by/pass_groups.hpp"

#include "query_results/group_by/fixed_keys.hpp"
#include "query_results/group_by/group_columns.hpp"
#include "query_results/group_by/make_group.hpp"
#include "query_results/group_by/time_bucket.hpp"

#include <algorithm>

namespace yvo::query::detail {
namespace {

// A tenth of the rows, but no more room than the group table starts with:
// a table far larger than its groups spreads them over more cache lines than
// the rows can pay back.
inline std::size_t pass_group_room(std::size_t rows) noexcept
{
    return std::min(rows / 10, reserved_groups);
}

// Keys of fixed width: each row's key words and bucket start find its number
// with one hash (none for a row of the previous row's group), and the values
// tuples are written once per group, when the groups are filed.
template <std::size_t Words> class fixed_pass_groups final : public pass_groups
{
  public:
    fixed_pass_groups(const yvo::timespec * times, std::size_t rows, const fixed_key_columns & keys,
                      const column_walk & walk)
        : times_{times}, rows_{rows}, keys_{keys}, walk_{walk}, timed_{walk.clause.has_duration()}
    {
        numbers_.reserve(pass_group_room(rows));
    }

    void number_rows(std::size_t first, std::size_t count, std::uint32_t * ids) override
    {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t row = first + i;
            if (timed_) follow_group_by_duration(times_[row], bucket_, walk_.clause);
            key_type key{bucket_.start.tv_sec, bucket_.start.tv_nsec, {}};
            for (std::size_t w = 0; w < Words; ++w)
                key.words[w] = keys_.word(w, row);
            if (!has_last_ || !(key == last_key_)) {
                last_ = numbers_.try_emplace(key, static_cast<std::uint32_t>(numbers_.size())).first->second;
                last_key_ = key;
                has_last_ = true;
            }
            ids[i] = last_;
        }
    }

    std::size_t group_count() const noexcept override { return numbers_.size(); }

    void file_groups(function_ref<void(std::uint32_t, group_slots &, bool)> file) override
    {
        advance_key_cursors(walk_.keys, rows_);
        for (const auto & [key, number] : numbers_) {
            std::uint8_t bytes[fixed_group_bytes];
            raw_group group{key.bucket(), encode_fixed_key(bytes, keys_, key.words.data())};
            // Copied into the arena before the look-up, so that a group
            // hashes once; a group an earlier column made leaves its copy
            // unused.
            group.key = aggregation::clone_values_tuple(walk_.arena, group.key);
            auto [at, inserted] = walk_.groups.try_emplace(group);
            file(number, at->second, inserted);
        }
    }

  private:
    using key_type = fixed_group<Words>;

    const yvo::timespec * times_;
    std::size_t rows_;
    fixed_key_columns keys_;
    const column_walk & walk_;
    bool timed_;
    boost::unordered_flat_map<key_type, std::uint32_t, typename key_type::hash, std::equal_to<key_type>,
                              tbb::scalable_allocator<std::pair<const key_type, std::uint32_t>>>
        numbers_;
    time_bucket bucket_;
    key_type last_key_;
    std::uint32_t last_ = 0;
    bool has_last_ = false;
};

// Any other keys: each row's values tuple, found as the row walks find it.
class tuple_pass_groups final : public pass_groups
{
  public:
    tuple_pass_groups(const yvo::timespec * times, std::size_t rows, const column_walk & walk)
        : times_{times}, walk_{walk}, finder_{numbers_, walk.arena, walk.clause, walk.keys,
                                              number_new{&numbers_}}
    {
        numbers_.reserve(pass_group_room(rows));
    }

    void number_rows(std::size_t first, std::size_t count, std::uint32_t * ids) override
    {
        for (std::size_t i = 0; i < count; ++i)
            ids[i] = finder_.find(times_[first + i])->second;
    }

    std::size_t group_count() const noexcept override { return numbers_.size(); }

    void file_groups(function_ref<void(std::uint32_t, group_slots &, bool)> file) override
    {
        for (const auto & [key, number] : numbers_) {
            auto [at, inserted] = walk_.groups.try_emplace(key);
            file(number, at->second, inserted);
        }
    }

  private:
    using number_table = raw_group_map<std::uint32_t>;

    // A new group's number is the count of the groups before it.
    struct number_new
    {
        const number_table * numbers;
        void operator()(std::uint32_t & number) const noexcept
        {
            number = static_cast<std::uint32_t>(numbers->size() - 1);
        }
    };

    const yvo::timespec * times_;
    const column_walk & walk_;
    number_table numbers_;
    group_finder<number_table, number_new> finder_;
};

} // namespace

std::unique_ptr<pass_groups> make_pass_groups(const yvo::timespec * times, std::size_t rows,
                                              const column_walk & walk)
{
    if (const auto fixed = find_fixed_key_columns(walk.clause, walk.keys)) {
        switch (fixed->word_count) {
        case 0:
            return std::make_unique<fixed_pass_groups<0>>(times, rows, *fixed, walk);
        case 1:
            return std::make_unique<fixed_pass_groups<1>>(times, rows, *fixed, walk);
        case 2:
            return std::make_unique<fixed_pass_groups<2>>(times, rows, *fixed, walk);
        case 3:
            return std::make_unique<fixed_pass_groups<3>>(times, rows, *fixed, walk);
        default:
            return std::make_unique<fixed_pass_groups<4>>(times, rows, *fixed, walk);
        }
    }
    return std::make_unique<tuple_pass_groups>(times, rows, walk);
}

} // namespace yvo::query::detail
