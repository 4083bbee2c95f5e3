#pragma once
// CCITT fax coding of black-and-white pictures for images written onto
// pages: one-dimensional Modified Huffman rows (/K 0) or two-dimensional
// rows (/K -1), with no end-of-line codes and no byte alignment of rows;
// the two-dimensional data ends with the end-of-facsimile-block code. Bits
// are packed most significant first, the last byte filled with zeros.
#include <cstdint>
#include <string>

namespace qz::content {

// `height` rows of `width` bytes each, `stride` bytes apart, from the top;
// a byte 0 is black, any other white. A picture with no rows gives nothing
// (one-dimensional) or only the end-of-block code (two-dimensional).
std::string EncodeCCITTFax(const uint8_t* pixels, int64_t stride, int32_t width, int32_t height,
                           bool twoDimensional);

}  // namespace qz::content
