#include "host/embedded_files.hpp"

#include <algorithm>

#include <brotli/decode.h>
#include <fmt/format.h>
#include <glib.h>

namespace kestrun::host {

const EmbeddedFile* find_file(const EmbeddedFiles& table, std::string_view path)
{
    auto found = std::ranges::find(table.files, path, &EmbeddedFile::path);
    return found == table.files.end() ? nullptr : &*found;
}

Result<std::span<std::uint8_t>> inflate(const EmbeddedFile& file)
{
    // One byte more than needed, so that an empty file still has a buffer of its own.
    auto* buffer = static_cast<std::uint8_t*>(g_malloc(file.plain_size + 1));
    std::size_t size = file.plain_size;
    auto status = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size, buffer);
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) {
        g_free(buffer);
        return fail(fmt::format("{} is damaged in the program", file.path));
    }
    return std::span<std::uint8_t>(buffer, size);
}

} // namespace kestrun::host
