#include "content/writer/CCITTEncoder.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "content/device/PDContentStream.h"

namespace qz::content {

namespace {

// Run-length codes: white and black terminating codes for 0 to 63, and
// make-up codes for 64 to 1728 in steps of 64 with the shared extended codes
// for 1792 to 2560 after them.
constexpr std::array<std::string_view, 64> kWhiteTerminating = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr std::array<std::string_view, 64> kBlackTerminating = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
// Index n - 1 holds the code for 64 * n.
constexpr std::array<std::string_view, 40> kWhiteMakeUp = {
    "11011",        "10010",        "010111",       "0110111",      "00110110",     "00110111",
    "01100100",     "01100101",     "01101000",     "01100111",     "011001100",    "011001101",
    "011010010",    "011010011",    "011010100",    "011010101",    "011010110",    "011010111",
    "011011000",    "011011001",    "011011010",    "011011011",    "010011000",    "010011001",
    "010011010",    "011000",       "010011011",    "00000001000",  "00000001100",  "00000001101",
    "000000010010", "000000010011", "000000010100", "000000010101", "000000010110", "000000010111",
    "000000011100", "000000011101", "000000011110", "000000011111"};
constexpr std::array<std::string_view, 40> kBlackMakeUp = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101", "00000001000",   "00000001100",   "00000001101",
    "000000010010",  "000000010011",  "000000010100",  "000000010101",  "000000010110",  "000000010111",
    "000000011100",  "000000011101",  "000000011110",  "000000011111"};
constexpr int32_t kLongestMakeUp = 2560;

constexpr std::string_view kPass = "0001";
constexpr std::string_view kHorizontal = "001";
// Vertical codes by a1 - b1 + 3.
constexpr std::array<std::string_view, 7> kVertical = {"0000010", "000010", "010", "1", "011", "000011", "0000011"};
constexpr std::string_view kEndOfBlock = "000000000001000000000001";

class BitWriter {
public:
    void Put(std::string_view code) {
        for (const char c : code) {
            FByte = static_cast<uint8_t>(FByte << 1 | (c == '1' ? 1 : 0));
            if (++FBits == 8) {
                FOut.push_back(static_cast<char>(FByte));
                FByte = 0;
                FBits = 0;
            }
        }
    }
    void PutRun(int64_t run, bool black) {
        const auto& makeUp = black ? kBlackMakeUp : kWhiteMakeUp;
        for (; run >= kLongestMakeUp; run -= kLongestMakeUp) Put(makeUp.back());
        if (run > 63) {
            Put(makeUp[static_cast<size_t>(run / 64 - 1)]);
            run %= 64;
        }
        Put((black ? kBlackTerminating : kWhiteTerminating)[static_cast<size_t>(run)]);
    }
    std::string Finish() {
        if (FBits > 0) FOut.push_back(static_cast<char>(FByte << (8 - FBits)));
        FBits = 0;
        return std::move(FOut);
    }

private:
    std::string FOut;
    uint8_t FByte = 0;
    int32_t FBits = 0;
};

// The 1-based positions of the pixels that differ from the pixel before
// them (the one before the first counting as white); even indexes are
// changes to black.
void FindChanges(const uint8_t* row, int32_t width, std::vector<int32_t>& changes) {
    changes.clear();
    bool black = false;
    for (int32_t x = 0; x < width; ++x) {
        if ((row[x] == 0) != black) {
            black = !black;
            changes.push_back(x + 1);
        }
    }
}

void EncodeRow2D(BitWriter& out, const uint8_t* row, int32_t width, const std::vector<int32_t>& line,
                 const std::vector<int32_t>& reference) {
    const int32_t end = width + 1;
    // The first change after `from` in `changes` at an index of the given
    // parity (-1 for any), and the index found; `end` past the last. The
    // changes ascend, so a binary search finds it.
    auto next = [end](const std::vector<int32_t>& changes, int32_t from, int32_t parity, size_t& index) {
        index = static_cast<size_t>(std::upper_bound(changes.begin(), changes.end(), from) - changes.begin());
        if (parity >= 0 && index < changes.size() && static_cast<int32_t>(index % 2) != parity) ++index;
        return index < changes.size() ? changes[index] : end;
    };
    auto after = [end](const std::vector<int32_t>& changes, size_t index) {
        return index + 1 < changes.size() ? changes[index + 1] : end;
    };
    int32_t a0 = 0;
    while (a0 < end) {
        const bool black = a0 > 0 && row[a0 - 1] == 0;
        size_t i = 0, j = 0;
        const int32_t a1 = next(line, a0, -1, i);
        const int32_t a2 = a1 == end ? end : after(line, i);
        const int32_t b1 = next(reference, a0, black ? 1 : 0, j);
        const int32_t b2 = b1 == end ? end : after(reference, j);
        if (b2 < a1) {
            out.Put(kPass);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            out.Put(kVertical[static_cast<size_t>(a1 - b1 + 3)]);
            a0 = a1;
        } else {
            out.Put(kHorizontal);
            out.PutRun(a0 == 0 ? a1 - 1 : a1 - a0, black);
            out.PutRun(a2 - a1, !black);
            a0 = a2;
        }
    }
}

}  // namespace

std::string EncodeCCITTFax(const uint8_t* pixels, int64_t stride, int32_t width, int32_t height,
                           bool twoDimensional) {
    BitWriter out;
    std::vector<int32_t> line, reference;
    for (int32_t y = 0; y < height && width > 0; ++y) {
        const uint8_t* row = pixels + stride * y;
        if (twoDimensional) {
            FindChanges(row, width, line);
            EncodeRow2D(out, row, width, line, reference);
            reference.swap(line);
            continue;
        }
        for (int32_t x = 0; x < width;) {
            int32_t run = 0;
            while (x + run < width && row[x + run] != 0) ++run;
            out.PutRun(run, false);
            x += run;
            if (x >= width) break;
            run = 0;
            while (x + run < width && row[x + run] == 0) ++run;
            out.PutRun(run, true);
            x += run;
        }
    }
    if (twoDimensional) out.Put(kEndOfBlock);
    return out.Finish();
}

std::unique_ptr<platform::MemoryStream> TqzPDContentStream::GetBitmapAsCCITTStream(const platform::Bitmap& ABitmap,
                                                                                   TqzImageOutFormat AFormat) {
    const platform::Bitmap bw = ABitmap.Converted(platform::TPixelFormat::pf1bit);
    return std::make_unique<platform::MemoryStream>(EncodeCCITTFax(bw.ScanLine(0), bw.GetRowBytes(), bw.GetWidth(),
                                                                   bw.GetHeight(),
                                                                   AFormat != TqzImageOutFormat::iofCCITT3));
}

}  // namespace qz::content
