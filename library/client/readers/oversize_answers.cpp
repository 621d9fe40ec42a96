#include "client/readers/oversize_answers.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/api_exception.hpp"
#include "time/number_text.hpp"
#include "time/row_time.hpp"
#include "time/time_text.hpp"

#include <string>

namespace yvo::client {

namespace {

constexpr time::wide_ns smallest_piece_ns = time::ns_per_ms;

std::string time_text(const timespec & t)
{
    return util::detail::to_datetime(t.tv_sec, t.tv_nsec) + "Z";
}

} // namespace

std::optional<std::pair<time::interval_list, time::interval_list>>
halve_in_time(const time::interval_list & ranges)
{
    if (ranges.size() > 1) {
        const auto middle = ranges.begin() + static_cast<std::ptrdiff_t>(ranges.size() / 2);
        return std::pair{time::interval_list{ranges.begin(), middle},
                         time::interval_list{middle, ranges.end()}};
    }
    if (ranges.empty()) return std::nullopt;
    const auto & only = ranges.front();
    const time::wide_ns begin = time::to_wide_ns(only.begin);
    const time::wide_ns end = time::to_wide_ns(only.end);
    if (end - begin <= smallest_piece_ns) return std::nullopt;
    const timespec middle = time::from_wide_ns(begin + (end - begin) / 2);
    return std::pair{time::interval_list{{only.begin, middle}}, time::interval_list{{middle, only.end}}};
}

void throw_answer_too_large(const node_client_base & handle, std::string_view table,
                            const time::interval_list & ranges)
{
    const std::uint64_t announced = handle.broker().refused_reply_size()->load(std::memory_order_relaxed);
    const std::uint64_t limit = handle.get_client_max_in_buf_size().second;
    const std::string size = announced == 0 ? std::string{}
                                            : " of " + humanize_number(announced, "B", 1024) + " (" +
                                                  std::to_string(announced) + " bytes)";
    const std::string from = ranges.empty() ? std::string{"?"} : time_text(ranges.front().begin);
    const std::string to = ranges.empty() ? std::string{"?"} : time_text(ranges.back().end);
    throw api_exception(
        yvo_e_network_inbuf_too_small, log::level::error,
        "The rows of table '{}' from {} to {} make one node's answer{}, larger than the client's "
        "input buffer of {} bytes, and no smaller piece of them fits; raise the buffer with "
        "yvo_option_set_client_max_in_buf_size",
        table, from, to, size, limit);
}

} // namespace yvo::client
