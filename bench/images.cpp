// images FILE.pdf OUTDIR: writes every image that the pages of FILE.pdf
// draw, in drawing order page after page (each drawing of an image counts,
// as pdfimages lists them), to OUTDIR/img-NNN.png: an image as its colours
// without alpha, then its soft mask (grey) and its stencil mask, each under
// its own number. Stencils are written as their samples are stored, black
// for 1 whatever their /Decode, as pdfimages writes them. An image stored as
// JPEG data is written as OUTDIR/img-NNN.jpg too. An image that cannot be
// decoded keeps its number and is reported on standard error. Exits 1 with a
// message when the file cannot be read or a file cannot be written, 2 on
// wrong usage.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/ContentSetup.h"
#include "content/colour/ImageRaster.h"
#include "content/device/PDContentStream.h"
#include "content/device/PDContents.h"
#include "content/device/PDExportDevice.h"
#include "content/device/PDImage.h"
#include "content/device/PDXObject.h"
#include "content/state/PDState.h"
#include "core/PDArray.h"
#include "core/PDDictionary.h"
#include "core/PDInteger.h"
#include "core/PDMatrix.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "filters/Registration.h"
#include "platform/Streams.h"

namespace {

using namespace qz;

// Forms drawn inside forms deeper than this are not followed: a form that
// draws itself would otherwise never end.
constexpr int32_t kMaxFormDepth = 32;

class ImageWriter : public content::TqzPDExportDevice {
public:
    explicit ImageWriter(std::filesystem::path folder) : FFolder(std::move(folder)) {}

    int32_t Count() const { return FNumber; }
    int32_t Failures() const { return FFailures; }

    void DrawImage(content::TqzPDState& State, content::TqzPDImage& Image) override {
        Image.SetState(&State);
        const int32_t number = FNumber++;
        content::TqzImageRaster raster;
        if (!content::DecodeImageRaster(Image, raster)) {
            Report(number, "cannot be decoded");
        } else {
            WritePng(number, raster, raster.IsStencil ? Kind::Stencil : Kind::Colour, PaintsOnes(Image));
        }
        if (!Image.GetIsInlineImage() && Image.GetImageType() == core::TqzStreamType::stDCT) WriteJpeg(number, Image);
        if (Image.GetImageMask()) return;
        if (content::TqzPDImage* soft = Image.GetSoftmask()) WriteMask(*soft, Kind::Grey);
        if (content::TqzPDImage* mask = Image.GetMask()) WriteMask(*mask, Kind::Stencil);
    }

    void DrawFormXObject(content::TqzPDState& State, content::TqzPDForm& Form) override {
        if (FDepth >= kMaxFormDepth) return;
        std::unique_ptr<content::TqzPDState> copy = State.Copy();
        if (const core::TqzPDMatrix* matrix = Form.GetMatrix()) copy->ConcatCTM(*matrix);
        content::TqzPDContentStream stream(Form.GetDocument(), &Form, Form.GetBaseObject());
        ++FDepth;
        try {
            stream.DispalyObject(*this, *copy, Form.GetResources());
        } catch (const std::exception&) {
            // A broken form ends where it breaks, as on a page.
        }
        --FDepth;
    }

private:
    enum class Kind { Colour, Grey, Stencil };

    std::filesystem::path Name(int32_t number, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d.%s", number, extension);
        return FFolder / name;
    }

    void Report(int32_t number, const char* why) {
        std::fprintf(stderr, "images: image %d %s\n", number, why);
        ++FFailures;
    }

    void WriteMask(content::TqzPDImage& mask, Kind kind) {
        const int32_t number = FNumber++;
        content::TqzImageRaster raster;
        if (!content::DecodeImageRaster(mask, raster)) {
            Report(number, "cannot be decoded");
            return;
        }
        WritePng(number, raster, raster.IsStencil ? Kind::Stencil : kind, PaintsOnes(mask));
    }

    // Whether a stencil paints its 1 samples (/Decode [1 0]).
    static bool PaintsOnes(content::TqzPDImage& image) {
        const core::TqzPDDictionary* dict = image.GetDict();
        const core::TqzPDBaseObject* decode = dict != nullptr ? dict->LookUp("Decode") : nullptr;
        if (decode == nullptr && dict != nullptr) decode = dict->LookUp("D");
        if (decode == nullptr || !decode->IsArray()) return false;
        const core::TqzPDBaseObject* first = static_cast<const core::TqzPDArray*>(decode)->Get(0);
        return first != nullptr && first->IsInteger() && static_cast<const core::TqzPDInteger*>(first)->GetValue() == 1;
    }

    void WritePng(int32_t number, const content::TqzImageRaster& raster, Kind kind, bool paintsOnes) {
        const bool grey = kind != Kind::Colour;
        const size_t pixels = static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height);
        std::vector<uint8_t> bytes;
        bytes.reserve(pixels * (grey ? 1 : 3));
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = raster.RGBA.data() + i * 4;
            if (kind == Kind::Stencil) {
                const bool one = (p[3] != 0) == paintsOnes;
                bytes.push_back(one ? 0 : 255);
            } else if (kind == Kind::Grey) {
                bytes.push_back(p[0]);
            } else {
                bytes.insert(bytes.end(), p, p + 3);
            }
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(raster.Width);
        image.height = static_cast<png_uint_32>(raster.Height);
        image.format = grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
        const std::string path = Name(number, "png").string();
        if (!png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr))
            throw std::runtime_error("cannot write " + path + ": " + image.message);
    }

    void WriteJpeg(int32_t number, content::TqzPDImage& image) {
        platform::MemoryStream data;
        try {
            if (!image.SaveJpegData(data)) return;
        } catch (const std::exception&) {
            return;
        }
        std::string bytes(static_cast<size_t>(data.Size()), '\0');
        data.SetPosition(0);
        data.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
        platform::WriteFileBytes(Name(number, "jpg"), bytes);
    }

    std::filesystem::path FFolder;
    int32_t FNumber = 0;
    int32_t FFailures = 0;
    int32_t FDepth = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE.pdf OUTDIR\n", argc > 0 ? argv[0] : "images");
        return 2;
    }
    try {
        filters::RegisterFilters();
        content::RegisterContentFactories();
        std::filesystem::create_directories(argv[2]);
        document::TqzPDDocument doc;
        doc.LoadDocument(std::filesystem::path(argv[1]));
        ImageWriter writer(argv[2]);
        for (int32_t n = 1; n <= doc.GetPageCount(); ++n) {
            document::TqzPDPage* page = doc.GetPage(n);
            content::TqzPDContents* contents = page != nullptr ? content::GetContents(*page) : nullptr;
            if (contents == nullptr) continue;
            // The page number selects the resources the content names.
            contents->Display(writer, 72, 72, n, 0, page->GetMediaBox(), page->GetCropBox(), false);
        }
        std::fprintf(stderr, "images: %d images, %d not decoded\n", writer.Count(), writer.Failures());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "images: %s\n", e.what());
        return 1;
    }
    return 0;
}
