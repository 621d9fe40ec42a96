#include "node/stores/backup_file.hpp"

#include "util/sys/input_file.hpp"

#include <fmt/format.h>

#include <bit>
#include <sstream>
#include <stdexcept>

namespace yvo::test_node {
namespace {

constexpr const char * head_word = "yvo-test-node-backup";

// Names and bytes as hexadecimal, so that a line holds any of them.
std::string hex(const std::string & bytes)
{
    std::string out = "x";
    for (const unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

[[noreturn]] void torn(const std::filesystem::path & file, const std::string & why)
{
    throw std::runtime_error(fmt::format("the backup '{}' does not read back whole: {}", file.string(), why));
}

std::string unhex(const std::string & text, const std::filesystem::path & file)
{
    if (text.empty() || text[0] != 'x' || text.size() % 2 != 1) torn(file, "a bad hexadecimal field");
    std::string out;
    for (std::size_t i = 1; i < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

template <typename T> T number(std::istringstream & line, const std::filesystem::path & file)
{
    T value{};
    if (!(line >> value)) torn(file, "a number missing");
    return value;
}

std::string word(std::istringstream & line, const std::filesystem::path & file)
{
    std::string out;
    if (!(line >> out)) torn(file, "a field missing");
    return out;
}

} // namespace

std::uint64_t backup_contents::items() const
{
    std::uint64_t count = entries.size();
    for (const auto & [table, table_rows] : rows)
        count += table_rows.size();
    return count;
}

backup_contents held_contents(entry_store & entries, const push_store & pushes, const table_store & tables)
{
    backup_contents out;
    entries.with_contents([&](entry_store::contents & store) {
        for (const auto & [alias, entry] : store.entries)
            out.entries[alias] = {entry.type,    entry.bytes,
                                  entry.integer, std::bit_cast<std::uint64_t>(entry.floating),
                                  entry.time,    entry.expiry};
    });
    for (const auto & table : tables.names())
        if (auto rows = pushes.rows(table); !rows.empty()) out.rows[table] = std::move(rows);
    return out;
}

std::string backup_head(std::uint64_t options, std::uint32_t increments_limit, std::uint64_t items)
{
    return fmt::format("{} 1 options {} increments {} items {}\n", head_word, options, increments_limit,
                       items);
}

std::string backup_line(const std::string & alias, const backed_entry & entry)
{
    return fmt::format("entry {} {} {} {} {} {} {} {} {}\n", hex(alias), entry.type, entry.integer,
                       entry.floating_bits, entry.time.tv_sec, entry.time.tv_nsec, entry.expiry.tv_sec,
                       entry.expiry.tv_nsec, hex(entry.bytes));
}

std::string backup_line(const std::string & table, const pushed_row & row)
{
    std::string out = fmt::format("row {} {} {}", hex(table), row.time_ns, row.cells.size());
    for (const auto & [column, cell] : row.cells)
        out += fmt::format(" {} {}", hex(column), hex(cell));
    return out + "\n";
}

std::string backup_end(std::uint64_t items)
{
    return fmt::format("end {}\n", items);
}

std::optional<read_backup_file> read_backup(const std::filesystem::path & folder)
{
    const auto file = folder / complete_backup_name;
    // Read through a descriptor closed on exec, as the library opens files.
    sys::input_file opened = sys::input_file::open(file);
    if (!opened) return std::nullopt;
    std::string whole(static_cast<std::size_t>(opened.size()), '\0');
    if (opened.read_exactly(whole.data(), whole.size()) != 0) torn(file, "unreadable");
    std::istringstream in{std::move(whole)};
    read_backup_file out;
    std::string text;
    if (!std::getline(in, text)) torn(file, "no head");
    std::istringstream head{text};
    if (word(head, file) != head_word || word(head, file) != "1" || word(head, file) != "options")
        torn(file, "not a backup of this form");
    out.options = number<std::uint64_t>(head, file);
    if (word(head, file) != "increments") torn(file, "no increments limit");
    out.increments_limit = number<std::uint32_t>(head, file);
    if (word(head, file) != "items") torn(file, "no count of items");
    const auto items = number<std::uint64_t>(head, file);
    bool ended = false;
    while (std::getline(in, text)) {
        if (ended) torn(file, "lines past its end");
        std::istringstream line{text};
        const std::string kind = word(line, file);
        if (kind == "end") {
            if (number<std::uint64_t>(line, file) != items || out.contents.items() != items)
                torn(file, fmt::format("{} items where its head says {}", out.contents.items(), items));
            ended = true;
        } else if (kind == "entry") {
            const std::string alias = unhex(word(line, file), file);
            backed_entry entry;
            entry.type = static_cast<std::uint8_t>(number<unsigned>(line, file));
            entry.integer = number<std::int64_t>(line, file);
            entry.floating_bits = number<std::uint64_t>(line, file);
            entry.time.tv_sec = number<std::int64_t>(line, file);
            entry.time.tv_nsec = number<std::int64_t>(line, file);
            entry.expiry.tv_sec = number<std::int64_t>(line, file);
            entry.expiry.tv_nsec = number<std::int64_t>(line, file);
            entry.bytes = unhex(word(line, file), file);
            out.contents.entries[alias] = std::move(entry);
        } else if (kind == "row") {
            const std::string table = unhex(word(line, file), file);
            pushed_row row;
            row.time_ns = number<std::int64_t>(line, file);
            const auto cells = number<std::size_t>(line, file);
            for (std::size_t k = 0; k < cells; ++k) {
                std::string column = unhex(word(line, file), file);
                row.cells[std::move(column)] = unhex(word(line, file), file);
            }
            out.contents.rows[table].push_back(std::move(row));
        } else {
            torn(file, "a line of no known kind");
        }
    }
    if (!ended) torn(file, "no end line");
    return out;
}

} // namespace yvo::test_node
