// Our side of the DuckDB check. `write <dir>` writes one file per
// compression option (ours_<option>.parquet) from a fixed table of every
// column type with NULLs and several row groups, and one of pages of every
// shape (pages_<option>.parquet); `dump <file>` reads a file
// through the import reader and prints its rows as JSON: one array of
// values per column, integers and times as decimal strings, doubles as
// numbers, blobs in hex, NULL as null.

#include "formats/arrow/builders.hpp"
#include "formats/parquet/file_writer.hpp"
#include "formats/parquet/parquet_reader.hpp"
#include "probe_json.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace pq = yvo::formats::parquet;
using yvo::duckdb_probe::json_text;
using yvo::formats::arrow::array_data;

class file_sink final : public pq::byte_sink
{
  public:
    explicit file_sink(const std::string & path) : out_(path, std::ios::binary | std::ios::trunc) {}
    void write(const void * bytes, std::size_t length) override
    {
        out_.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(length));
        if (!out_) throw std::runtime_error("write failed");
    }

  private:
    std::ofstream out_;
};

constexpr std::int64_t probe_rows = 2500;

bool probe_null(std::int64_t row, int column)
{
    return (row * 7 + column) % 11 == 0;
}

std::shared_ptr<array_data> probe_column(const std::string & format, int column)
{
    auto a = std::make_shared<array_data>();
    a->format = format;
    a->length = probe_rows;
    a->validity.assign((probe_rows + 7) / 8, 0);
    if (format == "u" || format == "z") a->offsets.push_back(0);
    for (std::int64_t r = 0; r < probe_rows; ++r) {
        const bool null = probe_null(r, column);
        if (null)
            ++a->null_count;
        else
            a->validity[static_cast<std::size_t>(r >> 3)] |= static_cast<std::uint8_t>(1u << (r & 7));
        if (format == "l") {
            const std::int64_t v = null ? 0 : (r * 1000003) % 99991 - 50000;
            a->values.append(&v, 8);
        } else if (format == "g") {
            const double v = null ? 0 : std::sin(static_cast<double>(r)) * 1e6 + 0.1;
            a->values.append(&v, 8);
        } else if (format == "tsn:") {
            const std::int64_t v = null ? 0 : 1704067200000000000 + r * 1000000007;
            a->values.append(&v, 8);
        } else if (format == "u") {
            const std::string v =
                null ? "" : fmt::format("row {} é{}", r, std::string(static_cast<std::size_t>(r % 4), 'x'));
            a->values.append(v.data(), v.size());
            a->offsets.push_back(static_cast<std::int32_t>(a->values.size()));
        } else if (format == "z") {
            std::string v;
            if (!null)
                for (std::int64_t i = 0; i < r % 6; ++i)
                    v.push_back(static_cast<char>((r + i * 37) & 0xFF));
            a->values.append(v.data(), v.size());
            a->offsets.push_back(static_cast<std::int32_t>(a->values.size()));
        }
    }
    return a;
}

// The writer's options of a probe file: the codec of a compression option,
// row groups of `group_rows`.
pq::writer_options probe_options(int option, std::int64_t group_rows)
{
    pq::writer_options options;
    options.compression = pq::codec_of_option(option);
    options.created_by = "yvo version probe";
    options.row_group_rows = group_rows;
    return options;
}

// Row r of a column of the page shapes: its value, or nothing for NULL.
using shaped_value = std::function<std::optional<std::string>(std::int64_t)>;

std::shared_ptr<array_data> shaped_column(const std::string & format, std::int64_t rows,
                                          const shaped_value & value)
{
    auto a = std::make_shared<array_data>();
    a->format = format;
    a->length = rows;
    a->validity.assign(static_cast<std::size_t>((rows + 7) / 8), 0);
    const bool variable = format == "u" || format == "z";
    if (variable) a->offsets.push_back(0);
    std::vector<std::uint8_t> bits(format == "b" ? static_cast<std::size_t>((rows + 7) / 8) : 0);
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::optional<std::string> v = value(r);
        if (!v)
            ++a->null_count;
        else
            a->validity[static_cast<std::size_t>(r >> 3)] |= static_cast<std::uint8_t>(1u << (r & 7));
        if (variable) {
            if (v) a->values.append(v->data(), v->size());
            a->offsets.push_back(static_cast<std::int32_t>(a->values.size()));
        } else if (format == "b") {
            if (v && *v == "1")
                bits[static_cast<std::size_t>(r >> 3)] |= static_cast<std::uint8_t>(1u << (r & 7));
        } else {
            const std::int64_t n = v ? std::stoll(*v) : 0;
            if (format == "g") {
                const double d = static_cast<double>(n) / 8;
                a->values.append(&d, 8);
            } else {
                a->values.append(&n, 8);
            }
        }
    }
    if (!bits.empty()) a->values.append(bits.data(), bits.size());
    // A column without a NULL has no validity, so that the writer takes its
    // values in runs.
    if (a->null_count == 0) a->validity.clear();
    return a;
}

// Pages of every shape the writer closes: pages far smaller than a value
// (a text longer than the page), pages split inside a write and across
// writes of uneven sizes (zero rows among them), row groups that end inside
// a write, columns all NULL (numbers and texts, whose values are then
// empty), NULLs beside runs without them, booleans packed across pages.
// Each page's stated sizes must be those of its bytes, whatever the codec,
// or DuckDB refuses the page.
int write_page_shapes(const std::string & dir)
{
    constexpr std::int64_t rows = 4000;
    const std::vector<std::tuple<std::string, std::string, shaped_value>> columns = {
        {"$timestamp", "tsn:", [](std::int64_t r) { return std::to_string(1704067200000000000 + r * 1000); }},
        {"i", "l",
         [](std::int64_t r) -> std::optional<std::string> {
             if (r % 5 == 0) return std::nullopt;
             return std::to_string(r * 7919 - 9000);
         }},
        {"d", "g", [](std::int64_t r) { return std::to_string(r * 3 - 11); }},
        {"none", "l", [](std::int64_t) -> std::optional<std::string> { return std::nullopt; }},
        {"empty", "u", [](std::int64_t) -> std::optional<std::string> { return std::nullopt; }},
        {"long", "u",
         [](std::int64_t r) {
             return r % 97 == 0
                        ? fmt::format("{}:{}", r, std::string(1000 + static_cast<std::size_t>(r % 13), 'w'))
                        : fmt::format("t{}", r);
         }},
        {"some", "u",
         [](std::int64_t r) -> std::optional<std::string> {
             if (r % 3 == 1) return std::nullopt;
             return r % 101 == 0 ? std::string(700, static_cast<char>('a' + r % 26)) : fmt::format("v{}", r);
         }},
        {"b", "z",
         [](std::int64_t r) {
             return std::string(static_cast<std::size_t>(r % 400 == 0 ? 900 : 1 + r % 5), 'q');
         }},
        {"flag", "b",
         [](std::int64_t r) -> std::optional<std::string> {
             if (r % 17 == 0) return std::nullopt;
             return r % 3 == 0 ? "1" : "0";
         }},
    };
    std::vector<std::shared_ptr<array_data>> arrays;
    std::vector<pq::column_spec> specs;
    for (const auto & [name, format, value] : columns) {
        arrays.push_back(shaped_column(format, rows, value));
        specs.push_back({name, format});
    }
    // Writes of these many rows, one after the other, all of the rows.
    constexpr std::int64_t writes[] = {1, 0, 999, 1300, 0, 1, 1699};
    for (int option = 0; option <= 5; ++option) {
        file_sink sink{fmt::format("{}/pages_{}.parquet", dir, option)};
        pq::writer_options options = probe_options(option, 1500);
        options.page_bytes = 300;
        pq::file_writer writer{sink, specs, options};
        std::int64_t first = 0;
        for (const std::int64_t count : writes) {
            std::vector<pq::column_view> views;
            for (const auto & array : arrays) {
                pq::column_view v = pq::view_of(*array);
                // From row `first` on, as an Arrow array with an offset.
                v.offset = first;
                if (v.offsets != nullptr) v.offsets += first;
                views.push_back(v);
            }
            writer.write(views, count);
            first += count;
        }
        writer.close();
    }
    return 0;
}

int write_files(const std::string & dir)
{
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"$timestamp", "tsn:"}, {"i", "l"}, {"d", "g"}, {"s", "u"}, {"b", "z"}};
    yvo::formats::arrow::record_batch batch;
    batch.num_rows = probe_rows;
    std::vector<pq::column_spec> specs;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        batch.names.push_back(columns[c].first);
        batch.columns.push_back(probe_column(columns[c].second, static_cast<int>(c)));
        specs.push_back({columns[c].first, columns[c].second});
    }
    for (int option = 0; option <= 5; ++option) {
        file_sink sink{fmt::format("{}/ours_{}.parquet", dir, option)};
        pq::file_writer writer{sink, specs, probe_options(option, 1000)};
        writer.write(batch);
        writer.close();
    }
    return write_page_shapes(dir);
}

template <typename T> T value_at(const array_data & a, std::int64_t row)
{
    T v;
    std::memcpy(&v,
                reinterpret_cast<const std::uint8_t *>(a.values.data()) +
                    row * static_cast<std::int64_t>(sizeof(T)),
                sizeof(T));
    return v;
}

std::string cell(const array_data & a, std::int64_t row)
{
    if (a.format == "n") return "null";
    if (!a.validity.empty() && !((a.validity[static_cast<std::size_t>(row >> 3)] >> (row & 7)) & 1))
        return "null";
    const std::string & f = a.format;
    if (f == "l" || f.starts_with("ts")) return fmt::format("\"{}\"", value_at<std::int64_t>(a, row));
    if (f == "i") return fmt::format("\"{}\"", value_at<std::int32_t>(a, row));
    // A Parquet DATE reads as its midnight in milliseconds; DuckDB's is
    // rendered as days.
    if (f == "tdm") return fmt::format("\"{}\"", value_at<std::int64_t>(a, row) / 86'400'000);
    if (f == "s") return fmt::format("\"{}\"", value_at<std::int16_t>(a, row));
    if (f == "c") return fmt::format("\"{}\"", value_at<std::int8_t>(a, row));
    if (f == "g") {
        const double v = value_at<double>(a, row);
        return std::isfinite(v) ? fmt::format("{}", v) : fmt::format("\"{}\"", v);
    }
    if (f == "f") return fmt::format("{}", static_cast<double>(value_at<float>(a, row)));
    if (f == "b")
        return ((reinterpret_cast<const std::uint8_t *>(a.values.data())[row >> 3] >> (row & 7)) & 1)
                   ? "true"
                   : "false";
    if (f.starts_with("d:")) {
        // The unscaled 128-bit value with the scale's decimal point, as
        // DuckDB prints a DECIMAL.
        __int128 v;
        std::memcpy(&v, reinterpret_cast<const std::uint8_t *>(a.values.data()) + row * 16, 16);
        const int scale = std::stoi(f.substr(f.find(',') + 1));
        const bool negative = v < 0;
        unsigned __int128 u =
            negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(u % 10)));
            u /= 10;
        } while (u != 0);
        while (static_cast<int>(digits.size()) <= scale)
            digits.insert(digits.begin(), '0');
        if (scale > 0) digits.insert(digits.end() - scale, '.');
        return fmt::format("\"{}{}\"", negative ? "-" : "", digits);
    }
    if (f == "u" || f == "z") {
        const std::string_view bytes{reinterpret_cast<const char *>(a.values.data()) +
                                         a.offsets[static_cast<std::size_t>(row)],
                                     static_cast<std::size_t>(a.offsets[static_cast<std::size_t>(row) + 1] -
                                                              a.offsets[static_cast<std::size_t>(row)])};
        if (f == "u") return json_text(bytes);
        std::string hex = "\"";
        for (unsigned char ch : bytes)
            hex += fmt::format("{:02X}", ch);
        return hex + "\"";
    }
    return "\"?\"";
}

int dump_file(const std::string & path)
{
    yvo::query::arrow_parquet_reader reader;
    if (const auto error = reader.open(path)) {
        std::cerr << fmt::format("open failed: 0x{:08X} {}\n", error, reader.last_error());
        return 1;
    }
    std::vector<std::string> formats(reader.schema().size());
    std::vector<std::string> cells(reader.schema().size());
    std::int64_t rows = 0;
    for (;;) {
        std::shared_ptr<yvo::formats::arrow::record_batch> batch;
        if (const auto error = reader.read_next(batch)) {
            std::cerr << fmt::format("read failed: 0x{:08X} {}\n", error, reader.last_error());
            return 1;
        }
        if (!batch) break;
        for (std::size_t c = 0; c < batch->columns.size(); ++c) {
            formats[c] = batch->columns[c]->format;
            for (std::int64_t r = 0; r < batch->num_rows; ++r) {
                if (!cells[c].empty()) cells[c] += ",";
                cells[c] += cell(*batch->columns[c], r);
            }
        }
        rows += batch->num_rows;
    }
    std::cout << "{\"rows\":" << rows << ",\"columns\":[";
    for (std::size_t c = 0; c < cells.size(); ++c)
        std::cout << (c ? "," : "") << "{\"name\":" << json_text(reader.schema()[c])
                  << ",\"format\":" << json_text(formats[c]) << ",\"values\":[" << cells[c] << "]}";
    std::cout << "]}\n";
    return 0;
}

} // namespace

int main(int argc, char ** argv)
{
    try {
        if (argc == 3 && std::string{argv[1]} == "write") return write_files(argv[2]);
        if (argc == 3 && std::string{argv[1]} == "dump") return dump_file(argv[2]);
    } catch (const std::exception & e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: yvo-parquet-probe write <dir> | dump <file.parquet>\n";
    return 2;
}
