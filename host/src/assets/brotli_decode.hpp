#pragma once

#include <cstddef>
#include <string>

namespace korvani::assets {

// Decompresses a complete Brotli stream whose decoded size is not known in advance.
// Throws std::runtime_error with a readable reason when the stream is corrupt or truncated.
std::string brotli_decode(const unsigned char* data, std::size_t size);

}  // namespace korvani::assets
