#pragma once

// Which pending rows a row window lets go of after an insertion. Windows
// start every `hop` rows, counted from the first pending row, and hold
// `window` rows; the rows before the cut-off are final. Only whole hops go,
// so that the windows after them start where they did, and only rows before
// the cut-off: a hop is never counted as dropped unless all its rows are.

#include <algorithm>
#include <cstdint>

namespace yvo::kernel {

// The number of leading pending rows to drop (a multiple of `hop`, at most
// `rows_before_cutoff`); `hop` is at least 1.
constexpr std::uint64_t row_window_drop(std::uint64_t window, std::uint64_t hop,
                                        std::uint64_t rows_before_cutoff) noexcept
{
    // Signed: with a hop larger than the window, w - h + c % h can fall below
    // 0, where the specified unsigned form wrapped and no row was ever
    // dropped again.
    const auto w = static_cast<__int128>(window);
    const auto h = static_cast<__int128>(hop);
    const auto c = static_cast<__int128>(rows_before_cutoff);
    const __int128 keep = std::max<__int128>(c % h == 0 ? w : w - h + c % h, 0);
    const __int128 dropped = keep < c ? c - keep : 0;
    return static_cast<std::uint64_t>(dropped / h * h);
}

} // namespace yvo::kernel
