#include "forms/signatures/SignatureAppearance.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "content/fonts/qzFont.h"
#include "core/Conversions.h"
#include "forms/fields/FieldTextMeasure.h"
#include "forms/signatures/PDSignatureField.h"
#include "platform/Rounding.h"

namespace qz::forms {

namespace {

// Room kept between the box's edges and the text.
constexpr int32_t kSigTextMargin = 4;
// Below this size the font is not made smaller any more.
constexpr int32_t kMinSigFontSize = 4;
// Each step makes the font two sizes smaller; a huge size from a hostile
// /DA would otherwise take as many steps as half its value.
constexpr int32_t kMaxFitSteps = 512;

// The date as "D:" and 14 digits; empty outside four-digit years.
std::string PDFDateOf(double value) {
    core::TqzDate date;
    return core::SerialDateToDate(value, date) ? core::DateToPDFString(date) : std::string();
}

platform::PlatformFont PlatformOf(const content::TqzFont& font) { return font.GetPlatformFont(); }

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> GetSigText(const TqzSigTextValues& values, const TqzSignerNameSource& signerName) {
    const bool labels = values.Options.Has(TqzSigDisplayOption::sdoLabels);
    const auto label = [labels](const char* text) { return labels ? std::string(text) : std::string(); };
    std::vector<std::string> lines;
    if (values.Options.Has(TqzSigDisplayOption::sdoName)) {
        lines.push_back(label("Digitally signed by: ") + signerName(values.PFXFileName, values.PFXPassword));
    }
    if (values.Options.Has(TqzSigDisplayOption::sdoReason)) lines.push_back(label("Reason: ") + values.Reason);
    if (values.Options.Has(TqzSigDisplayOption::sdoLocation)) lines.push_back(label("Location: ") + values.Location);
    if (values.Options.Has(TqzSigDisplayOption::sdoDate)) {
        std::string date = values.DateTime != 0 ? PDFDateOf(values.DateTime) : std::string();
        if (date.rfind("D:", 0) == 0) date.erase(0, 2);
        if (values.SeparatedDate && date.size() == 14) {
            date = date.substr(0, 4) + "." + date.substr(4, 2) + "." + date.substr(6, 2) + " " + date.substr(8, 2) +
                   ":" + date.substr(10, 2) + ":" + date.substr(12, 2);
        }
        lines.push_back(label("Date: ") + date);
    }
    return lines;
}

bool FitTextToWidth(const std::vector<std::string>& source, const content::TqzFont& font, int32_t width,
                    std::vector<std::string>& destination) {
    const platform::PlatformFont measured = PlatformOf(font);
    bool fitted = true;
    for (const std::string& line : source) {
        // The text is drawn at three quarters of the font's size.
        const double points = TextSize(line, measured).Width * kPointsPerPixel * 0.75;
        if (platform::RoundHalfEven(points) <= width) {
            destination.push_back(line);
            continue;
        }
        fitted = false;
        const size_t lastBlank = line.find_last_of(' ');
        if (lastBlank == std::string::npos) {
            destination.emplace_back();
            destination.push_back(line);
        } else {
            destination.push_back(Trim(line.substr(0, lastBlank)));
            destination.push_back(line.substr(lastBlank + 1));
        }
    }
    return fitted;
}

bool FitTextToHeight(const std::vector<std::string>& source, content::TqzFont& font, int32_t height, int32_t gap) {
    const platform::PlatformFont measured = PlatformOf(font);
    double total = 0;
    for (const std::string& line : source) total += TextSize(line, measured).Height * kPointsPerPixel;
    if (!source.empty()) total += static_cast<double>(gap) * static_cast<double>(source.size() - 1);
    if (static_cast<double>(height) >= total) return true;
    if (font.GetSize() > std::numeric_limits<int32_t>::min() + 2) font.SetSize(font.GetSize() - 2);
    return false;
}

std::vector<std::string> FitSignatureText(const std::vector<std::string>& lines, content::TqzFont& font,
                                          int32_t width, int32_t height) {
    std::vector<std::string> destination;
    bool fitted = false;
    for (int32_t step = 0; step < kMaxFitSteps; ++step) {
        destination.clear();
        fitted = FitTextToWidth(lines, font, width - kSigTextMargin, destination);
        // The lines as broken are the ones drawn: their height must fit.
        if (!fitted) fitted = FitTextToHeight(destination, font, height - kSigTextMargin, font.GetSize());
        if (fitted || font.GetSize() < kMinSigFontSize) break;
    }
    return destination;
}

TqzSigTextValues SigTextValuesOf(const TqzPDSignature& signature) {
    TqzSigTextValues values;
    values.Reason = signature.GetReason();
    values.Location = signature.GetLocation();
    values.PFXFileName = signature.GetPFXFileName();
    values.PFXPassword = signature.GetPFXPassword();
    values.DateTime = signature.GetDateTime();
    values.Options = signature.GetSigDispOptions();
    return values;
}

}  // namespace qz::forms
