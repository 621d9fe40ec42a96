#include "simd/geohash.hpp"

#include <cmath>

namespace {

constexpr std::uint64_t even_bits = 0x5555555555555555ull; // latitude positions
constexpr std::uint64_t odd_bits = 0xAAAAAAAAAAAAAAAAull;  // longitude positions
constexpr std::uint8_t max_encode_step = 32;

bool outside(const geohash_range & r, double v)
{
    return v < r.min || v > r.max;
}

// Shared checks of the encoders; false when the encoding stops there.
bool start_encoding(const geohash_range & latitude_range, const geohash_range & longitude_range,
                    double latitude, double longitude, std::uint8_t step, geohash_cell * hash, int & result)
{
    result = -1;
    if (hash == nullptr || step < 1 || step > max_encode_step) return false;
    *hash = {0, step};
    if (outside(latitude_range, latitude) || outside(longitude_range, longitude)) return false;
    result = 0;
    return true;
}

// Bit k of a 32-bit index moves to bit 2k.
std::uint64_t spread(std::uint64_t x)
{
    x &= 0xFFFFFFFFull;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    x = (x | (x << 4)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x << 2)) & 0x3333333333333333ull;
    x = (x | (x << 1)) & 0x5555555555555555ull;
    return x;
}

// Bit 2k moves to bit k: the inverse of spread.
std::uint64_t compact(std::uint64_t x)
{
    x &= 0x5555555555555555ull;
    x = (x | (x >> 1)) & 0x3333333333333333ull;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    x = (x | (x >> 16)) & 0x00000000FFFFFFFFull;
    return x;
}

// The cell index of v at 2^step cells, clamped to the last cell. The
// comparisons come before the conversion: converting a NaN or an
// out-of-range double to an integer is undefined, so NaN (and anything not
// above 0) gives cell 0.
std::uint64_t scaled_index(const geohash_range & r, double v, std::uint8_t step)
{
    const double cells = std::ldexp(1.0, step);
    const double scaled = (v - r.min) / (r.max - r.min) * cells;
    const std::uint64_t last_cell = (std::uint64_t{1} << step) - 1;
    if (!(scaled > 0.0)) return 0;
    if (scaled >= cells) return last_cell;
    return static_cast<std::uint64_t>(scaled);
}

// Bisects r towards v: 1 for the upper half (v nearer to max), 0 otherwise.
std::uint64_t bisect(geohash_range & r, double v)
{
    const double mid = (r.min + r.max) * 0.5;
    if ((r.max - v) < (v - r.min)) {
        r.min = mid;
        return 1;
    }
    r.max = mid;
    return 0;
}

void narrow(geohash_range & r, std::uint64_t bit)
{
    const double mid = (r.min + r.max) * 0.5;
    (bit != 0 ? r.min : r.max) = mid;
}

// The bit at `position`; positions past the 64 bits of a cell read as 0 (a
// cell with a step above 32 has no more bits to give).
std::uint64_t bit_at(std::uint64_t bits, int position)
{
    return position < 64 ? (bits >> position) & 1 : 0;
}

void scale_range(geohash_range & out, const geohash_range & r, std::uint64_t index, std::uint8_t step)
{
    const double span = r.max - r.min;
    out.max = std::fma(span, std::ldexp(static_cast<double>(index + 1), -step), r.min);
    out.min = std::fma(span, std::ldexp(static_cast<double>(index), -step), r.min);
}

// The positions a cell of this step uses. Built without shifting by 64 or by
// a negative amount: step 0 uses none, a step above 32 all 64.
std::uint64_t used_bits(std::uint8_t step)
{
    return step >= 32 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * step)) - 1;
}

// Moves of one index with the other's bits left alone. An increment carries
// across the other coordinate's positions by filling them with ones; a
// decrement borrows across them through their zeros.
struct moves
{
    std::uint64_t lat_mask, lon_mask, lat, lon;

    explicit moves(geohash_cell c)
        : lat_mask{even_bits & used_bits(c.step)}, lon_mask{odd_bits & used_bits(c.step)},
          lat{c.bits & even_bits}, lon{c.bits & odd_bits}
    {
    }

    std::uint64_t lat_up(std::uint64_t l) const { return (l + lon_mask + 1) & lat_mask; }
    std::uint64_t lat_down(std::uint64_t l) const { return (l - 1) & lat_mask; }
    std::uint64_t lon_up(std::uint64_t l) const { return (l + lat_mask + 1) & lon_mask; }
    std::uint64_t lon_down(std::uint64_t l) const { return (l - 1) & lon_mask; }

    // dlat and dlon in {-1, 0, +1}.
    std::uint64_t move(int dlat, int dlon) const
    {
        const std::uint64_t new_lat = dlat > 0 ? lat_up(lat) : dlat < 0 ? lat_down(lat) : lat;
        const std::uint64_t new_lon = dlon > 0 ? lon_up(lon) : dlon < 0 ? lon_down(lon) : lon;
        return new_lat | new_lon;
    }
};

struct direction_step
{
    int dlat, dlon;
};

// By direction number: north, east, west, south, south-west, south-east,
// north-west, north-east.
constexpr direction_step directions[8] = {{1, 0},   {0, 1},  {0, -1}, {-1, 0},
                                          {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

geohash_cell child(geohash_cell c, std::uint64_t pair)
{
    return {c.bits * 4 + pair, static_cast<std::uint8_t>(c.step + 1)};
}

} // namespace

int geohash_encode(const geohash_range & latitude_range, const geohash_range & longitude_range,
                   double latitude, double longitude, std::uint8_t step, geohash_cell * hash)
{
    int result = -1;
    if (!start_encoding(latitude_range, longitude_range, latitude, longitude, step, hash, result))
        return result;
    geohash_range lat = latitude_range;
    geohash_range lon = longitude_range;
    std::uint64_t bits = 0;
    for (std::uint8_t i = 0; i < step; ++i) {
        const std::uint64_t lat_bit = bisect(lat, latitude);
        const std::uint64_t lon_bit = bisect(lon, longitude);
        bits = bits * 4 + lon_bit * 2 + lat_bit;
    }
    hash->bits = bits;
    return 0;
}

int geohash_fast_encode(const geohash_range & latitude_range, const geohash_range & longitude_range,
                        double latitude, double longitude, std::uint8_t step, geohash_cell * hash)
{
    int result = -1;
    if (!start_encoding(latitude_range, longitude_range, latitude, longitude, step, hash, result))
        return result;
    const std::uint64_t lat_index = scaled_index(latitude_range, latitude, step);
    const std::uint64_t lon_index = scaled_index(longitude_range, longitude, step);
    hash->bits = spread(lat_index) | (spread(lon_index) << 1);
    return 0;
}

int geohash_decode(geohash_cell hash, const geohash_range & latitude_range,
                   const geohash_range & longitude_range, geohash_box * box)
{
    if (box == nullptr) return -1;
    *box = {hash, latitude_range, longitude_range};
    const int top = 2 * hash.step;
    for (int i = 0; i < hash.step; ++i) {
        narrow(box->latitude, bit_at(hash.bits, top - 2 - 2 * i));
        narrow(box->longitude, bit_at(hash.bits, top - 1 - 2 * i));
    }
    return 0;
}

int geohash_fast_decode(geohash_cell hash, const geohash_range & latitude_range,
                        const geohash_range & longitude_range, geohash_box * box)
{
    if (box == nullptr) return -1;
    box->hash = hash;
    scale_range(box->latitude, latitude_range, compact(hash.bits), hash.step);
    scale_range(box->longitude, longitude_range, compact(hash.bits >> 1), hash.step);
    return 0;
}

int geohash_get_neighbors(geohash_cell hash, geohash_neighbors * neighbors)
{
    if (neighbors == nullptr) return -1;
    const moves m{hash};
    const auto at = [&](int dlat, int dlon) { return geohash_cell{m.move(dlat, dlon), hash.step}; };
    *neighbors = {at(1, 0), at(0, 1), at(0, -1), at(-1, 0), at(1, 1), at(-1, 1), at(1, -1), at(-1, -1)};
    return 0;
}

int geohash_get_neighbor(geohash_cell hash, int direction, geohash_cell * neighbor)
{
    if (neighbor == nullptr) return -1;
    *neighbor = hash;
    if (direction < 0 || direction > 7) return -1;
    const direction_step d = directions[direction];
    neighbor->bits = moves{hash}.move(d.dlat, d.dlon);
    return 0;
}

geohash_cell geohash_next_leftbottom(geohash_cell hash)
{
    return child(hash, 0);
}
geohash_cell geohash_next_lefttop(geohash_cell hash)
{
    return child(hash, 1);
}
geohash_cell geohash_next_rightbottom(geohash_cell hash)
{
    return child(hash, 2);
}
geohash_cell geohash_next_righttop(geohash_cell hash)
{
    return child(hash, 3);
}
