#include "simd/geohash.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace YVO_FILE_ID {

const geohash_range latitudes{90, -90};
const geohash_range longitudes{180, -180};

// The latitude index: the even bits of the cell, compacted.
std::uint64_t latitude_index(std::uint64_t bits)
{
    std::uint64_t index = 0;
    for (int k = 0; k < 32; ++k)
        index |= ((bits >> (2 * k)) & 1) << k;
    return index;
}

std::uint64_t longitude_index(std::uint64_t bits)
{
    return latitude_index(bits >> 1);
}

TEST(geohash, origin_at_step_32)
{
    geohash_cell fast{}, bisected{};
    ASSERT_EQ(geohash_fast_encode(latitudes, longitudes, 0, 0, 32, &fast), 0);
    EXPECT_EQ(fast.bits, 0xC000000000000000ull);
    EXPECT_EQ(fast.step, 32);
    EXPECT_EQ(latitude_index(fast.bits), 1ull << 31);
    ASSERT_EQ(geohash_encode(latitudes, longitudes, 0, 0, 32, &bisected), 0);
    EXPECT_EQ(bisected.bits, 0x3FFFFFFFFFFFFFFFull);
    EXPECT_EQ(latitude_index(bisected.bits), (1ull << 31) - 1);
}

TEST(geohash, range_checks)
{
    for (auto encode : {geohash_encode, geohash_fast_encode}) {
        geohash_cell cell{123, 9};
        EXPECT_EQ(encode(latitudes, longitudes, 90.5, 0, 32, &cell), -1);
        EXPECT_EQ(cell.bits, 0u);
        EXPECT_EQ(cell.step, 32);
        ASSERT_EQ(encode(latitudes, longitudes, 90, 0, 32, &cell), 0);
        EXPECT_EQ(latitude_index(cell.bits), 0xFFFFFFFFull);

        geohash_cell untouched{123, 9};
        EXPECT_EQ(encode(latitudes, longitudes, 0, 0, 0, &untouched), -1);
        EXPECT_EQ(encode(latitudes, longitudes, 0, 0, 33, &untouched), -1);
        EXPECT_EQ(untouched.bits, 123u);
        EXPECT_EQ(untouched.step, 9);
        EXPECT_EQ(encode(latitudes, longitudes, 0, 0, 10, nullptr), -1);

        const double nan = std::numeric_limits<double>::quiet_NaN();
        ASSERT_EQ(encode(latitudes, longitudes, nan, 180, 32, &cell), 0);
        EXPECT_EQ(latitude_index(cell.bits), 0u);
        EXPECT_EQ(longitude_index(cell.bits), 0xFFFFFFFFull);
    }
}

TEST(geohash, degenerate_range_gives_cell_zero)
{
    const geohash_range point{5, 5};
    geohash_cell cell{};
    ASSERT_EQ(geohash_fast_encode(point, longitudes, 5, 0, 16, &cell), 0);
    EXPECT_EQ(latitude_index(cell.bits), 0u);
}

TEST(geohash, decoding_the_last_cell_reaches_the_maxima)
{
    const geohash_cell last{~0ull, 32};
    for (auto decode : {geohash_decode, geohash_fast_decode}) {
        geohash_box box{};
        ASSERT_EQ(decode(last, latitudes, longitudes, &box), 0);
        EXPECT_EQ(box.latitude.max, 90);
        EXPECT_EQ(box.longitude.max, 180);
        EXPECT_LT(box.latitude.min, 90);
        EXPECT_EQ(box.hash.bits, last.bits);
        EXPECT_EQ(decode(last, latitudes, longitudes, nullptr), -1);
    }
    geohash_box whole{};
    ASSERT_EQ(geohash_decode({0, 0}, latitudes, longitudes, &whole), 0);
    EXPECT_EQ(whole.latitude.min, -90);
    EXPECT_EQ(whole.longitude.max, 180);
}

TEST(geohash, encoded_points_lie_in_their_decoded_boxes)
{
    for (double lat : {-89.9, -45.3, 0.1, 33.3, 89.99}) {
        for (double lon : {-179.5, -1.25, 0.7, 120.0}) {
            geohash_cell cell{};
            ASSERT_EQ(geohash_encode(latitudes, longitudes, lat, lon, 20, &cell), 0);
            geohash_box box{};
            ASSERT_EQ(geohash_decode(cell, latitudes, longitudes, &box), 0);
            EXPECT_LE(box.latitude.min, lat);
            EXPECT_GE(box.latitude.max, lat);
            EXPECT_LE(box.longitude.min, lon);
            EXPECT_GE(box.longitude.max, lon);
        }
    }
}

TEST(geohash, neighbours_wrap_around)
{
    // Step 2: latitude index 3 (top row), longitude index 1.
    const geohash_cell top{0b0111, 2};
    geohash_cell north{};
    ASSERT_EQ(geohash_get_neighbor(top, 0, &north), 0);
    EXPECT_EQ(latitude_index(north.bits), 0u);
    EXPECT_EQ(longitude_index(north.bits), 1u);
    EXPECT_EQ(north.step, 2);

    geohash_cell copy{};
    EXPECT_EQ(geohash_get_neighbor(top, 8, &copy), -1);
    EXPECT_EQ(copy.bits, top.bits);
    EXPECT_EQ(geohash_get_neighbor(top, 0, nullptr), -1);

    EXPECT_EQ(geohash_get_neighbors(top, nullptr), -1);
    geohash_neighbors all{};
    ASSERT_EQ(geohash_get_neighbors(top, &all), 0);
    const auto indices = [](geohash_cell c) {
        return std::pair{latitude_index(c.bits), longitude_index(c.bits)};
    };
    EXPECT_EQ(indices(all.north), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
    EXPECT_EQ(indices(all.east), (std::pair<std::uint64_t, std::uint64_t>{3, 2}));
    EXPECT_EQ(indices(all.west), (std::pair<std::uint64_t, std::uint64_t>{3, 0}));
    EXPECT_EQ(indices(all.south), (std::pair<std::uint64_t, std::uint64_t>{2, 1}));
    EXPECT_EQ(indices(all.north_east), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
    EXPECT_EQ(indices(all.south_east), (std::pair<std::uint64_t, std::uint64_t>{2, 2}));
    EXPECT_EQ(indices(all.north_west), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(indices(all.south_west), (std::pair<std::uint64_t, std::uint64_t>{2, 0}));

    // The direction numbers name the diagonals in their own order.
    const geohash_cell expected[8] = {all.north,      all.east,       all.west,       all.south,
                                      all.south_west, all.south_east, all.north_west, all.north_east};
    for (int d = 0; d < 8; ++d) {
        geohash_cell one{};
        ASSERT_EQ(geohash_get_neighbor(top, d, &one), 0);
        EXPECT_EQ(one.bits, expected[d].bits) << d;
    }
}

TEST(geohash, west_of_the_first_column_is_the_last)
{
    const geohash_cell corner{0, 32};
    geohash_cell west{};
    ASSERT_EQ(geohash_get_neighbor(corner, 2, &west), 0);
    EXPECT_EQ(longitude_index(west.bits), 0xFFFFFFFFull);
    EXPECT_EQ(latitude_index(west.bits), 0u);
}

// Steps outside 1 to 32 come from the children's wrapping step or from
// callers; the neighbour masks must not shift by 64 or by a negative count.
TEST(geohash, neighbours_of_cells_without_a_valid_step_are_defined)
{
    geohash_neighbors all{};
    ASSERT_EQ(geohash_get_neighbors({0, 0}, &all), 0);
    EXPECT_EQ(all.north.bits, 0u);
    ASSERT_EQ(geohash_get_neighbors({5, 40}, &all), 0);
    EXPECT_EQ(all.north.step, 40);
    geohash_box box{};
    EXPECT_EQ(geohash_decode({~0ull, 40}, latitudes, longitudes, &box), 0);
    EXPECT_EQ(geohash_fast_decode({~0ull, 40}, latitudes, longitudes, &box), 0);
}

TEST(geohash, children)
{
    const geohash_cell parent{1, 1};
    const geohash_cell children[] = {geohash_next_leftbottom(parent), geohash_next_lefttop(parent),
                                     geohash_next_rightbottom(parent), geohash_next_righttop(parent)};
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(children[i].bits, 4 + i);
        EXPECT_EQ(children[i].step, 2);
    }
    EXPECT_EQ(geohash_next_righttop({0, 255}).step, 0);
}

} // namespace YVO_FILE_ID
