#pragma once

#include "time/duration.hpp"
#include "time/timespec.hpp"

#include <cstdint>

namespace yvo::time {

// A cursor that steps a timestamp by a calendar-aware duration. Only one kind
// of unit is stepped: the first non-zero of years, months and days, else the
// time part. Month and year steps aim for the anchor day, so that a run that
// starts on the 31st comes back to the 31st after passing shorter months.
class gregorian_iterator
{
  public:
    // The anchor is the day of the month of current's floor day.
    gregorian_iterator(const timespec & current, const duration & step) noexcept;
    gregorian_iterator(const timespec & current, const duration & step, std::uint8_t anchor_day) noexcept;

    const timespec & current() const noexcept { return current_; }
    const duration & step() const noexcept { return step_; }
    std::uint8_t anchor_day() const noexcept { return anchor_day_; }

    // Moves current by n steps.
    void advance(std::int64_t n) noexcept;

    // Moves current to the last position of the run current + k x step that
    // is not after target; returns the step count it estimated first. A step
    // that does not move forward leaves current where it is.
    std::int64_t advance_to(const timespec & target) noexcept;

  private:
    void advance_years(std::int64_t n) noexcept;
    void advance_months(std::int64_t n) noexcept;
    void advance_days(std::int64_t n) noexcept;
    void advance_time(std::int64_t n) noexcept;
    std::int64_t estimate_steps(const timespec & target) const noexcept;
    bool step_moves_forward() const noexcept;

    timespec current_;
    duration step_;
    std::uint8_t anchor_day_;
};

// t advanced by one step of d (a zero duration returns t unchanged).
timespec operator+(const timespec & t, const duration & d) noexcept;
// t moved back by one step of d (a zero duration returns t unchanged).
timespec operator-(const timespec & t, const duration & d) noexcept;

} // namespace yvo::time
