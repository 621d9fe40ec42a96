#pragma once

// Parquet files for the tests of IMPORT: columns given as Arrow arrays,
// written by the library's own Parquet writer.

#include "formats/arrow/record_batch.hpp"
#include "formats/parquet/file_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace yvo::api::test_support {

// A Parquet file of the given columns, written by our Parquet module.
struct parquet_columns
{
    std::vector<std::string> names;
    std::vector<std::shared_ptr<yvo::formats::arrow::array_data>> arrays;

    template <typename T>
    void add(const std::string & name, const std::string & format, const std::vector<T> & values)
    {
        auto array = std::make_shared<yvo::formats::arrow::array_data>();
        array->format = format;
        array->values.append(values.data(), values.size() * sizeof(T));
        array->length = static_cast<std::int64_t>(values.size());
        names.push_back(name);
        arrays.push_back(array);
    }

    // Row times one second apart from 2024-01-01 on.
    void add_three_row_times()
    {
        add<std::int64_t>("$timestamp", "tsn:",
                          {1'704'067'200'000'000'000, 1'704'067'201'000'000'000, 1'704'067'202'000'000'000});
    }

    void add_text(const std::string & name, const std::vector<std::string> & values)
    {
        auto array = std::make_shared<yvo::formats::arrow::array_data>();
        array->format = "u";
        array->offsets.push_back(0);
        for (const auto & value : values) {
            array->values.append(value.data(), value.size());
            array->offsets.push_back(static_cast<std::int32_t>(array->values.size()));
        }
        array->length = static_cast<std::int64_t>(values.size());
        names.push_back(name);
        arrays.push_back(array);
    }

    // Writes the file `file` in `folder`; its path.
    std::string write(const std::filesystem::path & folder, const std::string & file,
                      const yvo::formats::parquet::writer_options & options = {}) const
    {
        struct file_sink final : yvo::formats::parquet::byte_sink
        {
            std::ofstream out;
            void write(const void * bytes, std::size_t length) override
            {
                out.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(length));
            }
        } sink;
        const auto path = folder / file;
        sink.out.open(path, std::ios::binary);
        std::vector<yvo::formats::parquet::column_spec> specs;
        yvo::formats::arrow::record_batch batch;
        batch.num_rows = arrays.front()->length;
        for (std::size_t c = 0; c < names.size(); ++c) {
            specs.push_back({names[c], arrays[c]->format});
            batch.names.push_back(names[c]);
            batch.columns.push_back(arrays[c]);
        }
        yvo::formats::parquet::file_writer writer{sink, specs, options};
        writer.write(batch);
        writer.close();
        return path.string();
    }
};

} // namespace yvo::api::test_support
