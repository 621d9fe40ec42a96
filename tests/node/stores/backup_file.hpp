#pragma once

// The form of a node's backup in its output folder, the test node's own:
// a text file of what the node held when the backup began, one line an item
// (a single entry, a table's row), between a head that names the options
// asked and how many items follow and an end line that repeats the count.
// It is written under a name of its own, "yvo-node-backup.partial." and 16
// hexadecimal digits, made anew for each backup, and renamed to
// "yvo-node-backup" once whole: a backup stopped half-way is removed, never
// taken for a complete one.

#include "node/stores/entry_store.hpp"
#include "node/stores/push_store.hpp"
#include "node/stores/table_store.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace yvo::test_node {

inline constexpr const char * complete_backup_name = "yvo-node-backup";
inline constexpr const char * partial_backup_prefix = "yvo-node-backup.partial.";

// What a backup keeps of a single entry (its access-control list aside).
struct backed_entry
{
    std::uint8_t type = 0;
    std::string bytes;
    std::int64_t integer = 0;
    std::uint64_t floating_bits = 0;
    yvo::timespec time{};
    yvo::timespec expiry{};

    friend bool operator==(const backed_entry &, const backed_entry &) = default;
};

// What a node holds, as its backup keeps it: its single entries by alias
// and its tables' rows by table (tables it holds no row of left out).
struct backup_contents
{
    std::map<std::string, backed_entry> entries;
    std::map<std::string, std::vector<pushed_row>> rows;

    std::uint64_t items() const;
    friend bool operator==(const backup_contents &, const backup_contents &) = default;
};

// A backup read back: the options it was asked with and what it holds.
struct read_backup_file
{
    std::uint64_t options = 0;
    std::uint32_t increments_limit = 0;
    backup_contents contents;
};

// What the node holds now (its own entries and rows).
backup_contents held_contents(entry_store & entries, const push_store & pushes, const table_store & tables);

// Writes the backup's items to `file`, calling `wrote_one` after each; false
// (the file left without its end) as soon as that says to stop.
template <typename WroteOne>
bool write_backup(std::FILE * file, std::uint64_t options, std::uint32_t increments_limit,
                  const backup_contents & contents, WroteOne && wrote_one);

// The complete backup in `folder`: none when there is none; throws
// std::runtime_error, naming the fault, for one that does not read back
// whole.
std::optional<read_backup_file> read_backup(const std::filesystem::path & folder);

// The lines of the file, for write_backup.
std::string backup_head(std::uint64_t options, std::uint32_t increments_limit, std::uint64_t items);
std::string backup_line(const std::string & alias, const backed_entry & entry);
std::string backup_line(const std::string & table, const pushed_row & row);
std::string backup_end(std::uint64_t items);

template <typename WroteOne>
bool write_backup(std::FILE * file, std::uint64_t options, std::uint32_t increments_limit,
                  const backup_contents & contents, WroteOne && wrote_one)
{
    const auto put = [file](const std::string & line) { std::fputs(line.c_str(), file); };
    put(backup_head(options, increments_limit, contents.items()));
    for (const auto & [alias, entry] : contents.entries) {
        put(backup_line(alias, entry));
        if (!wrote_one()) return false;
    }
    for (const auto & [table, rows] : contents.rows)
        for (const auto & row : rows) {
            put(backup_line(table, row));
            if (!wrote_one()) return false;
        }
    put(backup_end(contents.items()));
    return true;
}

} // namespace yvo::test_node
