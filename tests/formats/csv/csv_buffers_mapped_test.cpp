// The large buffers of IMPORT's CSV reader and of COPY's text are mapped
// blocks: freed on another thread than the caller's, a block from the C
// allocator stays in that thread's heap, and the process's memory with it.
// The mapped allocator's count of mapped bytes tells where a buffer lives.

#include "formats/csv/csv_import_reader.hpp"
#include "formats/csv/csv_output.hpp"
#include "util/mapped_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

namespace YVO_FILE_ID {

using namespace yvo::query;
using yvo::util::mapped_blocks;

constexpr std::size_t mebibyte = 1024 * 1024;

// A CSV file of about 4 MiB: "$timestamp,s" and a row per second.
struct large_csv_file
{
    std::filesystem::path path;

    large_csv_file()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "yvo-csv-mapped-XXXXXX").string();
        ::close(::mkstemp(pattern.data()));
        path = pattern;
        std::ofstream out{path, std::ios::binary};
        out << "$timestamp,s\n";
        for (int row = 0; row < 100'000; ++row)
            out << "2024-01-01T00:00:00Z," << std::string(30, 'a' + row % 26) << '\n';
    }
    ~large_csv_file()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

struct buffer_case
{
    const char * name;
    // Makes the buffer and fills it; the buffer lives until the returned
    // value is reset.
    std::function<std::shared_ptr<void>()> fill;
};

TEST(csv_buffers, large_buffers_are_mapped_and_unmapped_with_their_owner)
{
    const large_csv_file file;
    const buffer_case cases[] = {
        {"CSV reader's input",
         [&] {
             auto reader = std::make_shared<arrow_csv_reader>();
             EXPECT_EQ(reader->open(file.path, ',', '"', true, {}), yvo_e_ok);
             std::shared_ptr<yvo::formats::arrow::record_batch> batch;
             EXPECT_EQ(reader->read_next(batch), yvo_e_ok);
             EXPECT_NE(batch, nullptr);
             return std::shared_ptr<void>{reader};
         }},
        {"COPY's text block",
         [] {
             auto out = std::make_shared<csv_buffer>();
             for (int row = 0; row < 100'000; ++row)
                 write_int64_text(*out, 1'000'000'000'000 + row);
             return std::shared_ptr<void>{out};
         }},
    };
    for (const buffer_case & c : cases) {
        const std::size_t before = mapped_blocks::mapped_bytes();
        std::shared_ptr<void> owner = c.fill();
        EXPECT_GE(mapped_blocks::mapped_bytes(), before + mebibyte) << c.name;
        owner.reset();
        EXPECT_EQ(mapped_blocks::mapped_bytes(), before) << c.name;
    }
}

} // namespace YVO_FILE_ID
