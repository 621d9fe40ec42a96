// Writes a seed corpus for every fuzz target into <dir>/<target>/: encodings
// of the columns the codec tests use, so that fuzzing starts from blocks of
// every layout rather than from nothing.

#include "compression/codec_cases.hpp"
#include "compression/columns.hpp"
#include "compression/compressor.hpp"
#include "compression/delta4c_rle_tokenizer.hpp"
#include "compression/rle.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

using namespace yvo::compression;
using testing::bytes;

void save(const std::filesystem::path & dir, const std::string & target, std::size_t index, std::size_t count,
          const bytes & payload)
{
    const std::filesystem::path folder = dir / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / ("seed_" + std::to_string(index)), std::ios::binary);
    const char prefix[2] = {static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    file.write(prefix, 2);
    file.write(reinterpret_cast<const char *>(payload.data()), static_cast<std::streamsize>(payload.size()));
}

std::string target_name(std::string codec)
{
    std::replace(codec.begin(), codec.end(), ' ', '_');
    return "fuzz_" + codec;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <corpus folder>\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::size_t index = 0;
    for (const std::string & shape : testing::shapes())
        for (const std::size_t n : {1u, 2u, 9u, 100u, 300u, 10001u}) {
            const testing::column values = testing::make_column(shape, n);
            for (const testing::codec_case & codec : testing::codecs()) {
                bytes encoded;
                if (codec.encode(values.data(), n, encoded))
                    save(dir, target_name(codec.name), index, n, encoded);
            }
            bytes stream(multi_delta_rle_compress_max_size(8 * n) + 1);
            std::uint8_t * end = stream.data() + 1;
            stream.resize(1 + multi_delta_rle_compress(values.data(), n, 64, end, stream.size() - 1));
            if (stream.size() > 1) save(dir, "fuzz_multi_delta_rle", index, n, stream);

            std::vector<std::uint32_t> words(values.begin(), values.end());
            if (const auto pairs = rle_compress(words.data(), n, 0)) {
                bytes container(16 + 5 * pairs->size());
                end = container.data();
                container.resize(rle_container_encode(*pairs, end));
                save(dir, "fuzz_rle_container", index, n, container);
            }

            bytes text(8 * n);
            std::memcpy(text.data(), values.data(), text.size());
            obsolete::data_compressor blob{yvo::slice{text.data(), text.size()}, {}, 1, {}};
            blob.compress();
            save(dir, "fuzz_legacy_blob", index, 0, bytes(blob.output.begin(), blob.output.end()));
            ++index;
        }
    return 0;
}
