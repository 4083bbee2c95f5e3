/*
 * Turns a bitmap into JPEG bytes through libjpeg's compressor, writing into a memory buffer.
 * EncodeJpeg first converts the bitmap to 8-bit grey or 24-bit colour, then RunEncode sets up the
 * compressor in an EncodeJob and feeds it one row at a time. A libjpeg error goes to
 * EncodeErrorExit, which stores the message in the job and jumps back so that RunEncode returns
 * false. EncodeJpeg then throws with that message. The job's destructor releases the compressor
 * and the buffer, whether or not encoding finished.
 */
#include "platform/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace qz::platform {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return:
// it jumps back to the setjmp in RunEncode, a function holding no C++
// objects, so no destructor is skipped.
struct EncodeJob {
    jpeg_compress_struct Info{};
    jpeg_error_mgr Errors{};
    std::jmp_buf Jump{};
    char Message[JMSG_LENGTH_MAX] = {};
    // Set only once jpeg_create_compress has run, so the destructor never destroys a compressor
    // that was not created.
    bool Created = false;
    unsigned char* Output = nullptr;
    unsigned long OutputSize = 0;

    EncodeJob() = default;
    EncodeJob(const EncodeJob&) = delete;
    EncodeJob& operator=(const EncodeJob&) = delete;
    ~EncodeJob() {
        if (Created) jpeg_destroy_compress(&Info);
        std::free(Output);
    }
};

extern "C" void EncodeErrorExit(j_common_ptr info) {
    auto* job = static_cast<EncodeJob*>(info->client_data);
    (*info->err->format_message)(info, job->Message);
    // Resumes at the setjmp in RunEncode with the value 1.
    std::longjmp(job->Jump, 1);
}

// Warnings and trace messages are dropped.
extern "C" void EncodeQuiet(j_common_ptr, int) {}

uint16_t DotsPerInch(uint32_t pixelsPerMetre) {
    // For example, 3780 pixels per metre × 0.0254 = 96.01, plus 0.5 truncates to 96; 0 clamps to
    // 1.
    const double dpi = pixelsPerMetre * 0.0254 + 0.5;
    return static_cast<uint16_t>(std::clamp(dpi, 1.0, 65535.0));
}

bool RunEncode(EncodeJob* job, const Bitmap* source, int32_t components, int32_t quality) {
    job->Info.err = jpeg_std_error(&job->Errors);
    job->Errors.error_exit = EncodeErrorExit;
    job->Errors.emit_message = EncodeQuiet;
    job->Info.client_data = job;
    // Returns zero on the first pass and nonzero after a longjmp from EncodeErrorExit.
    if (setjmp(job->Jump)) return false;
    jpeg_create_compress(&job->Info);
    job->Created = true;
    jpeg_mem_dest(&job->Info, &job->Output, &job->OutputSize);
    job->Info.image_width = static_cast<JDIMENSION>(source->GetWidth());
    job->Info.image_height = static_cast<JDIMENSION>(source->GetHeight());
    job->Info.input_components = components;
    job->Info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&job->Info);
    jpeg_set_quality(&job->Info, quality, TRUE);
    job->Info.density_unit = 1;  // dots per inch
    job->Info.X_density = DotsPerInch(source->GetXPixelsPerMetre());
    job->Info.Y_density = DotsPerInch(source->GetYPixelsPerMetre());
    jpeg_start_compress(&job->Info, TRUE);
    // Each jpeg_write_scanlines call moves next_scanline on by the one row passed.
    while (job->Info.next_scanline < job->Info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(source->ScanLine(static_cast<int32_t>(job->Info.next_scanline)));
        jpeg_write_scanlines(&job->Info, &row, 1);
    }
    jpeg_finish_compress(&job->Info);
    return true;
}

}  // namespace

JpegImage EncodeJpeg(const Bitmap& bitmap, const JpegOptions& options) {
    if (bitmap.GetWidth() < 1 || bitmap.GetHeight() < 1) throw EImageError("The picture has no pixels");
    const Bitmap source = bitmap.Converted(options.Grayscale ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
    EncodeJob job;
    // Quality is clamped to 1..100, so 0 becomes 1 and 150 becomes 100.
    if (!RunEncode(&job, &source, options.Grayscale ? 1 : 3, std::clamp(options.Quality, 1, 100))) {
        throw EImageError(std::string("The JPEG image could not be written: ") + job.Message);
    }
    // The bytes are copied here, before the job's destructor frees Output at the end of the scope.
    MemoryStream data(std::string(reinterpret_cast<const char*>(job.Output), job.OutputSize));
    JpegImage image;
    image.LoadFromStream(data);
    return image;
}

}  // namespace qz::platform
