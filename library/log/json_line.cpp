#include "log/json_line.hpp"

#include "log/text_line.hpp"
#include "util/escaped_string.hpp"

#include <fmt/format.h>

#include <cstring>

namespace yvo::log {

namespace {

// Appends to a bounded region, always keeping the room of the line's closing
// brace and line feed. Each append either fits whole or writes nothing.
class json_writer
{
  public:
    static constexpr std::size_t tail_size = 2; // "}\n"

    json_writer(char * begin, char * end) noexcept : pos_{begin}, limit_{end - tail_size} {}

    char * position() const noexcept { return pos_; }
    void rewind(char * to) noexcept { pos_ = to; }

    bool fits(std::size_t size) const noexcept { return size <= static_cast<std::size_t>(limit_ - pos_); }

    bool append(std::string_view text) noexcept
    {
        if (!fits(text.size())) return false;
        std::memcpy(pos_, text.data(), text.size());
        pos_ += text.size();
        return true;
    }

    enum class outcome
    {
        nothing,
        cut,
        whole,
    };

    // Writes the text as a quoted, escaped JSON string, cutting it where the
    // next escape would not leave room for the closing quotation mark.
    outcome append_string(std::string_view text) noexcept
    {
        if (!fits(2)) return outcome::nothing;
        *pos_++ = '"';
        return append_string_rest(text);
    }

    // The same after an opening quotation mark already written.
    outcome append_string_rest(std::string_view text) noexcept
    {
        if (!fits(1)) return outcome::nothing;
        char unit[util::max_escape_size];
        auto result = outcome::whole;
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t length = util::escape_next(text, pos, unit);
            if (!fits(length + 1)) {
                result = outcome::cut;
                break;
            }
            std::memcpy(pos_, unit, length);
            pos_ += length;
        }
        *pos_++ = '"';
        return result;
    }

    std::size_t finish(char * begin) noexcept
    {
        *pos_++ = '}';
        *pos_++ = '\n';
        return static_cast<std::size_t>(pos_ - begin);
    }

  private:
    char * pos_;
    char * limit_;
};

void write_fixed_members(json_writer & out, const log_packet & packet) noexcept
{
    char stamp[max_timestamp_size];
    const std::size_t stamp_size = format_timestamp(packet.timestamp, stamp);
    char head[256];
    const auto result = fmt::format_to_n(
        head, sizeof head, R"({{"timestamp":"{}","process_id":{},"thread_id":{},"level":"{}","message":)",
        std::string_view{stamp, stamp_size}, packet.process_id, packet.thread_id, level_name(packet.level));
    out.append({head, std::min(result.size, sizeof head)});
}

// The message: raw when it is already JSON and fits whole; otherwise as an
// escaped string, cut when needed (raw JSON cannot be cut and stay valid).
// Returns false when the line is full.
bool write_message(json_writer & out, const log_packet & packet) noexcept
{
    if ((packet.flags & log_packet::message_is_json) && out.append(packet.message)) return true;
    return out.append_string(packet.message) == json_writer::outcome::whole;
}

// One client information member; a member whose name does not fit is left
// out whole. Returns false when the line is full.
bool write_client_member(json_writer & out, std::string_view key, std::string_view value) noexcept
{
    char * const start = out.position();
    const bool dollar = key.front() == '$';
    if (dollar) key.remove_prefix(1);
    const bool named = out.append(dollar ? R"(,"$client_)" : R"(,"client_)") &&
                       out.append_string_rest(key) == json_writer::outcome::whole && out.append(":");
    const auto written = named ? out.append_string(value) : json_writer::outcome::nothing;
    if (written == json_writer::outcome::nothing) {
        out.rewind(start);
        return false;
    }
    return written == json_writer::outcome::whole;
}

} // namespace

std::size_t format_json_line(const log_packet & packet, char * begin, char * end) noexcept
{
    json_writer out{begin, end};
    write_fixed_members(out, packet);
    if (write_message(out, packet)) {
        for (const auto & [key, value] : packet.client_info) {
            if (key.empty()) continue;
            if (!write_client_member(out, key, value)) break;
        }
    }
    return out.finish(begin);
}

} // namespace yvo::log
