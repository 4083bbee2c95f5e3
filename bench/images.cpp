// images FILE.pdf OUTDIR: writes every image that the pages of FILE.pdf
// draw, in drawing order page after page (each drawing of an image counts,
// as pdfimages lists them), to OUTDIR/img-NNN.png: an image as its colours
// are stored, without alpha (a soft mask's /Matte is not undone), then its
// soft mask (grey) and its stencil mask, each under its own number. Masks
// are read and written row by row, so that one of more pixels than an image
// raster may hold is written too. Stencils are written as their samples are
// stored, black for 1 whatever their /Decode, as pdfimages writes them. An
// image stored as JPEG data is written as OUTDIR/img-NNN.jpg too. An image
// that cannot be decoded keeps its number and is reported on standard
// error. Exits 1 with a message when the file cannot be read or a file
// cannot be written, 2 on wrong usage.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/ToolInput.h"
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

// An 8-bit grey PNG written row by row, never held whole. libpng reports
// its errors by a long jump, which each call catches here and turns into
// an exception once back in C++ frames.
class GreyPngWriter {
public:
    GreyPngWriter(const std::filesystem::path& path, int32_t width, int32_t height) : FPath(path.string()) {
        FFile = std::fopen(FPath.c_str(), "wb");
        if (FFile == nullptr) throw std::runtime_error("cannot write " + FPath);
        FPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        FInfo = FPng != nullptr ? png_create_info_struct(FPng) : nullptr;
        if (FInfo == nullptr || !Begin(width, height)) Fail();
    }
    ~GreyPngWriter() { Close(); }
    GreyPngWriter(const GreyPngWriter&) = delete;
    GreyPngWriter& operator=(const GreyPngWriter&) = delete;

    void Row(const uint8_t* row) {
        if (!WriteRow(row)) Fail();
    }
    void Finish() {
        if (!End()) Fail();
        Close();
        if (std::fclose(std::exchange(FFile, nullptr)) != 0) throw std::runtime_error("cannot write " + FPath);
    }
    // Leaves no file behind.
    void Abandon() {
        Close();
        std::fclose(std::exchange(FFile, nullptr));
        std::filesystem::remove(FPath);
    }

private:
    // No C++ object with a destructor lives in the frames a long jump
    // leaves.
    bool Begin(int32_t width, int32_t height) {
        if (setjmp(png_jmpbuf(FPng))) return false;
        png_init_io(FPng, FFile);
        // Masks run to hundreds of millions of pixels: no filter search,
        // quick compression.
        png_set_filter(FPng, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_set_compression_level(FPng, 1);
        png_set_IHDR(FPng, FInfo, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(FPng, FInfo);
        return true;
    }
    bool WriteRow(const uint8_t* row) {
        if (setjmp(png_jmpbuf(FPng))) return false;
        png_write_row(FPng, row);
        return true;
    }
    bool End() {
        if (setjmp(png_jmpbuf(FPng))) return false;
        png_write_end(FPng, nullptr);
        return true;
    }
    void Close() {
        if (FPng != nullptr) png_destroy_write_struct(&FPng, FInfo != nullptr ? &FInfo : nullptr);
        FPng = nullptr;
        FInfo = nullptr;
    }
    [[noreturn]] void Fail() {
        Abandon();
        throw std::runtime_error("cannot write " + FPath);
    }

    std::string FPath;
    std::FILE* FFile = nullptr;
    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
};

class ImageWriter : public content::TqzPDExportDevice {
public:
    explicit ImageWriter(std::filesystem::path folder) : FFolder(std::move(folder)) {}

    int32_t Count() const { return FNumber; }
    int32_t Failures() const { return FFailures; }

    void DrawImage(content::TqzPDState& State, content::TqzPDImage& Image) override {
        Image.SetState(&State);
        if (Image.GetImageMask()) {
            WriteMask(FNumber++, Image, true);
            return;
        }
        const int32_t number = FNumber++;
        content::TqzImageRaster raster;
        if (!content::DecodeImageColours(Image, raster)) {
            Report(number, "cannot be decoded");
        } else {
            WritePng(number, raster);
        }
        if (!Image.GetIsInlineImage() && Image.GetImageType() == core::TqzStreamType::stDCT) WriteJpeg(number, Image);
        if (content::TqzPDImage* soft = Image.GetSoftmask()) WriteMask(FNumber++, *soft, false);
        if (content::TqzPDImage* mask = Image.GetMask()) WriteMask(FNumber++, *mask, mask->GetImageMask());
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
    std::filesystem::path Name(int32_t number, const char* extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "img-%03d.%s", number, extension);
        return FFolder / name;
    }

    void Report(int32_t number, const char* why) {
        std::fprintf(stderr, "images: image %d %s\n", number, why);
        ++FFailures;
    }

    // A mask, or an image mask, in grey: a stencil's samples as stored (1
    // black), a soft or grey mask's decoded grey.
    void WriteMask(int32_t number, content::TqzPDImage& mask, bool stencil) {
        content::TqzMaskRows rows(mask, stencil);
        bool opened = false;
        try {
            opened = rows.Open();
        } catch (const std::exception&) {
        }
        if (!opened) {
            Report(number, "cannot be decoded");
            return;
        }
        const bool paintsOnes = PaintsOnes(mask);
        const std::filesystem::path path = Name(number, "png");
        GreyPngWriter png(path, rows.Width(), rows.Height());
        std::vector<uint8_t> line(static_cast<size_t>(rows.Width()));
        for (int32_t y = 0; y < rows.Height(); ++y) {
            const uint8_t* alpha = nullptr;
            try {
                alpha = rows.Next();
            } catch (const std::exception&) {
                png.Abandon();
                Report(number, "cannot be decoded");
                return;
            }
            for (size_t x = 0; x < line.size(); ++x) {
                // Painted back to the stored bit, 1 black.
                line[x] = !stencil ? alpha[x] : ((alpha[x] != 0) == paintsOnes ? 0 : 255);
            }
            png.Row(line.data());
        }
        png.Finish();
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

    void WritePng(int32_t number, const content::TqzImageRaster& raster) {
        const size_t pixels = static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height);
        std::vector<uint8_t> bytes;
        bytes.reserve(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* p = raster.RGBA.data() + i * 4;
            bytes.insert(bytes.end(), p, p + 3);
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(raster.Width);
        image.height = static_cast<png_uint_32>(raster.Height);
        image.format = PNG_FORMAT_RGB;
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
        qz::bench::LoadInput(argv[1], [&] { doc.LoadDocument(std::filesystem::path(argv[1])); });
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
