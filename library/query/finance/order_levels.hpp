#pragma once

// The depth limit of a book (a number of levels, or a price window around the
// best price), the walk to the end of the first n levels of a sorted side, a
// side collapsed into price levels, and what an order could take from a side.

#include "query/finance/coinbase_engine.hpp"
#include "query/finance/price_levels.hpp"

#include <boost/container/flat_map.hpp>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

namespace yvo::finance {

enum class level_limit_kind : std::uint32_t
{
    all_levels = 0,
    max_level = 1,
    abs_delta = 2,
    rel_delta = 3,
};

struct order_level_limit
{
    level_limit_kind kind = level_limit_kind::all_levels;
    double abs_delta = std::numeric_limits<double>::quiet_NaN();
    double rel_delta = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t max_level = 0;
    double resolution = 0.0;
};

// The level price of a price: itself at full resolution (0), else rounded
// down to the resolution and to a whole number.
inline double level_price(double price, double resolution) noexcept
{
    if (resolution == 0.0) return price;
    return std::round(price - std::fmod(price, resolution));
}

// Where the first n price levels of [first, last) end; the elements carry a
// price as `.first.price` (side copies) — `price_of` reads it.
template <typename It, typename PriceOf>
It advance_to_nth_level(It first, It last, std::size_t n, double resolution, PriceOf price_of)
{
    if (n == 0 || first == last) return first;
    if (std::next(first) == last) return last;
    double previous = level_price(price_of(*first), resolution);
    std::size_t count = 0;
    for (It at = std::next(first); at != last; ++at) {
        const double current = level_price(price_of(*at), resolution);
        if (!same_price_level(current, previous)) {
            if (++count == n) return at;
        }
        previous = current;
    }
    return last;
}

namespace coinbase {

using level_map = boost::container::flat_map<double, double, std::less<>,
                                             tbb::scalable_allocator<std::pair<double, double>>>;

class order_level
{
  public:
    order_level(const order_level_limit & limit, order_side side) noexcept
        : limit_{&limit}, collapsed_{side, {}}
    {
    }

    // Rebuilds the levels from a side copy; false (nothing changed) when the
    // side is the other one.
    bool collapse_book(const sided_book<side_copy> & side);

    const sided_book<level_map> & collapsed() const noexcept { return collapsed_; }
    double low() const noexcept { return low_; }
    double high() const noexcept { return high_; }
    const order_level_limit & limit() const noexcept { return *limit_; }

    std::string describe_level_size() const;
    std::string describe_limit() const;

  private:
    const order_level_limit * limit_;
    sided_book<level_map> collapsed_;
    level_map::iterator current_{};
    bool has_current_ = false;
    double low_ = 0.0;
    double high_ = 0.0;
};

struct order_levels
{
    order_level_limit limit;
    order_level bids{limit, order_side::buy};
    order_level asks{limit, order_side::sell};

    explicit order_levels(const order_level_limit & l) : limit{l} {}
    order_levels(const order_levels &) = delete;
    order_levels & operator=(const order_levels &) = delete;
};

// The contiguous run of a side's copy that lies within the limit.
std::pair<side_copy::const_iterator, side_copy::const_iterator>
select_within(const sided_book<side_copy> & side, const order_level_limit & limit);

double fill_volume(const sided_book<side_copy> & side, const order_levels & levels);
double fill_price(const sided_book<side_copy> & side, const order_levels & levels);
double vwap_fill_price(const sided_book<side_copy> & side, const order_levels & levels);

} // namespace coinbase
} // namespace yvo::finance
