/*
 * Constructors for the codec streams. Each one hands its inner stream to the base, then calls
 * Install to create its decoder. Install gives the decoder to the filter stream and records it, so
 * SetOutputLimit can reach it later. The encoder is then built over the same stream. Flate and DCT
 * also keep the typed pointer that Install returns. JPX gets no encoder, while CCITT and DCT get
 * only the base core::TqzEncode.
 */
#include "filters/CodecStreams.h"

#include "filters/ASCII85Codec.h"
#include "filters/ASCIIHexCodec.h"
#include "filters/CCITTDecode.h"
#include "filters/DCTDecode.h"
#include "filters/FlateEncode.h"
#include "filters/JPXDecode.h"
#include "filters/LZWCodec.h"
#include "filters/RunLengthCodec.h"

namespace qz::filters {

TqzFlateStream::TqzFlateStream(core::TqzStreamPtr inner, int32_t predictor, int32_t columns,
                               int32_t colors, int32_t bitsPerComponent)
    : TqzCodecStream(std::move(inner)) {
    // `inner` was moved into the base, so the decoder must borrow FStream instead. FFlate lets
    // LookChar, GetChar and HasPredictor call the inflate directly.
    FFlate = Install(std::make_unique<TqzFlateDecode>(FStream.get(), predictor, columns, colors,
                                                      bitsPerComponent));
    FEncoder = std::make_unique<TqzFlateEncode>(FStream.get());
}

TqzLZWStream::TqzLZWStream(core::TqzStreamPtr inner, int32_t predictor, int32_t columns,
                           int32_t colors, int32_t bitsPerComponent, int32_t earlyChange)
    : TqzCodecStream(std::move(inner)) {
    Install(std::make_unique<TqzLZWDecode>(FStream.get(), predictor, columns, colors,
                                           bitsPerComponent, earlyChange));
    FEncoder = std::make_unique<TqzLZWEncode>(FStream.get());
}

TqzASCII85Stream::TqzASCII85Stream(core::TqzStreamPtr inner) : TqzCodecStream(std::move(inner)) {
    Install(std::make_unique<TqzASCII85Decode>(FStream.get()));
    FEncoder = std::make_unique<TqzASCII85Encode>(FStream.get());
}

TqzASCIIHexStream::TqzASCIIHexStream(core::TqzStreamPtr inner) : TqzCodecStream(std::move(inner)) {
    Install(std::make_unique<TqzASCIIHexDecode>(FStream.get()));
    FEncoder = std::make_unique<TqzASCIIHexEncode>(FStream.get());
}

TqzRunLengthStream::TqzRunLengthStream(core::TqzStreamPtr inner)
    : TqzCodecStream(std::move(inner)) {
    Install(std::make_unique<TqzRunLengthDecode>(FStream.get()));
    FEncoder = std::make_unique<TqzRunLengthEncode>(FStream.get());
}

TqzJPXStream::TqzJPXStream(core::TqzStreamPtr inner) : TqzCodecStream(std::move(inner)) {
    Install(std::make_unique<TqzJPXDecode>(FStream.get()));
}

// The fax parameters are copied into fields so the getters can report them after the decoder has
// taken its own copies.
TqzCCITTStream::TqzCCITTStream(core::TqzStreamPtr inner, int32_t k, bool endOfLine,
                               bool encodedByteAlign, int32_t columns, int32_t rows,
                               bool endOfBlock, bool blackIs1)
    : TqzCodecStream(std::move(inner)),
      FK(k),
      FEndOfLine(endOfLine),
      FEncodedByteAlign(encodedByteAlign),
      FColumns(columns),
      FRows(rows),
      FEndOfBlock(endOfBlock),
      FBlackIs1(blackIs1) {
    Install(std::make_unique<TqzCCITTDecode>(FStream.get(), k, endOfLine, encodedByteAlign, columns,
                                             rows, endOfBlock, blackIs1));
    // There is no fax encoder, because the writer copies these bytes as stored.
    FEncoder = std::make_unique<core::TqzEncode>();
}

TqzDCTStream::TqzDCTStream(core::TqzStreamPtr inner, int32_t colorTransform)
    : TqzCodecStream(std::move(inner)), FColorTransform(colorTransform) {
    // FDCT backs Decoder(), which callers use to set the scale before the first Reset and to read
    // the sizes it reports.
    FDCT = Install(std::make_unique<TqzDCTDecode>(FStream.get(), colorTransform));
    FEncoder = std::make_unique<core::TqzEncode>();
}

}  // namespace qz::filters
