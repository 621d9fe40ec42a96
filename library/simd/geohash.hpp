#pragma once

// Integer geohashes: a cell is the bits of a latitude cell index and of a
// longitude cell index, interleaved. Bit 2k holds bit k of the latitude
// index and bit 2k + 1 bit k of the longitude index; the first bisection of
// each coordinate is the most significant pair of the low 2 x step bits.
// Functions return 0 on success and -1 on failure.

#include <cstdint>

struct geohash_cell
{
    std::uint64_t bits;
    std::uint8_t step; // bisections per coordinate, 1 to 32 for the encoders
};

// A coordinate v is accepted when min <= v <= max.
struct geohash_range
{
    double max;
    double min;
};

struct geohash_box
{
    geohash_cell hash;
    geohash_range latitude;
    geohash_range longitude;
};

struct geohash_neighbors
{
    geohash_cell north;
    geohash_cell east;
    geohash_cell west;
    geohash_cell south;
    geohash_cell north_east;
    geohash_cell south_east;
    geohash_cell north_west;
    geohash_cell south_west;
};

// Both encoders: -1 and the output untouched when step is not in 1 to 32 or
// the output is null; -1 with the output at bits 0 when a coordinate lies
// outside its range (a NaN coordinate is not rejected and gets index 0).
// geohash_encode bisects: a coordinate on a midpoint falls into the lower
// half. geohash_fast_encode scales: a coordinate on a cell boundary falls
// into the upper cell. A coordinate equal to its maximum gets the last cell.
int geohash_encode(const geohash_range & latitude_range, const geohash_range & longitude_range,
                   double latitude, double longitude, std::uint8_t step, geohash_cell * hash);
int geohash_fast_encode(const geohash_range & latitude_range, const geohash_range & longitude_range,
                        double latitude, double longitude, std::uint8_t step, geohash_cell * hash);

// The box a cell stands for within the given ranges; -1 when the output is
// null. geohash_decode bisects, geohash_fast_decode scales.
int geohash_decode(geohash_cell hash, const geohash_range & latitude_range,
                   const geohash_range & longitude_range, geohash_box * box);
int geohash_fast_decode(geohash_cell hash, const geohash_range & latitude_range,
                        const geohash_range & longitude_range, geohash_box * box);

// Neighbours keep the cell's step; each index moves modulo 2^step (north of
// the top row is the bottom row). -1 when the output is null.
int geohash_get_neighbors(geohash_cell hash, geohash_neighbors * neighbors);

// Directions: 0 north, 1 east, 2 west, 3 south, 4 south-west, 5 south-east,
// 6 north-west, 7 north-east. -1 when the output is null or the direction is
// above 7 (the output then holds a copy of the cell).
int geohash_get_neighbor(geohash_cell hash, int direction, geohash_cell * neighbor);

// The four children: bits x 4 plus the child's pair (latitude bit in bit 0,
// longitude bit in bit 1), step + 1 (wrapping as an 8-bit value).
geohash_cell geohash_next_leftbottom(geohash_cell hash);
geohash_cell geohash_next_lefttop(geohash_cell hash);
geohash_cell geohash_next_rightbottom(geohash_cell hash);
geohash_cell geohash_next_righttop(geohash_cell hash);
