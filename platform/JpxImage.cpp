#include "platform/JpxImage.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace qz::platform {

namespace {

constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<uint8_t, 4> kCodestreamStart = {0xFF, 0x4F, 0xFF, 0x51};
// Halvings a codestream may ask for: 32 resolution levels at most.
constexpr int32_t kMaxReduction = 32;
// Boxes of a JP2 file looked at: real files have a handful.
constexpr int32_t kMaxBoxes = 4096;
// Bytes OpenJPEG reads from the memory at a time.
constexpr size_t kReadChunk = size_t{1} << 20;
// Samples per byte of data that damaged or cut data may decode to. Such
// data is decoded leniently, where every missing code block costs its full
// decoding all the same: a scan cut in transfer keeps far more data than
// this, a hostile 1 KB header claiming a gigapixel does not.
constexpr int64_t kMaxCutSamplesPerByte = 1024;

uint32_t Be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint64_t Be64(const uint8_t* p) { return uint64_t{Be32(p)} << 32 | Be32(p + 4); }

constexpr uint32_t BoxType(const char (&name)[5]) {
    return uint32_t{static_cast<uint8_t>(name[0])} << 24 | uint32_t{static_cast<uint8_t>(name[1])} << 16 |
           uint32_t{static_cast<uint8_t>(name[2])} << 8 | uint32_t{static_cast<uint8_t>(name[3])};
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

[[noreturn]] void Fail(const std::string& why) { throw EImageError("The JPEG 2000 data cannot be read: " + why); }

// What the header says, read before OpenJPEG sees the data.
struct Header {
    bool Jp2 = false;
    int64_t Width = 0, Height = 0;
    int64_t Tiles = 0;
    std::vector<JpxComponent> Components;
    // Columns of a JP2 palette (0: none); each becomes a component.
    int32_t PaletteChannels = 0;
};

// The palette's columns from the boxes of a JP2 header box.
void ReadJp2Header(const uint8_t* data, size_t size, Header& header) {
    size_t at = 0;
    for (int32_t boxes = 0; boxes < kMaxBoxes && size - at >= 8; ++boxes) {
        const uint64_t length = Be32(data + at);
        const uint32_t type = Be32(data + at + 4);
        if (length < 8 || length > size - at) return;
        if (type == BoxType("pclr") && length >= 11) header.PaletteChannels = static_cast<int32_t>(data[at + 10]);
        at += length;
    }
}

// The codestream of a JP2 file (its contiguous codestream box), reading the
// palette on the way; the whole data for a bare codestream.
std::string_view Codestream(std::string_view data, Header& header) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    if (data.size() >= kCodestreamStart.size() && std::equal(kCodestreamStart.begin(), kCodestreamStart.end(), bytes))
        return data;
    header.Jp2 = true;
    size_t at = 0;
    for (int32_t boxes = 0; boxes < kMaxBoxes && data.size() - at >= 8; ++boxes) {
        uint64_t length = Be32(bytes + at);
        const uint32_t type = Be32(bytes + at + 4);
        size_t head = 8;
        if (length == 1) {
            if (data.size() - at < 16) break;
            length = Be64(bytes + at + 8);
            head = 16;
        } else if (length == 0) {
            length = data.size() - at;
        }
        // A codestream box cut short still holds the start of its data.
        if (type == BoxType("jp2c")) return data.substr(at + head);
        if (length < head || length > data.size() - at) break;
        if (type == BoxType("jp2h")) ReadJp2Header(bytes + at + head, length - head, header);
        at += length;
    }
    Fail("the JP2 file holds no codestream");
}

// The image and tile size marker that follows the start of a codestream.
void ReadSize(std::string_view codestream, Header& header) {
    const auto* p = reinterpret_cast<const uint8_t*>(codestream.data());
    if (codestream.size() < 4 + 38 || !std::equal(kCodestreamStart.begin(), kCodestreamStart.end(), p))
        Fail("the codestream has no image size");
    p += 4;
    const uint32_t length = Be16(p);
    const int64_t xsiz = Be32(p + 4), ysiz = Be32(p + 8), xo = Be32(p + 12), yo = Be32(p + 16);
    const int64_t xt = Be32(p + 20), yt = Be32(p + 24), xto = Be32(p + 28), yto = Be32(p + 32);
    const int64_t count = Be16(p + 36);
    if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo || xto + xt <= xo || yto + yt <= yo)
        Fail("the image size is not valid");
    if (count < 1 || count > kMaxJpxComponents) Fail("the data has " + std::to_string(count) + " components");
    if (length != 38 + 3 * count || codestream.size() < 4 + length) Fail("the image size marker is damaged");
    header.Width = xsiz - xo;
    header.Height = ysiz - yo;
    // Each count fits in 32 bits; their product is taken only where it
    // cannot overflow.
    const int64_t across = CeilDiv(xsiz - xto, xt), down = CeilDiv(ysiz - yto, yt);
    header.Tiles = across > kMaxJpxTileCost || down > kMaxJpxTileCost ? kMaxJpxTileCost + 1 : across * down;
    for (int64_t c = 0; c < count; ++c) {
        const uint8_t* s = p + 38 + 3 * c;
        JpxComponent component;
        component.Precision = (s[0] & 0x7F) + 1;
        component.Signed = (s[0] & 0x80) != 0;
        component.XSubsampling = s[1];
        component.YSubsampling = s[2];
        if (component.XSubsampling == 0 || component.YSubsampling == 0) Fail("a component has no samples");
        header.Components.push_back(component);
    }
}

// The data with every tile-part that runs past its end made to end with it
// (a length of 0: to the end of the codestream). Decoding leniently,
// OpenJPEG would allocate the gigabytes such a length may claim. OpenJPEG
// finds tile-parts past damaged marker segments by their marker, so they are
// looked for the same way: the marker and its fixed segment length.
std::string EndCutTileParts(std::string_view data, size_t codestream) {
    std::string out(data);
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    for (size_t at = codestream; out.size() - at >= 12; ++at) {
        if (p[at] == 0xFF && p[at + 1] == 0x90 && p[at + 2] == 0 && p[at + 3] == 10 && Be32(p + at + 6) > out.size() - at)
            std::fill_n(p + at + 6, 4, uint8_t{0});
    }
    return out;
}

// Samples OpenJPEG holds when it decodes at `reduction`, palette included.
int64_t SamplesAt(const Header& header, int32_t reduction) {
    const int64_t scale = int64_t{1} << reduction;
    int64_t total = 0;
    for (const JpxComponent& c : header.Components) {
        total += CeilDiv(CeilDiv(header.Width, c.XSubsampling), scale) *
                 CeilDiv(CeilDiv(header.Height, c.YSubsampling), scale);
    }
    const JpxComponent& first = header.Components.front();
    total += header.PaletteChannels * CeilDiv(CeilDiv(header.Width, first.XSubsampling), scale) *
             CeilDiv(CeilDiv(header.Height, first.YSubsampling), scale);
    return total;
}

// ---- OpenJPEG ----

struct Source {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

extern "C" OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* source = static_cast<Source*>(user);
    if (source->At >= source->Size) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(bytes, source->Size - source->At);
    std::memcpy(buffer, source->Data + source->At, n);
    source->At += n;
    return n;
}

extern "C" OPJ_OFF_T SkipSource(OPJ_OFF_T bytes, void* user) {
    auto* source = static_cast<Source*>(user);
    if (bytes < 0) {
        const auto back = std::min<size_t>(static_cast<size_t>(-bytes), source->At);
        source->At -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    // Skipping past the end lands at the end; OpenJPEG then reads nothing.
    source->At += std::min<size_t>(static_cast<size_t>(bytes), source->Size - source->At);
    return bytes;
}

extern "C" OPJ_BOOL SeekSource(OPJ_OFF_T position, void* user) {
    auto* source = static_cast<Source*>(user);
    if (position < 0 || static_cast<uint64_t>(position) > source->Size) return OPJ_FALSE;
    source->At = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// OpenJPEG's first error, for the message; warnings and notes go nowhere.
extern "C" void KeepError(const char* message, void* user) {
    auto* first = static_cast<std::string*>(user);
    if (!first->empty() || message == nullptr) return;
    *first = message;
    while (!first->empty() && (first->back() == '\n' || first->back() == ' ')) first->pop_back();
}

extern "C" void Ignore(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// One pass of OpenJPEG over the data: the header when made, then the
// samples at a reduction. Strict, damaged or cut data fails; lenient, what
// was decoded stands and the rest is left mid-grey.
class Decoder {
public:
    Decoder(std::string_view data, bool jp2, bool indices, bool strict)
        : FSource{reinterpret_cast<const uint8_t*>(data.data()), data.size()} {
        FCodec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!FCodec) Fail("no decoder");
        opj_set_error_handler(FCodec.get(), KeepError, &FError);
        opj_set_warning_handler(FCodec.get(), Ignore, nullptr);
        opj_set_info_handler(FCodec.get(), Ignore, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        if (indices) parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!opj_setup_decoder(FCodec.get(), &parameters)) Failed("the decoder cannot be set up");
        opj_decoder_set_strict_mode(FCodec.get(), strict ? OPJ_TRUE : OPJ_FALSE);
        // One thread whatever OPJ_NUM_THREADS says: the caller's.
        opj_codec_set_threads(FCodec.get(), 0);
        FStream.reset(opj_stream_create(std::min(kReadChunk, std::max<size_t>(data.size(), 1)), OPJ_TRUE));
        if (!FStream) Fail("no stream");
        opj_stream_set_user_data(FStream.get(), &FSource, nullptr);
        opj_stream_set_user_data_length(FStream.get(), data.size());
        opj_stream_set_read_function(FStream.get(), ReadSource);
        opj_stream_set_skip_function(FStream.get(), SkipSource);
        opj_stream_set_seek_function(FStream.get(), SeekSource);
        opj_image_t* image = nullptr;
        const bool read = opj_read_header(FStream.get(), FCodec.get(), &image);
        FImage.reset(image);
        if (!read || !FImage) Failed("the header is damaged");
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(FCodec.get())) {
            FResolutions = kMaxReduction + 1;
            const opj_tile_info_v2_t& tile = info->m_default_tile_info;
            for (OPJ_UINT32 c = 0; tile.tccp_info != nullptr && c < info->nbcomps; ++c)
                FResolutions = std::min<int32_t>(FResolutions, static_cast<int32_t>(tile.tccp_info[c].numresolutions));
            opj_destroy_cstr_info(&info);
        }
    }

    // The fewest resolution levels of a component (1: no lower one).
    int32_t Resolutions() const { return std::max(FResolutions, 1); }

    ImagePtr Decode(int32_t reduction) {
        if (reduction > 0 && !opj_set_decoded_resolution_factor(FCodec.get(), static_cast<OPJ_UINT32>(reduction)))
            Failed("the resolution cannot be reduced");
        if (!opj_decode(FCodec.get(), FStream.get(), FImage.get())) Failed("the samples are damaged");
        // The end of the codestream may be missing; what was decoded stands.
        opj_end_decompress(FCodec.get(), FStream.get());
        return std::move(FImage);
    }

private:
    [[noreturn]] void Failed(const std::string& why) const { Fail(FError.empty() ? why : FError); }

    Source FSource;
    std::string FError;
    std::unique_ptr<opj_codec_t, CodecDeleter> FCodec;
    std::unique_ptr<opj_stream_t, StreamDeleter> FStream;
    ImagePtr FImage;
    int32_t FResolutions = 1;
};

// ---- samples ----

JpxColourSpace DeclaredSpace(const opj_image_t& image) {
    switch (image.color_space) {
        case OPJ_CLRSPC_SRGB: return JpxColourSpace::SRGB;
        case OPJ_CLRSPC_GRAY: return JpxColourSpace::Grey;
        case OPJ_CLRSPC_SYCC: return JpxColourSpace::SYCC;
        case OPJ_CLRSPC_CMYK: return JpxColourSpace::CMYK;
        default: break;
    }
    if (image.icc_profile_buf != nullptr && image.icc_profile_len > 0) return JpxColourSpace::ICC;
    // Chroma coarser than luminance: what a codestream of YCbCr holds.
    if (image.numcomps == 3 && image.comps[0].dx == 1 && image.comps[0].dy == 1 &&
        (image.comps[1].dx > 1 || image.comps[1].dy > 1))
        return JpxColourSpace::SYCC;
    return JpxColourSpace::Unknown;
}

JpxChannel ChannelOf(const opj_image_comp_t& component) {
    switch (component.alpha) {
        case 1: return JpxChannel::Opacity;
        case 2: return JpxChannel::PremultipliedOpacity;
        default: return JpxChannel::Colour;
    }
}

// Stored sample values to bytes: a table up to 16 bits, arithmetic beyond.
class SampleScale {
public:
    SampleScale(int32_t precision, bool isSigned, bool indices)
        : FShift(isSigned ? int64_t{1} << (precision - 1) : 0),
          FMax((int64_t{1} << precision) - 1),
          FIndices(indices) {
        if (precision <= 16) {
            FTable.resize(static_cast<size_t>(FMax) + 1);
            for (int64_t v = 0; v <= FMax; ++v) FTable[static_cast<size_t>(v)] = Scale(v);
        }
    }

    uint8_t operator()(int32_t stored) const {
        const int64_t v = std::clamp<int64_t>(int64_t{stored} + FShift, 0, FMax);
        return FTable.empty() ? Scale(v) : FTable[static_cast<size_t>(v)];
    }

private:
    uint8_t Scale(int64_t v) const {
        if (FIndices) return static_cast<uint8_t>(std::min<int64_t>(v, 255));
        return static_cast<uint8_t>((v * 255 + FMax / 2) / FMax);
    }

    int64_t FShift, FMax;
    bool FIndices;
    std::vector<uint8_t> FTable;
};

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// sYCC to sRGB over the first three components of each pixel, in place.
void YccToRgb(JpxImage& out) {
    const size_t step = out.Components.size();
    for (size_t at = 0; at + 2 < out.Samples.size(); at += step) {
        uint8_t* p = out.Samples.data() + at;
        const int32_t y = p[0], cb = p[1] - 128, cr = p[2] - 128;
        // 16-bit fixed point of 1.402, 0.344136, 0.714136 and 1.772.
        p[0] = Clamp255(y + ((91881 * cr + 32768) >> 16));
        p[1] = Clamp255(y - ((22554 * cb + 46802 * cr + 32768) >> 16));
        p[2] = Clamp255(y + ((116130 * cb + 32768) >> 16));
    }
}

JpxImage Samples(const opj_image_t& image, const Header& header, int32_t reduction, bool indices) {
    JpxImage out;
    out.FullWidth = static_cast<int32_t>(header.Width);
    out.FullHeight = static_cast<int32_t>(header.Height);
    out.Reduction = reduction;
    if (image.numcomps < 1 || image.numcomps > static_cast<OPJ_UINT32>(kMaxJpxComponents) || image.comps == nullptr)
        Fail("the data has no usable components");
    // The picture takes the size of its finest component.
    int64_t width = 0, height = 0;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        if (component.data == nullptr || component.w == 0 || component.h == 0 || component.prec < 1 ||
            component.prec > 31)
            Fail("a component was not decoded");
        width = std::max<int64_t>(width, component.w);
        height = std::max<int64_t>(height, component.h);
        out.Components.push_back({static_cast<int32_t>(component.prec), component.sgnd != 0,
                                  static_cast<int32_t>(component.dx), static_cast<int32_t>(component.dy),
                                  ChannelOf(component)});
    }
    const auto comps = static_cast<int64_t>(image.numcomps);
    if (width * height > kMaxBitmapPixels || width * height * comps > 2 * kMaxJpxSamples)
        Fail("the decoded picture is too large");
    out.Width = static_cast<int32_t>(width);
    out.Height = static_cast<int32_t>(height);
    out.ColourSpace = DeclaredSpace(image);
    out.Samples.resize(static_cast<size_t>(width * height * comps));
    for (int64_t c = 0; c < comps; ++c) {
        const opj_image_comp_t& component = image.comps[c];
        const SampleScale scale(static_cast<int32_t>(component.prec), component.sgnd != 0, indices);
        const int64_t cw = component.w, ch = component.h;
        // A coarser component's sample covers several pixels.
        std::vector<int64_t> columns(static_cast<size_t>(width));
        for (int64_t x = 0; x < width; ++x) columns[static_cast<size_t>(x)] = x * cw / width;
        uint8_t* to = out.Samples.data() + c;
        for (int64_t y = 0; y < height; ++y) {
            const OPJ_INT32* row = component.data + y * ch / height * cw;
            for (int64_t x = 0; x < width; ++x, to += comps) *to = scale(row[columns[static_cast<size_t>(x)]]);
        }
    }
    if (out.ColourSpace == JpxColourSpace::SYCC && comps >= 3 && !indices) YccToRgb(out);
    return out;
}

}  // namespace

bool IsJpxData(std::string_view data) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const auto starts = [&](const auto& signature) {
        return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes);
    };
    return starts(kJp2Signature) || starts(kCodestreamStart);
}

JpxImage DecodeJpx(std::string_view data, const JpxOptions& options) {
    if (!IsJpxData(data)) throw EImageError("The data is not JPEG 2000 data");
    Header header;
    const std::string_view codestream = Codestream(data, header);
    ReadSize(codestream, header);
    // Palette indices, applied or not, are never decoded at a lower
    // resolution than the limits need: its samples are means of indices,
    // which name unrelated colours.
    const bool palette = options.Indices || header.PaletteChannels > 0;
    if (options.Indices) header.PaletteChannels = 0;
    if (header.Width > kMaxJpxFullPixels || header.Height > kMaxJpxFullPixels ||
        header.Width * header.Height > kMaxJpxFullPixels)
        Fail("the picture is too large");
    if (header.Tiles * (static_cast<int64_t>(header.Components.size()) + 4) > kMaxJpxTileCost)
        Fail("the picture has too many tiles");
    if (static_cast<int64_t>(header.Components.size()) + header.PaletteChannels > kMaxJpxComponents)
        Fail("the palette has too many columns");

    Decoder decoder(data, header.Jp2, options.Indices, true);
    const int32_t lowest = std::min(decoder.Resolutions() - 1, kMaxReduction);
    // The fewest halvings that fit the samples within the limit.
    int32_t needed = 0;
    while (needed <= lowest && SamplesAt(header, needed) > options.MaxSamples) ++needed;
    if (needed > lowest) Fail("the picture is too large");
    if (palette && needed > 0) Fail("the picture of palette indices is too large to decode at its own resolution");
    // The most that keep it at least the size asked for.
    int32_t reduction = needed;
    const auto largeEnough = [&](int32_t r) {
        const int64_t scale = int64_t{1} << r;
        return CeilDiv(header.Width, scale) >= std::max(options.Width, 1) &&
               CeilDiv(header.Height, scale) >= std::max(options.Height, 1);
    };
    if (!palette && (options.Width > 0 || options.Height > 0))
        while (reduction < lowest && largeEnough(reduction + 1)) ++reduction;

    std::string firstError;
    const auto attempt = [&](Decoder& d, int32_t r) -> ImagePtr {
        try {
            return d.Decode(r);
        } catch (const EImageError& e) {
            if (firstError.empty()) firstError = e.what();
            return nullptr;
        }
    };
    ImagePtr image = attempt(decoder, reduction);
    // A tile with fewer resolutions than the main header's fails only a
    // reduction the limits did not ask for.
    if (!image && reduction > needed) {
        reduction = needed;
        Decoder again(data, header.Jp2, options.Indices, true);
        image = attempt(again, reduction);
    }
    // Data cut short (a file truncated in transfer, a missing end marker) or
    // damaged shows what it holds, where that cannot cost much more than
    // its size.
    if (!image && SamplesAt(header, reduction) <= static_cast<int64_t>(data.size()) * kMaxCutSamplesPerByte) {
        const std::string mended = EndCutTileParts(data, static_cast<size_t>(codestream.data() - data.data()));
        Decoder lenient(mended, header.Jp2, options.Indices, false);
        image = attempt(lenient, reduction);
    }
    if (!image) throw EImageError(firstError);
    return Samples(*image, header, reduction, options.Indices);
}

}  // namespace qz::platform
