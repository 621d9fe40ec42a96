#pragma once

#include "time/interval.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace yvo::api {

// "1st", "2nd", "3rd", and "th" for every other number (so "21th").
std::string ordinal(std::uint64_t position);

// Throws yvo_e_invalid_argument for the first range whose end is before its
// begin: "The {} range is invalid ({}, {})".
void validate_intervals(std::span<const yvo::time::interval> ranges);

} // namespace yvo::api
