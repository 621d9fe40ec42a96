#include "soak/clients/client_steps.hpp"

#include <fmt/format.h>

#include <sstream>

namespace yvo::soak {

namespace {

constexpr const char * step_names[] = {
    "transactional push",
    "fast push",
    "asynchronous push",
    "INSERT",
    "UPDATE",
    "DELETE",
    "push dropping duplicates",
    "push upserting duplicates",
    "truncating push",
    "IMPORT with DEDUPLICATE",
    "IMPORT without DEDUPLICATE",
    "asynchronous client push",
    "wait for the asynchronous client pushes",
    "SELECT in time order",
    "bulk read",
    "bulk read as Arrow",
    "local table read",
    "random read",
    "COPY to a file",
    "yvo_query_to_arrow",
};
constexpr std::size_t step_count = sizeof(step_names) / sizeof(step_names[0]);

// A message as hexadecimal digits: it may hold blanks and line ends.
std::string hex_of(const std::string & text)
{
    std::string out;
    out.reserve(text.size() * 2 + 1);
    for (const unsigned char c : text)
        out += fmt::format("{:02x}", c);
    return out.empty() ? "-" : out;
}

bool text_of_hex(const std::string & hex, std::string & text)
{
    text.clear();
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        unsigned value = 0;
        std::istringstream digits{hex.substr(at, 2)};
        if (!(digits >> std::hex >> value)) return false;
        text.push_back(static_cast<char>(value));
    }
    return true;
}

} // namespace

const char * step_name(step_kind kind) noexcept
{
    const auto at = static_cast<std::size_t>(kind);
    return at < step_count ? step_names[at] : "?";
}

bool is_read(step_kind kind) noexcept
{
    return kind >= step_kind::select_rows;
}

bool writes_without_transaction(const client_step & step) noexcept
{
    switch (step.kind) {
    case step_kind::push_fast:
    case step_kind::push_async:
    case step_kind::import_deduplicated:
    case step_kind::import_plain:
    case step_kind::push_async_client:
        return true;
    case step_kind::push_drop:
    case step_kind::push_upsert:
        return step.value == 1;
    default:
        return false;
    }
}

std::string step_text(const client_step & step)
{
    switch (step.kind) {
    case step_kind::update:
        return fmt::format("UPDATE w = {} of the rows of k in [{}, {})", step.value, step.low, step.high);
    case step_kind::remove:
        return fmt::format("DELETE of the rows of k in [{}, {})", step.low, step.high);
    case step_kind::push_truncate:
        return fmt::format("truncating push of {} rows over [{} ns, {} ns)", step.rows.size(), step.low,
                           step.high);
    case step_kind::import_deduplicated:
        return fmt::format("IMPORT of {} rows with DEDUPLICATE = {}", step.rows.size(),
                           step.upsert ? "UPSERT" : "DROP");
    case step_kind::push_drop:
    case step_kind::push_upsert:
        return fmt::format("{}{} of {} rows", step.value == 1 ? "fast " : "", step_name(step.kind),
                           step.rows.size());
    case step_kind::wait_pushes:
        return step_name(step.kind);
    default:
        if (is_read(step.kind)) return step_name(step.kind);
        return fmt::format("{} of {} rows", step_name(step.kind), step.rows.size());
    }
}

std::string step_line(const client_step & step)
{
    std::string line = fmt::format("{} {} {} {} {} {} {}", static_cast<int>(step.kind), step.low, step.high,
                                   step.value, step.upsert ? 1 : 0, step.pause_us, step.rows.size());
    for (const auto & row : step.rows)
        line += fmt::format(" {} {} {} {}", row.second, row.nanosecond, row.k, row.w);
    return line;
}

bool read_step_line(const std::string & line, client_step & step)
{
    std::istringstream in{line};
    int kind = 0;
    int upsert = 0;
    std::size_t count = 0;
    if (!(in >> kind >> step.low >> step.high >> step.value >> upsert >> step.pause_us >> count))
        return false;
    if (kind < 0 || static_cast<std::size_t>(kind) >= step_count) return false;
    step.kind = static_cast<step_kind>(kind);
    step.upsert = upsert != 0;
    step.rows.resize(count);
    for (auto & row : step.rows)
        if (!(in >> row.second >> row.nanosecond >> row.k >> row.w)) return false;
    return true;
}

std::string answer_lines(const step_answer & answer)
{
    std::string out = fmt::format("{} {} {} {} {}", answer.started_ns, answer.ended_ns, answer.code,
                                  hex_of(answer.message), answer.rows.size());
    std::string problems;
    for (const auto & problem : answer.problems)
        problems += (problems.empty() ? "" : "\n") + problem;
    out += fmt::format(" {}\n", hex_of(problems));
    for (const auto & row : answer.rows)
        out += fmt::format("{} {} {} {}\n", row.second, row.nanosecond, row.k, row.w);
    return out;
}

bool read_answer_head(const std::string & line, step_answer & answer, std::size_t & rows)
{
    std::istringstream in{line};
    std::string message;
    std::string problems;
    if (!(in >> answer.started_ns >> answer.ended_ns >> answer.code >> message >> rows >> problems))
        return false;
    std::string text;
    if (!text_of_hex(message, answer.message) || !text_of_hex(problems, text)) return false;
    answer.problems.clear();
    std::istringstream lines{text};
    for (std::string problem; std::getline(lines, problem);)
        answer.problems.push_back(problem);
    return true;
}

bool read_answer_row(const std::string & line, step_row & row)
{
    std::istringstream in{line};
    return static_cast<bool>(in >> row.second >> row.nanosecond >> row.k >> row.w);
}

} // namespace yvo::soak
