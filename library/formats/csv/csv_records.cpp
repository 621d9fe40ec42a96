#include "formats/csv/csv_records.hpp"

#include <cstring>

namespace yvo::query::csv {

namespace {

// The first delimiter, CR or LF in [at, end), or `end`: eight bytes at a
// time while eight are left, each compared with the three at once.
const char * find_cell_end(const char * at, const char * end, char delimiter,
                           const std::array<bool, 256> & ends_cell) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t d = ones * static_cast<unsigned char>(delimiter);
    const auto has_zero_byte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - at >= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        if (has_zero_byte(word ^ d) | has_zero_byte(word ^ (ones * '\n')) |
            has_zero_byte(word ^ (ones * '\r')))
            break;
        at += 8;
    }
    while (at < end && !ends_cell[static_cast<unsigned char>(*at)])
        ++at;
    return at;
}

} // namespace

std::string_view cell_text(const cell_range & cell, const std::string & scratch) noexcept
{
    if (cell.in_scratch) return {scratch.data() + cell.scratch_at, cell.size};
    const char * begin = cell.data;
    const char * end = cell.data + cell.size;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (begin != end && blank(*begin))
        ++begin;
    while (end != begin && blank(end[-1]))
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

record_status read_record(const char *& p, const char * end, bool final, char delimiter, char quote,
                          const std::array<bool, 256> & ends_cell, std::vector<cell_range> & cells,
                          std::string & scratch)
{
    cells.clear();
    scratch.clear();
    const char * at = p;
    for (;;) {
        if (at < end && *at == quote) {
            // Quoted: copied, since a doubled quote stands for one.
            const std::size_t start = scratch.size();
            ++at;
            for (;;) {
                if (at == end) return final ? record_status::unclosed_quote : record_status::incomplete;
                if (*at == quote) {
                    if (at + 1 == end && !final) return record_status::incomplete;
                    if (at + 1 < end && at[1] == quote) {
                        scratch.push_back(quote);
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                scratch.push_back(*at++);
            }
            // What follows the closing quote up to the cell's end is kept.
            while (at < end && *at != delimiter && *at != '\n' && *at != '\r')
                scratch.push_back(*at++);
            cells.push_back({nullptr, scratch.size() - start, true, start});
        } else {
            const char * start = at;
            at = find_cell_end(at, end, delimiter, ends_cell);
            cells.push_back({start, static_cast<std::size_t>(at - start), false, 0});
        }
        if (at == end) {
            if (!final) return record_status::incomplete;
            p = at;
            return record_status::complete;
        }
        if (*at == delimiter) {
            ++at;
            continue;
        }
        if (*at == '\r') {
            if (at + 1 == end && !final) return record_status::incomplete;
            ++at;
            if (at < end && *at == '\n') ++at;
        } else {
            ++at;
        }
        p = at;
        return record_status::complete;
    }
}

void copy_cell_bytes(std::byte * to, const char * from, std::size_t size) noexcept
{
    if (size >= 8 && size <= 16) {
        std::memcpy(to, from, 8);
        std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(to, from, 4);
        std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = static_cast<std::byte>(from[i]);
    } else {
        std::memcpy(to, from, size);
    }
}

} // namespace yvo::query::csv
