/*
 * Decompresses a complete Brotli buffer into a string by streaming into an output buffer that
 * doubles whenever the decoder runs out of room. The decoder state is held by a unique_ptr whose
 * deleter destroys it on every exit, including the throws for truncated, corrupt or over-long
 * input.
 */
#include "assets/brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace korvani::assets {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Text compresses roughly four to one; starting there saves most regrowth.
constexpr std::size_t kInitialRatio = 4;
constexpr std::size_t kMinimumCapacity = 1024;

}  // namespace

std::string brotli_decode(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::runtime_error("cannot create a Brotli decoder: out of memory");

  // The first guess is four times the input, but at least 1024 bytes: 100 input bytes give 1024,
  // and 1000 give 4000.
  std::string out(std::max(size * kInitialRatio, kMinimumCapacity), '\0');
  std::size_t produced = 0;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  for (;;) {
    // Each round resumes at `produced`; next_in and available_in persist across rounds, so the
    // decoder continues where it stopped.
    std::size_t available_out = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                               &available_out, &next_out, nullptr);
    // Bytes written so far follow from the space the decoder left unused.
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A finished stream followed by extra bytes is refused rather than silently ignored.
        if (available_in != 0) throw std::runtime_error("compressed data has trailing bytes");
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // resize keeps the bytes already written, so 4000 grows to 8000 and decoding continues at
        // offset `produced`.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole input was supplied in one piece, so needing more input means the stream ended
        // early.
        throw std::runtime_error("compressed data is truncated");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        throw std::runtime_error(std::string("compressed data is corrupt (") +
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())) + ")");
    }
  }
}

}  // namespace korvani::assets
