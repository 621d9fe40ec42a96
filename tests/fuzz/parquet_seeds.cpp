// Seeds of the Parquet reader's target: files our writer makes, one per
// codec, with columns of several layouts and nulls, and the files the tests
// damage by hand (a page count one short, a chunk past the file, ...).

#include "formats/parquet/file_writer.hpp"
#include "formats/support/malformed_parquet.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace yvo::fuzz {

namespace {

class vector_sink final : public formats::parquet::byte_sink
{
  public:
    void write(const void * bytes, std::size_t length) override
    {
        const auto * p = static_cast<const char *>(bytes);
        data.insert(data.end(), p, p + length);
    }
    std::vector<char> data;
};

} // namespace

void save_parquet_seeds(const std::filesystem::path & dir)
{
    namespace pq = formats::parquet;
    const std::filesystem::path folder = dir / "fuzz_parquet";
    std::filesystem::create_directories(folder);
    const std::int64_t rows = 40;
    auto ints = std::make_shared<formats::arrow::array_data>();
    ints->format = "l";
    auto texts = std::make_shared<formats::arrow::array_data>();
    texts->format = "u";
    texts->offsets.push_back(0);
    auto flags = std::make_shared<formats::arrow::array_data>();
    flags->format = "b";
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::int64_t value = i * i - 7;
        ints->values.append(&value, 8);
        const std::string word(static_cast<std::size_t>(i % 5), static_cast<char>('a' + i % 26));
        texts->values.append(word.data(), word.size());
        texts->offsets.push_back(static_cast<std::int32_t>(texts->values.size()));
    }
    const std::uint8_t bits[5] = {0x5A, 0xFF, 0x00, 0x81, 0x3C};
    flags->values.append(bits, sizeof bits);
    for (auto * a : {ints.get(), texts.get(), flags.get()}) {
        a->length = rows;
        a->validity.assign(5, 0xEF);
        a->null_count = 5;
    }
    const formats::arrow::record_batch batch{rows, {"i", "t", "b"}, {ints, texts, flags}};
    for (std::int32_t option = 0; option <= 5; ++option) {
        vector_sink sink;
        pq::writer_options options;
        options.compression = pq::codec_of_option(option);
        options.row_group_rows = 25;
        options.page_bytes = 64;
        pq::file_writer writer{sink, {{"i", "l"}, {"t", "u"}, {"b", "b"}}, options};
        writer.write(batch);
        writer.close();
        std::ofstream file(folder / ("seed_" + std::to_string(option)), std::ios::binary);
        file.write(sink.data.data(), static_cast<std::streamsize>(sink.data.size()));
    }
    for (const auto & damaged : query::test_support::malformed_parquet_files()) {
        std::ofstream file(folder / ("malformed_" + damaged.name), std::ios::binary);
        file.write(reinterpret_cast<const char *>(damaged.bytes.data()),
                   static_cast<std::streamsize>(damaged.bytes.size()));
    }
}

} // namespace yvo::fuzz
