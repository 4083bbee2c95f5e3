// The page-content writer's images: a picture read from a stream becomes an
// image XObject (stored once per document and named in each page's
// resources) or an inline image, placed, scaled and turned by the operators
// in front of it.
#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "content/ContentDocState.h"
#include "content/device/PDContentStream.h"
#include "content/writer/CCITTEncoder.h"
#include "content/writer/PageFrame.h"
#include "content/writer/WrittenImage.h"
#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDIndirectRef.h"
#include "core/PDInteger.h"
#include "core/PDName.h"
#include "core/PDStream.h"
#include "document/PDBaseDoc.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "document/PDResource.h"
#include "filters/MD5.h"

namespace qz::content {

namespace {

// What is stored for one picture: its data, how it is coded, and the values
// the image dictionary states.
struct ImageSamples {
    std::string Data;
    int32_t Width = 0;
    int32_t Height = 0;
    // "DeviceRGB", "DeviceGray" or "DeviceCMYK".
    std::string ColorSpace;
    int32_t BitsPerComponent = 8;
    // "", "CCITTFaxDecode" or "DCTDecode".
    std::string Filter;
    int32_t K = 0;
    bool InvertedCMYK = false;

    // Everything the dictionary says, for telling stored images apart.
    std::string Describe() const {
        return ColorSpace + " " + std::to_string(Width) + "x" + std::to_string(Height) + " " +
               std::to_string(BitsPerComponent) + " " + Filter + " " + std::to_string(K) +
               (InvertedCMYK ? " inverted" : "");
    }
};

std::string F3(double value) {
    // A cosine of 90 degrees is 6e-17, not 0: no "-0.000".
    if (std::fabs(value) < 0.0005) value = 0;
    return core::FloatToStrFLocale(value, core::TqzFloatFormat::ffFixed, 10, 3);
}

std::string F4(double value) {
    if (std::fabs(value) < 0.00005) value = 0;
    return core::FloatToStringF(value);
}

// Reads the picture from the stream's position: JPEG data (said to be or
// found to be) into `jpeg`, anything else into `bitmap`; true for JPEG.
bool LoadPicture(platform::Stream& stream, TqzOutFormat format, platform::JpegImage& jpeg,
                 platform::Bitmap& bitmap) {
    const int64_t start = stream.Position();
    char magic[2] = {0, 0};
    const int64_t got = stream.Read(magic, 2);
    stream.SetPosition(start);
    const bool isJpeg = format == TqzOutFormat::ofJPEG || (got == 2 && magic[0] == '\xFF' && magic[1] == '\xD8');
    try {
        if (isJpeg)
            jpeg.LoadFromStream(stream);
        else
            bitmap.LoadFromStream(stream);
    } catch (const platform::EImageError& e) {
        throw ExInvalidDrawing(std::string("The image cannot be read: ") + e.what());
    } catch (const platform::EStreamError& e) {
        throw ExInvalidDrawing(std::string("The image cannot be read: ") + e.what());
    }
    return isJpeg;
}

ImageSamples ReadPicture(platform::Stream& stream, TqzOutFormat format, TqzImageOutFormat outFormat) {
    platform::JpegImage jpeg;
    platform::Bitmap bitmap;
    ImageSamples samples;
    if (LoadPicture(stream, format, jpeg, bitmap)) {
        // JPEG data is stored as it is: decoding and coding it again would
        // only lose quality.
        samples.Data = jpeg.GetData();
        samples.Width = jpeg.GetWidth();
        samples.Height = jpeg.GetHeight();
        samples.ColorSpace = jpeg.GetComponents() == 1   ? "DeviceGray"
                             : jpeg.GetComponents() == 4 ? "DeviceCMYK"
                                                         : "DeviceRGB";
        samples.Filter = "DCTDecode";
        samples.InvertedCMYK = jpeg.GetAdobeInverted();
        return samples;
    }
    samples.Width = bitmap.GetWidth();
    samples.Height = bitmap.GetHeight();
    if (outFormat == TqzImageOutFormat::iofBMP) {
        samples.Data = std::move(TqzPDContentStream::GetPDFBitmapStream(bitmap)->Bytes());
        samples.ColorSpace = "DeviceRGB";
    } else {
        samples.Data = std::move(TqzPDContentStream::GetBitmapAsCCITTStream(bitmap, outFormat)->Bytes());
        samples.ColorSpace = "DeviceGray";
        samples.BitsPerComponent = 1;
        samples.Filter = "CCITTFaxDecode";
        samples.K = outFormat == TqzImageOutFormat::iofCCITT3 ? 0 : -1;
    }
    return samples;
}

std::unique_ptr<core::TqzPDDictionary> ImageDictionary(const ImageSamples& samples, const std::string& name,
                                                       core::TqzParentDocument* parent) {
    auto dict = std::make_unique<core::TqzPDDictionary>(parent);
    dict->Add("Type", std::make_unique<core::TqzPDName>("XObject"));
    dict->Add("Subtype", std::make_unique<core::TqzPDName>("Image"));
    dict->Add("Name", std::make_unique<core::TqzPDName>(name));
    dict->Add("Width", std::make_unique<core::TqzPDInteger>(samples.Width));
    dict->Add("Height", std::make_unique<core::TqzPDInteger>(samples.Height));
    dict->Add("ColorSpace", std::make_unique<core::TqzPDName>(samples.ColorSpace));
    // At most the largest picture file, which fits.
    dict->Add("Length", std::make_unique<core::TqzPDInteger>(static_cast<int32_t>(samples.Data.size())));
    dict->Add("BitsPerComponent", std::make_unique<core::TqzPDInteger>(samples.BitsPerComponent));
    if (!samples.Filter.empty()) dict->Add("Filter", std::make_unique<core::TqzPDName>(samples.Filter));
    if (samples.Filter == "CCITTFaxDecode") {
        auto parms = std::make_unique<core::TqzPDDictionary>(parent);
        parms->Add("K", std::make_unique<core::TqzPDInteger>(samples.K));
        parms->Add("Columns", std::make_unique<core::TqzPDInteger>(samples.Width));
        parms->Add("Rows", std::make_unique<core::TqzPDInteger>(samples.Height));
        dict->Add("DecodeParms", std::move(parms));
    }
    if (samples.InvertedCMYK) {
        auto decode = std::make_unique<core::TqzPDArray>(parent);
        for (int32_t i = 0; i < 4; ++i) {
            decode->Add(std::make_unique<core::TqzPDInteger>(1));
            decode->Add(std::make_unique<core::TqzPDInteger>(0));
        }
        dict->Add("Decode", std::move(decode));
    }
    return dict;
}

std::string InlineDictionary(const ImageSamples& samples) {
    std::string text = "BI\r\n/W " + std::to_string(samples.Width) + "\r\n/H " + std::to_string(samples.Height) +
                       "\r\n/CS /" +
                       (samples.ColorSpace == "DeviceGray"   ? "G"
                        : samples.ColorSpace == "DeviceCMYK" ? "CMYK"
                                                             : "RGB") +
                       "\r\n/BPC " + std::to_string(samples.BitsPerComponent) + "\r\n";
    if (samples.Filter == "CCITTFaxDecode")
        text += "/F /CCF\r\n/DP <</K " + std::to_string(samples.K) + " /Columns " + std::to_string(samples.Width) +
                " /Rows " + std::to_string(samples.Height) + ">>\r\n";
    else if (samples.Filter == "DCTDecode")
        text += "/F /DCT\r\n";
    if (samples.InvertedCMYK) text += "/D [1 0 1 0 1 0 1 0]\r\n";
    // Exactly one blank between ID and the data: a reader takes the byte
    // after that blank as the first byte of data.
    return text + "ID ";
}

std::string Fingerprint(const ImageSamples& samples) {
    filters::TqzMD5Context context;
    filters::MD5Init(context);
    filters::MD5Update(context, samples.Data.data(), samples.Data.size());
    uint8_t digest[16];
    filters::MD5Final(context, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key = samples.Describe() + " " + std::to_string(samples.Data.size()) + " ";
    for (const uint8_t b : digest) {
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

// The image stream stored earlier under `number`, when it is still in the
// document, still an image, and holds exactly these bytes (the key's digest
// alone could be matched by a crafted picture).
core::TqzPDStream* StoredImage(document::TqzPDBaseDoc& baseDoc, uint32_t number, const std::string& data) {
    core::TqzPDBaseObject* object = baseDoc.GetObject(number);
    if (object == nullptr || !object->IsStream()) return nullptr;
    auto* stream = static_cast<core::TqzPDStream*>(object);
    core::TqzPDDictionary* dict = stream->GetDict();
    core::TqzPDBaseObject* subtype = dict != nullptr ? dict->LookUp("Subtype") : nullptr;
    if (subtype == nullptr || !subtype->IsName() || static_cast<core::TqzPDName*>(subtype)->GetValue() != "Image")
        return nullptr;
    auto* memory = dynamic_cast<core::TqzMemoryStream*>(stream->GetStream());
    auto* bytes = memory != nullptr ? dynamic_cast<platform::MemoryStream*>(memory->GetTStream()) : nullptr;
    if (bytes == nullptr || bytes->Bytes() != data) return nullptr;
    return stream;
}

// The name under which the page's own XObject resources already refer to
// object `number`; empty when they do not.
std::string ExistingName(document::TqzPDPage& page, uint32_t number) {
    document::TqzPDResource* resource = page.GetResource();
    core::TqzPDDictionary* resources = resource != nullptr ? resource->GetDict() : nullptr;
    core::TqzPDBaseObject* category = resources != nullptr ? resources->LookUp("XObject") : nullptr;
    if (category == nullptr || !category->IsDict()) return {};
    auto* xobjects = static_cast<core::TqzPDDictionary*>(category);
    for (int32_t i = 0; i < xobjects->GetLength(); ++i) {
        core::TqzPDBaseObject* value = xobjects->GetValueRefObj(i);
        if (value != nullptr && value->IsIndirectRef() && value->GetObjNumber() == number) return xobjects->GetKey(i);
    }
    return {};
}

}  // namespace

void CheckImageData(platform::Stream& stream, TqzOutFormat format) {
    const int64_t start = stream.Position();
    platform::JpegImage jpeg;
    platform::Bitmap bitmap;
    LoadPicture(stream, format, jpeg, bitmap);
    stream.SetPosition(start);
}

std::unique_ptr<platform::MemoryStream> TqzPDContentStream::GetPDFBitmapStream(const platform::Bitmap& ABitmap) {
    const platform::Bitmap rgb = ABitmap.Converted(platform::TPixelFormat::pf24bit);
    auto out = std::make_unique<platform::MemoryStream>();
    // Rows are stored from the top without padding, as the samples go.
    const size_t bytes = static_cast<size_t>(rgb.GetRowBytes() * rgb.GetHeight());
    out->Bytes().assign(reinterpret_cast<const char*>(rgb.ScanLine(0)), bytes);
    return out;
}

void TqzPDContentStream::InsertImage(double AX, double AY, platform::Stream& AStream, TqzOutFormat AImageFormat,
                                     bool AInLine, double AWidth, double AHeight, int32_t AAngle,
                                     TqzImageOutFormat OutFormat) {
    for (const double value : {AX, AY, AWidth, AHeight}) CheckDrawingNumber(value);
    document::TqzPDPage& page = WriterPage();
    const ImageSamples samples = ReadPicture(AStream, AImageFormat, OutFormat);
    if (AInLine && static_cast<int64_t>(samples.Data.size()) > kMaxInlineImageBytes)
        throw ExInvalidDrawing("The image is too large to be written inline");

    const double w = std::fabs(AWidth), h = std::fabs(AHeight);
    const TqzPageFrame frame = PageFrameOf(page);
    double x = AX, y = AY;
    std::string text;
    if (frame.Rotate != 0) {
        // The image's lower-left corner, turned with the page like every
        // drawn point; the image is then drawn from the new origin.
        const auto [tx, ty] = MapPoint(frame, x, y - h);
        const double c = frame.Rotate == 180 ? -1 : 0, s = frame.Rotate == 90 ? 1 : frame.Rotate == 270 ? -1 : 0;
        text += "q\r\n1 0 0 1 " + F4(tx) + " " + F4(ty) + " cm\r\n" + F3(c) + " " + F3(s) + " " + F3(-s) + " " +
                F3(c) + " 0 0 cm\r\n";
        // The top-left corner, from which a turned image turns, relative to
        // the new origin.
        x = 0;
        y = h;
    } else {
        std::tie(x, y) = MapPoint(frame, x, y);
    }
    text += "q\r\n0 g 0 G\r\n";
    if (AAngle == 0 || AAngle == 360) {
        text += F3(w) + " 0.000 0.000 " + F3(h) + " " + F3(x) + " " + F3(y - h) + " cm\r\n";
    } else {
        const double a = AAngle * std::numbers::pi / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        text += "1 0 0 1 " + F3(x + h * s) + " " + F3(y - h * c) + " cm\r\n" + F3(c) + " " + F3(s) + " " + F3(-s) +
                " " + F3(c) + " 0 0 cm\r\n" + F3(w) + " 0.000 0.000 " + F3(h) + " 0 0 cm\r\n";
    }
    const std::string close = frame.Rotate != 0 ? "Q\r\nQ\r\n" : "Q\r\n";

    if (AInLine) {
        AppendText(text + InlineDictionary(samples) + samples.Data + "\r\nEI\r\n" + close);
        return;
    }

    document::TqzPDDocument* document = page.GetDocument();
    document::TqzPDBaseDoc* baseDoc = document != nullptr ? document->GetBaseDoc() : nullptr;
    if (baseDoc == nullptr) throw ExInvalidDrawing("The page belongs to no loaded document");
    TqzContentDocState* state = ContentDocState(*document);
    const std::string key = Fingerprint(samples);
    core::TqzPDStream* stored = nullptr;
    if (auto found = state->WrittenImages.find(key); found != state->WrittenImages.end())
        stored = StoredImage(*baseDoc, found->second, samples.Data);
    std::string name = stored != nullptr ? ExistingName(page, stored->GetObjNumber()) : std::string();
    if (name.empty()) {
        document::TqzPDResource* resource = page.GetResource();
        name = resource != nullptr ? resource->GetResourceName(document::TqzPDResourceType::resXObject)
                                   : std::string(document::ResourceNamePrefix(document::TqzPDResourceType::resXObject)) +
                                         "0";
        if (stored == nullptr) {
            auto data = std::make_shared<core::TqzMemoryStream>(samples.Data);
            core::TqzPDBaseObject* entered = baseDoc->AddNewObject(
                std::make_unique<core::TqzPDStream>(std::move(data), ImageDictionary(samples, name, baseDoc)));
            entered->SetIsChanged(true);
            stored = static_cast<core::TqzPDStream*>(entered);
            state->WrittenImages[key] = stored->GetObjNumber();
        }
        page.AddResource(document::TqzPDResourceType::resXObject, name, stored);
    }
    AppendText(text + "/" + name + " Do\r\n" + close);
}

}  // namespace qz::content
