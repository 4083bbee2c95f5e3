/*
 * Encodes planes of integer samples as JPEG 2000 with OpenJPEG, as a raw codestream or a JP2 file,
 * into an in-memory string. EncodeJpx checks each plane's sample count against its subsampled size
 * and copies the samples into an OpenJPEG image. It then sets single-layer encoder parameters and
 * writes through a stream whose callbacks grow a Sink buffer. After that it may overwrite the
 * enumerated colour space in the file's colour box. SampledPlane, JpxOf and JpxFromPixels build
 * the JpxEncoding input; JpxFromPixels splits interleaved pixels into one plane per channel.
 */
#include "testing/JpxEncoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qz::testing {

namespace {

// The buffer the stream writes into. At is the write position, and every callback grows Bytes so
// that At never points past its end.
struct Sink {
    std::string Bytes;
    size_t At = 0;
};

// Writes at At, overwriting bytes after a seek back and extending the string otherwise. It always
// reports every byte as written.
extern "C" OPJ_SIZE_T WriteSink(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->Bytes.size() < sink->At + bytes) sink->Bytes.resize(sink->At + bytes);
    std::memcpy(sink->Bytes.data() + sink->At, buffer, bytes);
    sink->At += bytes;
    return bytes;
}

// A skip past the end pads with zero bytes through resize, so a later write there has room. The
// requested count is always reported as skipped.
extern "C" OPJ_OFF_T SkipSink(OPJ_OFF_T bytes, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->At = static_cast<size_t>(static_cast<OPJ_OFF_T>(sink->At) + bytes);
    if (sink->Bytes.size() < sink->At) sink->Bytes.resize(sink->At);
    return bytes;
}

// Seeking beyond the end pads with zero bytes in the same way; the seek never fails.
extern "C" OPJ_BOOL SeekSink(OPJ_OFF_T position, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->At = static_cast<size_t>(position);
    if (sink->Bytes.size() < sink->At) sink->Bytes.resize(sink->At);
    return OPJ_TRUE;
}

// Discards OpenJPEG's messages; failures surface only as the exceptions thrown below.
extern "C" void Quiet(const char*, void*) {}

// Writes `code` as the enumerated colour space of the file's colour box.
void PatchColourBox(std::string& file, uint32_t code) {
    // Takes the first "colr" bytes anywhere in the file. After the box type come the method byte
    // (1: enumerated), precedence and approximation, then the four-byte space at at + 7, which
    // needs at + 11 bytes. The code is written big-endian, so code 16 gives 00 00 00 10.
    const size_t at = file.find("colr");
    if (at == std::string::npos || file.size() < at + 11 || file[at + 4] != 1)
        throw std::runtime_error("the JP2 file has no enumerated colour box");
    for (size_t i = 0; i < 4; ++i) file[at + 7 + i] = static_cast<char>(code >> (24 - 8 * i));
}

}  // namespace

std::string EncodeJpx(const JpxEncoding& e) {
    if (e.Planes.empty() || e.Width < 1 || e.Height < 1) throw std::runtime_error("nothing to encode");
    std::vector<opj_image_cmptparm_t> parameters(e.Planes.size());
    for (size_t i = 0; i < e.Planes.size(); ++i) {
        const JpxPlane& plane = e.Planes[i];
        opj_image_cmptparm_t& p = parameters[i];
        std::memset(&p, 0, sizeof p);
        p.dx = static_cast<OPJ_UINT32>(plane.XSubsampling);
        p.dy = static_cast<OPJ_UINT32>(plane.YSubsampling);
        // Ceiling division: a width of 5 with XSubsampling 2 gives 3 samples per row.
        p.w = static_cast<OPJ_UINT32>((e.Width + plane.XSubsampling - 1) / plane.XSubsampling);
        p.h = static_cast<OPJ_UINT32>((e.Height + plane.YSubsampling - 1) / plane.YSubsampling);
        p.prec = static_cast<OPJ_UINT32>(plane.Precision);
        p.sgnd = plane.Signed ? 1 : 0;
        if (plane.Samples.size() != static_cast<size_t>(p.w) * p.h)
            throw std::runtime_error("a plane has the wrong number of samples");
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
        opj_image_create(static_cast<OPJ_UINT32>(parameters.size()), parameters.data(),
                         static_cast<OPJ_COLOR_SPACE>(e.ColourSpace)),
        opj_image_destroy);
    if (!image) throw std::runtime_error("OpenJPEG cannot make the image");
    // The image area covers the full width and height from the origin, whatever the component
    // sizes.
    image->x0 = 0;
    image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(e.Width);
    image->y1 = static_cast<OPJ_UINT32>(e.Height);
    for (size_t i = 0; i < e.Planes.size(); ++i) {
        std::copy(e.Planes[i].Samples.begin(), e.Planes[i].Samples.end(), image->comps[i].data);
        image->comps[i].alpha = e.Planes[i].Opacity ? 1 : 0;
    }

    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    // One quality layer whose rate is Ratio. A positive ratio selects the irreversible transform,
    // while 0 keeps the reversible, lossless one.
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = e.Ratio;
    settings.cp_disto_alloc = 1;
    settings.irreversible = e.Ratio > 0 ? 1 : 0;
    settings.numresolution = e.Resolutions;
    settings.tcp_mct = e.ColourTransform ? 1 : 0;
    if (e.TileWidth > 0 && e.TileHeight > 0) {
        settings.tile_size_on = OPJ_TRUE;
        settings.cp_tdx = e.TileWidth;
        settings.cp_tdy = e.TileHeight;
    }
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(
        opj_create_compress(e.Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), opj_destroy_codec);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    if (!opj_setup_encoder(codec.get(), &settings, image.get())) throw std::runtime_error("OpenJPEG refuses the settings");
    Sink sink;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj_stream_create(1 << 16, OPJ_FALSE),
                                                                   opj_stream_destroy);
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), WriteSink);
    opj_stream_set_skip_function(stream.get(), SkipSink);
    opj_stream_set_seek_function(stream.get(), SeekSink);
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
        !opj_end_compress(codec.get(), stream.get()))
        throw std::runtime_error("OpenJPEG cannot encode the image");
    stream.reset();
    // EnumeratedSpace 0 keeps what OpenJPEG wrote. Any other value needs a JP2 file with an
    // enumerated colour box, or PatchColourBox throws.
    if (e.EnumeratedSpace != 0) PatchColourBox(sink.Bytes, e.EnumeratedSpace);
    return sink.Bytes;
}

// Samples are stored row by row with x varying fastest. Subsampling keeps the plane's defaults.
JpxPlane SampledPlane(int32_t width, int32_t height, const std::function<int32_t(int32_t, int32_t)>& sample,
                      int32_t precision, bool isSigned) {
    JpxPlane plane;
    plane.Precision = precision;
    plane.Signed = isSigned;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) plane.Samples.push_back(sample(x, y));
    return plane;
}

JpxEncoding JpxOf(int32_t width, int32_t height, std::vector<JpxPlane> planes, bool jp2, int32_t colourSpace) {
    JpxEncoding e;
    e.Width = width;
    e.Height = height;
    e.Planes = std::move(planes);
    e.Jp2 = jp2;
    e.ColourSpace = colourSpace;
    return e;
}

// Pixels are interleaved: channel c of pixel i sits at i * channels + c. With 3 channels, pixel
// 2's second channel is at index 7. Precision and other settings keep their defaults.
JpxEncoding JpxFromPixels(int32_t width, int32_t height, int32_t channels, const std::vector<uint8_t>& pixels) {
    JpxEncoding e;
    e.Width = width;
    e.Height = height;
    const auto count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixels.size() != count * static_cast<size_t>(channels)) throw std::runtime_error("wrong number of pixels");
    for (int32_t c = 0; c < channels; ++c) {
        JpxPlane plane;
        plane.Samples.resize(count);
        for (size_t i = 0; i < count; ++i) plane.Samples[i] = pixels[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
        e.Planes.push_back(std::move(plane));
    }
    return e;
}

}  // namespace qz::testing
