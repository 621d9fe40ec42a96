#include "log/sink.hpp"

#include "log/text_line.hpp"

namespace yvo::log {

namespace {

struct sink_delivery
{
    std::span<log_packet * const> batch;

    bool operator()(log_sink_console & console) const noexcept
    {
        for (const log_packet * packet : batch)
            console.send(*packet);
        return true;
    }
    bool operator()(log_sink_file & file) const noexcept { return file.deliver(batch, format_text_line); }
    bool operator()(log_sink_file_json & file) const noexcept { return file.deliver(batch); }
    bool operator()(log_sink_syslog & syslog) const noexcept { return syslog.deliver(batch); }
    bool operator()(log_sink_callback & callback) const noexcept { return callback.deliver(batch); }
};

} // namespace

bool send_to_sink(log_sink & sink, std::span<log_packet * const> batch) noexcept
{
    return std::visit(sink_delivery{batch}, sink);
}

} // namespace yvo::log
