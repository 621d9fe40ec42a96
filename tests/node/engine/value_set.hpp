#pragma once

// The values of an IN list, hashed once per request so that each row costs
// one look-up whatever the list's length. An int64 meets a double as its
// nearest double, as in every comparison of the two (7 IN (7.0), not 7 IN
// (7.5); 2^63 IN (9223372036854775807)); -0.0 and 0.0 are one value.

#include "node/engine/cell_value.hpp"

#include "language/conditions/conditional_expression.hpp"

#include <boost/unordered/unordered_flat_set.hpp>

#include <optional>
#include <string>

namespace yvo::test_node {

class value_set
{
  public:
    // False when `list` is no IN list.
    bool assign(const query::conditional_expression & list);

    // Unknown for NULL; false for a value of a kind the list cannot hold.
    std::optional<bool> contains(const cell_value & value) const;

  private:
    struct time_hash
    {
        std::size_t operator()(const yvo::timespec & time) const noexcept;
    };
    struct text_hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };
    struct text_equal
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
    };

    boost::unordered_flat_set<std::int64_t> integers_;
    // The nearest doubles of the non-NULL integers, which a double meets.
    boost::unordered_flat_set<double> integers_as_doubles_;
    boost::unordered_flat_set<double> doubles_;
    boost::unordered_flat_set<yvo::timespec, time_hash> times_;
    boost::unordered_flat_set<std::string, text_hash, text_equal> texts_;
};

} // namespace yvo::test_node
