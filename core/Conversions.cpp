/*
 * Converts between numbers, hex text, escaped string text, dates and their PDF text forms, and
 * searches and hashes streams. Fixed-point numbers all go through FormatFixed. It first tries
 * ExactScaled, an integer path for values that are short decimals, and otherwise rounds half away
 * from zero on the 15-digit decimal form from ToDecimal and ScaledDigits. FormatGeneral and
 * FormatExponent choose their places from ToDecimal's exponent, and RealToText adds a read-back
 * check with ShortestFixed as its fallback. The hex routines share HexValue and StartsWithFEFF,
 * which send text marked FEFF to UTF-16 decoding and the rest to bytes or the code page;
 * FindInStream and GetHash read in 64 KB blocks, and no state is shared between calls.
 */
#include "core/Conversions.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "core/PDFUtils.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace qz::core {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The digit's value, or -1 for any character that is not a hex digit; every hex routine below
// tests and reads digits through it, in upper or lower case.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the text opens with the four hex digits F, E, F, F in any case, the marker that routes
// hex text to UTF-16 decoding; text shorter than four never does.
bool StartsWithFEFF(std::string_view text) {
    if (text.size() < 4) return false;
    return (text[0] == 'F' || text[0] == 'f') && (text[1] == 'E' || text[1] == 'e') &&
           (text[2] == 'F' || text[2] == 'f') && (text[3] == 'F' || text[3] == 'f');
}

// The significant decimal digits of |value| and the power of ten of the
// first one: |value| = 0.d1d2d3... x 10^(exponent + 1).
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
};

// Rounds to `significant` digits through to_chars in scientific form, whose precision counts the
// digits after the first, then splits the text at 'e'. For 123.456 at 4 digits the text 1.235e+02
// gives digits 1235 and exponent 2; a zero magnitude gives all-zero digits and exponent 0.
DecimalDigits ToDecimal(double magnitude, int significant) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, significant - 1);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    DecimalDigits out;
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (text[i] != '.') out.digits.push_back(text[i]);
    }
    int exponent = 0;
    // from_chars takes a leading minus but not a plus, so a '+' after the 'e' is stepped over
    // first.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    out.exponent = exponent;
    return out;
}

// |value| rounded half away from zero to `decimals` places on its 15-digit
// decimal form, as the digits of value x 10^decimals.
std::string ScaledDigits(double magnitude, int decimals) {
    const DecimalDigits d = ToDecimal(magnitude, 15);
    // Worked: 0.125 to 2 places has digits 125000000000000 and exponent -1, so keep is 2; the kept
    // 12 is followed by a 5 and rounds up to 13, read as 0.13.
    const int keep = d.exponent + decimals + 1;  // digits down to the last place kept
    // Every digit lies below the last place: 0.0004 to 2 places (exponent -4, keep -1) rounds to
    // 0.
    if (keep < 0) return "0";
    // Only the first digit decides: 0.006 to 2 places (exponent -3) rounds up to 1, that is 0.01.
    if (keep == 0) return d.digits[0] >= '5' ? "1" : "0";
    std::string kept;
    // All 15 digits fall within the places kept, so zeros are appended and nothing rounds.
    if (keep >= static_cast<int>(d.digits.size())) {
        kept = d.digits + std::string(static_cast<size_t>(keep) - d.digits.size(), '0');
        return kept;
    }
    kept = d.digits.substr(0, static_cast<size_t>(keep));
    // A carry runs through trailing nines and may add a digit: 9.995 to 2 places keeps 999, which
    // becomes 1000, read as 10.00.
    if (d.digits[static_cast<size_t>(keep)] >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
        if (i < 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[static_cast<size_t>(i)];
        }
    }
    return kept;
}

// 10^n, exact, for the places ExactScaled takes.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
// An integer below this has at most 15 digits: a decimal of that many
// significant digits comes back from the nearest double as it went in.
constexpr double kExactDigitsBound = 1e15;

// |value| x 10^decimals as an integer, when |value| is the double nearest to
// a decimal of at most 15 significant digits and that many places, as most
// numbers read from a file are. Its 15-digit form is that decimal, so the
// rounding ScaledDigits does would change nothing; this costs a division
// where that costs a conversion to text and back. False for any other value.
bool ExactScaled(double magnitude, int decimals, uint64_t& scaled) {
    // Only 0 to 15 places, the powers of ten the table holds exactly.
    if (decimals < 0 || decimals >= static_cast<int>(std::size(kPowersOfTen))) return false;
    const double scale = kPowersOfTen[decimals];
    const double product = magnitude * scale;
    // Written as a negated less-than so that a NaN product is refused too; below the bound the
    // integer also fits uint64_t.
    if (!(product < kExactDigitsBound)) return false;
    const double whole = std::nearbyint(product);
    // The scaled integer must divide back to the very same double. For 0.125 at 2 places the
    // product 12.5 rounds to 12 (ties to even), and 0.12 differs, so that value takes the slower
    // path.
    if (whole / scale != magnitude) return false;
    scaled = static_cast<uint64_t>(whole);
    return true;
}

std::string FormatFixed(double value, int decimals, bool trimZeros) {
    // Infinity and NaN are written as 0.
    if (!std::isfinite(value)) value = 0;
    if (uint64_t exact = 0; ExactScaled(std::fabs(value), decimals, exact)) {
        const auto unit = static_cast<uint64_t>(kPowersOfTen[decimals]);
        std::string out;
        // Here exact is 0 only for a zero magnitude, so negative zero prints no minus sign.
        if (value < 0 && exact != 0) out.push_back('-');
        out += std::to_string(exact / unit);
        uint64_t fraction = exact % unit;
        int places = decimals;
        if (trimZeros) {
            // Trailing zeros of the fraction go, and with them the point when none is left: -1.5
            // at 6 places is 1500000, whose fraction 500000 trims to 5 in 1 place, giving -1.5;
            // 2.0 gives 2.
            while (places > 0 && fraction % 10 == 0) {
                fraction /= 10;
                --places;
            }
        }
        if (places > 0) {
            const std::string digits = std::to_string(fraction);
            out.push_back('.');
            // Restores leading zeros of the fraction: 1.05 at 4 places untrimmed is 10500,
            // fraction 500 in 4 places, written 0500, so 1.0500.
            out.append(static_cast<size_t>(places) - digits.size(), '0');
            out += digits;
        }
        return out;
    }
    // The digits of |value| x 10^decimals, which may be shorter than decimals.
    std::string scaled = ScaledDigits(std::fabs(value), decimals);
    const size_t firstNonZero = scaled.find_first_not_of('0');
    // Taken before padding, so a value that rounds to zero prints no minus sign: -0.0000001 at 6
    // places gives 0.
    const bool zero = firstNonZero == std::string::npos;
    // Pads so that at least one digit stands before the point: 13 for 2 places becomes 013, split
    // into 0 and 13.
    if (scaled.size() <= static_cast<size_t>(decimals)) {
        scaled.insert(0, static_cast<size_t>(decimals) + 1 - scaled.size(), '0');
    }
    std::string integerPart = scaled.substr(0, scaled.size() - static_cast<size_t>(decimals));
    std::string fraction = scaled.substr(scaled.size() - static_cast<size_t>(decimals));
    const size_t lead = integerPart.find_first_not_of('0');
    integerPart = lead == std::string::npos ? "0" : integerPart.substr(lead);
    if (trimZeros) {
        const size_t last = fraction.find_last_not_of('0');
        fraction = last == std::string::npos ? "" : fraction.substr(0, last + 1);
    }
    std::string out;
    if (value < 0 && !zero) out.push_back('-');
    out += integerPart;
    if (!fraction.empty()) {
        out.push_back('.');
        out += fraction;
    }
    return out;
}

std::string FormatGeneral(double value, int precision) {
    // Zero is answered here, ahead of ToDecimal, and non-finite values print as 0.
    if (!std::isfinite(value) || value == 0) return "0";
    precision = std::clamp(precision, 1, 17);
    const DecimalDigits d = ToDecimal(std::fabs(value), precision);
    // Places follow from the exponent after rounding to `precision` digits: 1234.5678 at 6 digits
    // has exponent 3 and gets 2 places, 1234.57; 9.99 at 2 digits rounds to 1.0e+01 and gets 0
    // places, 10. Digits before the point are not cut, so 1234567 at 3 digits prints all seven.
    const int decimals = std::max(0, precision - 1 - d.exponent);
    return FormatFixed(value, decimals, true);
}

std::string FormatExponent(double value, int precision, int digits) {
    if (!std::isfinite(value)) value = 0;
    precision = std::clamp(precision, 1, 17);
    const DecimalDigits d = ToDecimal(std::fabs(value), precision);
    std::string out;
    if (value < 0) out.push_back('-');
    // Mantissa from the rounded digits: 1234.5 at 3 digits and 2 exponent digits gives 1.23E+03;
    // at 1 digit no point is written.
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
        out.push_back('.');
        out += d.digits.substr(1);
    }
    out += d.exponent < 0 ? "E-" : "E+";
    std::string exp = std::to_string(std::abs(d.exponent));
    // `digits` is a minimum width; a longer exponent is kept whole.
    if (static_cast<int>(exp.size()) < digits) exp.insert(0, static_cast<size_t>(digits) - exp.size(), '0');
    return out + exp;
}

// The shortest digits that read back as `value` (finite), in fixed
// notation: PDF has no exponents, so 1e23 is written as 1 and 23 zeros.
std::string ShortestFixed(double value) {
    char buffer[32];
    // Scientific form with no precision gives the shortest digits that read back as the value; the
    // exponent is then unfolded into a point or zeros.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e = text.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i) {
        if (text[i] != '.') digits.push_back(text[i]);
    }
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                    exponent);
    std::string out = value < 0 ? "-" : "";
    // The first digit stands for 10^exponent.
    const int whole = exponent + 1;
    // Worked: 0.00012 (1.2e-04) has whole -3, so 0. and three zeros precede 12; 123.45
    // (1.2345e+02) has whole 3 and gets its point after 123.
    if (whole <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-whole), '0');
        out += digits;
    } else if (static_cast<size_t>(whole) >= digits.size()) {
        out += digits;
        out.append(static_cast<size_t>(whole) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<size_t>(whole));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(whole));
    }
    return out;
}

void AppendHexByte(std::string& out, uint8_t byte) {
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

}  // namespace

// ---- numbers ----

std::string FloatToStringLocale(double value) { return FormatFixed(value, 6, true); }

std::string RealToText(double value) {
    // Non-finite values go through FloatToStringLocale, which writes them as 0.
    if (!std::isfinite(value)) return FloatToStringLocale(value);
    // A real of a few decimals comes back from its six-decimal text exactly
    // (see ExactScaled): no need to read it back.
    if (uint64_t scaled = 0; ExactScaled(std::fabs(value), 6, scaled))
        return FloatToStringLocale(value);
    std::string text = FloatToStringLocale(value);
    double back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    // Other values keep their six-place text only if it reads back exactly: 0.0000001 rounds to 0
    // at six places, fails the check and is written by ShortestFixed as 0.0000001.
    if (back != value) text = ShortestFixed(value);
    // A whole real past 32 bits keeps a point: readers whose integers are
    // narrower (or 64 bits, past those) would wrap it or refuse it as an
    // integer, not read it as the real it is.
    if ((value > INT32_MAX || value < INT32_MIN) && text.find('.') == std::string::npos)
        text += ".0";
    // Worked: 3e9 fails ExactScaled because its product passes 1e15; its text 3000000000 reads
    // back exactly, and being past INT32_MAX without a point it is returned as 3000000000.0.
    return text;
}

std::string FloatToStringF(double value) { return FormatFixed(value, 4, false); }

std::string FloatToStrFLocale(double value, TqzFloatFormat format, int32_t precision, int32_t digits) {
    switch (format) {
        case TqzFloatFormat::ffGeneral:
            return FormatGeneral(value, precision);
        case TqzFloatFormat::ffExponent:
            return FormatExponent(value, precision, digits);
        case TqzFloatFormat::ffFixed:
        case TqzFloatFormat::ffNumber:
        case TqzFloatFormat::ffCurrency:
            break;
    }
    // ffNumber and ffCurrency are formatted exactly as ffFixed here, with `digits` places clamped
    // to 0..18; past 15 places ExactScaled refuses and ScaledDigits rounds.
    return FormatFixed(value, std::clamp(digits, 0, 18), false);
}

double StringToFloatLocale(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double value = 0;
    // After one sign is taken off, a second sign stays at the front and is refused below, so +-1
    // throws; the number must also run to the end of the text, so inner spaces or trailing
    // characters throw, and so does empty text.
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // Range errors keep from_chars' rounding to infinity or zero out of it:
    // only text that is not a number is refused.
    if (s.empty() || s.front() == '+' || s.front() == '-' ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range) ||
        result.ptr != s.data() + s.size()) {
        // The message quotes the text as given, spaces and sign included.
        throw platform::EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return negative ? -value : value;
}

std::optional<double> NumberOfText(std::string_view text) {
    std::string_view s = text;
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    // Only an optional sign, digits and one point are accepted, with no exponent and no spaces:
    // 5., .5 and -.5 parse, while ., 1.2.3, empty text or a lone sign give none.
    const size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    const auto allDigits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!allDigits(whole) || !allDigits(fraction)) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    // Worked: a 1 followed by 400 zeros gives the largest double; 0. followed by 400 zeros and a 1
    // gives 0.
    if (result.ec == std::errc::result_out_of_range) {
        // Past a double's range, or below its smallest: digits before the
        // point other than zeros make it the former.
        value = whole.find_first_not_of('0') != std::string_view::npos ? std::numeric_limits<double>::max() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

int32_t StringToInteger(std::string_view text) {
    int32_t value = 0;
    // Zero both for the text 0 and whenever TryStrToInt refuses the text, so the two cannot be
    // told apart.
    return TryStrToInt(text, value) ? value : 0;
}

std::string IntegerToString(int64_t value) {
    // 24 bytes hold the 20 characters of the most negative int64_t.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return {};
    return std::string(buffer, result.ptr);
}

std::string ColorToPDFColor(uint8_t red, uint8_t green, uint8_t blue) {
    // Each channel becomes value/255 at four fixed places: 255, 128, 0 gives 1.0000 0.5020 0.0000.
    return FormatFixed(red / 255.0, 4, false) + " " + FormatFixed(green / 255.0, 4, false) + " " +
           FormatFixed(blue / 255.0, 4, false);
}

int32_t AngleToPositiveAngle360(int32_t angle) {
    // % keeps the sign of the dividend, so -90 stays -90 and is lifted to 270; 720 gives 0.
    int32_t r = angle % 360;
    if (r < 0) r += 360;
    return r;
}

// ---- hexadecimal ----

bool IsHex(std::string_view text) {
    // Empty text counts as hex.
    return std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; });
}

int32_t HexToByteValue(std::string_view text, uint8_t& value) {
    value = 0;
    // Returns -1 with value 0 for text that is not all hex; empty text returns 0 with value 0.
    if (!IsHex(text)) return -1;
    unsigned v = 0;
    // Masking at each step keeps only the last two digits: 1FF gives FF.
    for (char c : text) v = ((v << 4) | static_cast<unsigned>(HexValue(c))) & 0xFF;
    value = static_cast<uint8_t>(v);
    return 0;
}

std::string HexToByteArray(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    int high = -1;
    for (char c : text) {
        const int v = HexValue(c);
        // Spaces and any other non-hex characters are skipped, so digits pair up across them.
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>((high << 4) | v));
            high = -1;
        }
    }
    // An odd last digit is the high half of a final byte: ABC gives AB C0.
    if (high >= 0) out.push_back(static_cast<char>(high << 4));
    return out;
}

std::string HexToByteString(std::string_view text) {
    // Text opening with FEFF is read as UTF-16 and converted to the code page; UnicodeHexToString
    // calls back here only for unmarked text, so the two never loop.
    if (StartsWithFEFF(text)) return platform::Utf16ToCodePage(UnicodeHexToString(text));
    return HexToByteArray(text);
}

std::string HexToString(std::string_view text) {
    if (StartsWithFEFF(text)) return platform::Utf16ToCodePage(UnicodeHexToString(text));
    std::string out;
    out.reserve(text.size() / 2 + 1);
    size_t i = 0;
    // Unlike HexToByteArray, pairs are taken by position and nothing is skipped: a pair holding a
    // non-hex character makes a 0 byte, so 4G41 gives 00 41.
    for (; i + 1 < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        out.push_back(static_cast<char>(high >= 0 && low >= 0 ? (high << 4) | low : 0));
    }
    if (i < text.size()) {
        const int high = HexValue(text[i]);
        out.push_back(static_cast<char>(high >= 0 ? high << 4 : 0));
    }
    return out;
}

std::u16string HexToStr(std::string_view text) {
    if (StartsWithFEFF(text)) return UnicodeHexToString(text);
    const std::string bytes = HexToString(text);
    std::u16string out;
    out.reserve(bytes.size());
    // Each byte becomes one code unit of the same value, with no code page applied.
    for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return out;
}

std::u16string UnicodeHexToString(std::string_view text) {
    // Unmarked text is decoded as bytes and mapped through the code page.
    if (!StartsWithFEFF(text)) return platform::CodePageToUtf16(HexToByteString(text));
    std::u16string out;
    size_t i = 4;
    // Past the marker, each group of four hex digits gives one UTF-16 unit, high digit first, so
    // FEFF0041 gives A. A '.' between groups is copied, a repeated FEFF marker or a group with a
    // non-hex character is dropped, and a short last group is read as it stands, so a trailing 0
    // adds a unit of value 0.
    while (i < text.size()) {
        if (text[i] == '.') {
            out.push_back(u'.');
            ++i;
            continue;
        }
        const std::string_view group = text.substr(i, 4);
        i += group.size();
        if (StartsWithFEFF(group) || !IsHex(group)) continue;
        unsigned unit = 0;
        for (char c : group) unit = (unit << 4) | static_cast<unsigned>(HexValue(c));
        out.push_back(static_cast<char16_t>(unit));
    }
    return out;
}

std::string StringToHex(std::u16string_view text) {
    // The inverse of UnicodeHexToString: the marker, then four upper-case digits per unit, high
    // byte first, so A gives FEFF0041.
    std::string out = "FEFF";
    out.reserve(4 + text.size() * 4);
    for (char16_t unit : text) {
        AppendHexByte(out, static_cast<uint8_t>(unit >> 8));
        AppendHexByte(out, static_cast<uint8_t>(unit & 0xFF));
    }
    return out;
}

std::string StringToHex2(std::string_view bytes) { return GetHexOfStr(bytes, bytes.size()); }

std::string GetHexOfStr(std::string_view bytes, size_t count) {
    // A count past the text is clamped, so the whole text is written, two upper-case digits per
    // byte and no marker.
    count = std::min(count, bytes.size());
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) AppendHexByte(out, static_cast<uint8_t>(bytes[i]));
    return out;
}

std::u16string FromUnicodeHexToStr(std::string_view text) {
    // Empty text and an empty pair of delimiters give nothing; the check repeats once escapes are
    // resolved and delimiters stripped.
    if (text.empty() || text == "()" || text == "<>") return {};
    std::string t = EscapeStringToString(text);
    if (!t.empty() && (t.front() == '(' || t.front() == '<')) {
        // Only the first character is tested; when it is a delimiter, both the first and the last
        // character are dropped.
        t = t.size() >= 2 ? t.substr(1, t.size() - 2) : std::string();
    }
    if (t.empty() || t == "()" || t == "<>") return {};
    bool utf16 = false;
    // Leading FE FF bytes mark big-endian UTF-16 and are removed.
    if (t.size() >= 2 && static_cast<uint8_t>(t[0]) == 0xFE && static_cast<uint8_t>(t[1]) == 0xFF) {
        t.erase(0, 2);
        utf16 = true;
    }
    // Text that spells the marker as hex digits is decoded as hex UTF-16 instead.
    if (StartsWithFEFF(t)) return UnicodeHexToString(t);
    // Marked text, or text whose first byte is a control character or space, is read as big-endian
    // units of two bytes; a '.' at a unit boundary is skipped and an odd last byte is a unit of
    // its own.
    if (utf16 || (!t.empty() && static_cast<uint8_t>(t[0]) <= 32)) {
        std::u16string out;
        size_t i = 0;
        while (i < t.size()) {
            if (t[i] == '.') {
                ++i;
                continue;
            }
            if (i + 1 < t.size()) {
                out.push_back(static_cast<char16_t>((static_cast<uint8_t>(t[i]) << 8) |
                                                    static_cast<uint8_t>(t[i + 1])));
                i += 2;
            } else {
                out.push_back(static_cast<char16_t>(static_cast<uint8_t>(t[i])));
                ++i;
            }
        }
        return out;
    }
    // Anything else is single-byte text in the code page.
    return platform::CodePageToUtf16(t);
}

std::u16string ReadTwoByteString(std::string_view bytes) {
    std::string rest;
    rest.reserve(bytes.size());
    // Every FE FF pair is removed wherever it sits, not only at the start, before the bytes are
    // paired.
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i + 1 < bytes.size() && static_cast<uint8_t>(bytes[i]) == 0xFE &&
            static_cast<uint8_t>(bytes[i + 1]) == 0xFF) {
            ++i;
            continue;
        }
        rest.push_back(bytes[i]);
    }
    std::u16string out;
    out.reserve(rest.size() / 2 + 1);
    size_t i = 0;
    for (; i + 1 < rest.size(); i += 2) {
        out.push_back(static_cast<char16_t>((static_cast<uint8_t>(rest[i]) << 8) |
                                            static_cast<uint8_t>(rest[i + 1])));
    }
    // An odd last byte is a unit of its own.
    if (i < rest.size()) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i])));
    return out;
}

// ---- escapes, tokens, search ----

std::string EscapeStringToString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i >= text.size()) break;  // a final lone backslash stands for nothing
        const char e = text[i++];
        switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            // A backslash before LF, CR or CR LF removes the line end, joining the lines.
            case '\n': break;
            case '\r':
                if (i < text.size() && text[i] == '\n') ++i;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // At most three octal digits, masked to one byte: \101 gives A, \0053 gives
                    // byte 5 then 3, and \400 gives 0.
                    for (int k = 0; k < 2 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k) {
                        v = v * 8 + static_cast<unsigned>(text[i++] - '0');
                    }
                    out.push_back(static_cast<char>(v & 0xFF));
                } else {
                    out.push_back(e);  // "\(", "\)", "\\" and any other character
                }
        }
    }
    return out;
}

bool IsOctal(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Value 0 for text that is not all octal; each step is masked, so 777 gives FF.
void OctalToByteValue(std::string_view text, uint8_t& value) {
    value = 0;
    if (!IsOctal(text)) return;
    unsigned v = 0;
    for (char c : text) v = (v * 8 + static_cast<unsigned>(c - '0')) & 0xFF;
    value = static_cast<uint8_t>(v);
}

std::string StringTokenizer(std::string_view text, int32_t from) {
    const auto isBreak = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r'; };
    // `from` is 1-based, and below 1 counts as 1. Leading spaces and breaks are skipped, then the
    // token runs to the next tab, line end or null, keeping inner spaces: from 1 in two spaces, ab
    // cd, tab, ef gives ab cd, and a start past the text gives empty text.
    size_t i = from > 1 ? static_cast<size_t>(from - 1) : 0;
    while (i < text.size() && (isBreak(text[i]) || text[i] == ' ')) ++i;
    const size_t begin = i;
    while (i < text.size() && !isBreak(text[i])) ++i;
    return begin < text.size() ? std::string(text.substr(begin, i - begin)) : std::string();
}

// The 1-based offset from `start` of the first match of key, 0 when key is empty or not found;
// either way the stream is left at its end, not at the match.
int64_t FindInStream(platform::Stream& stream, std::string_view key, int64_t start) {
    constexpr int64_t kBlock = 64 * 1024;
    start = std::max<int64_t>(start, 0);
    int64_t result = 0;
    if (!key.empty()) {
        stream.SetPosition(start);
        std::string buffer;        // bytes from bufferStart on, still of interest
        int64_t bufferStart = start;
        size_t searchFrom = 0;
        std::vector<char> block(static_cast<size_t>(kBlock));
        for (;;) {
            const int64_t got = stream.Read(block.data(), kBlock);
            if (got <= 0) break;
            buffer.append(block.data(), static_cast<size_t>(got));
            const size_t found = buffer.find(key, searchFrom);
            if (found != std::string::npos) {
                // Worked: key endstream found at buffer index 10 from start 0 gives 11; an LF at 9
                // and a CR at 8 bring it to 9, the position of the CR.
                result = bufferStart + static_cast<int64_t>(found) - start + 1;
                // A keyword such as "endstream" counts from the line end before it.
                if (key.front() == 'e' && found >= 1 && buffer[found - 1] == '\n') {
                    --result;
                    if (found >= 2 && buffer[found - 2] == '\r') --result;
                }
                break;
            }
            // Keep what a later match could still start in, plus two bytes
            // for the line-end look-back.
            const size_t next = buffer.size() >= key.size() ? buffer.size() - key.size() + 1 : 0;
            // With a 9-byte key and a full 65536-byte buffer, next is 65528 and 65526 bytes go: 10
            // remain, the 8 a match could start in plus two, and the next search starts at index 2
            // of them.
            const size_t drop = next > 2 ? next - 2 : 0;
            buffer.erase(0, drop);
            bufferStart += static_cast<int64_t>(drop);
            searchFrom = next - drop;
        }
    }
    stream.Seek(0, platform::SeekOrigin::End);
    return result;
}

bool IsSpace(int32_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

std::string ReplaceStr(std::string_view text, std::string_view oldText, std::string_view newText) {
    if (oldText.empty()) return std::string(text);
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t found = text.find(oldText, from);
        if (found == std::string_view::npos) break;
        out.append(text.substr(from, found - from));
        out.append(newText);
        from = found + oldText.size();
    }
    out.append(text.substr(from));
    return out;
}

int64_t ParseMemStream(platform::MemoryStream& stream) {
    const size_t found = stream.Bytes().find('>');
    return found == std::string::npos ? 0 : static_cast<int64_t>(found) + 1;
}

// Hashes the whole stream from position 0, mixed with its size and `seed`, whatever the stream
// position, which is restored at the end. Words of four bytes are read little-endian, multiplied,
// shifted and folded into h; one to three trailing bytes are folded in last, then h is mixed once
// more.
uint32_t GetHash(platform::Stream& stream, uint32_t seed) {
    constexpr uint32_t m = 0x5bd1e995;
    constexpr int r = 24;
    const int64_t saved = stream.Position();
    const int64_t size = stream.Size();
    // The size is the one reported before reading, so a stream that yields fewer bytes still
    // hashes with its reported size.
    uint32_t h = seed ^ static_cast<uint32_t>(size);
    stream.SetPosition(0);
    constexpr int64_t kBlock = 64 * 1024;  // a multiple of 4
    std::vector<uint8_t> block(static_cast<size_t>(kBlock));
    int64_t remaining = size;
    while (remaining > 0) {
        int64_t filled = 0;
        const int64_t want = std::min(kBlock, remaining);
        while (filled < want) {
            const int64_t got = stream.Read(block.data() + filled, want - filled);
            if (got <= 0) break;
            filled += got;
        }
        // A short read makes this the last pass: remaining becomes filled, then 0.
        if (filled < want) remaining = filled;  // the stream ended early
        remaining -= filled;
        const auto n = static_cast<size_t>(filled);
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            uint32_t k = static_cast<uint32_t>(block[i]) | static_cast<uint32_t>(block[i + 1]) << 8 |
                         static_cast<uint32_t>(block[i + 2]) << 16 | static_cast<uint32_t>(block[i + 3]) << 24;
            k *= m;
            k ^= k >> r;
            k *= m;
            h *= m;
            h ^= k;
        }
        // The 0 to 3 bytes left after whole words, added highest first.
        switch (n - i) {
            case 3:
                h ^= static_cast<uint32_t>(block[i + 2]) << 16;
                [[fallthrough]];
            case 2:
                h ^= static_cast<uint32_t>(block[i + 1]) << 8;
                [[fallthrough]];
            case 1:
                h ^= block[i];
                h *= m;
                break;
            default:
                break;
        }
        if (n - i != 0) break;  // only the last block can have a tail
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    stream.SetPosition(saved);
    return h;
}

// ---- dates ----

TqzDate PDFStringToDate(std::string_view text) {
    TqzDate date;
    // Without D: the default TqzDate comes back. The first D: is cut out wherever it sits, and
    // fields are then read by 1-based position in what remains: year at 1-4, month 5-6, day 7-8,
    // hour 9-10, minute 11-12, second 13-14.
    const size_t marker = text.find("D:");
    if (marker == std::string_view::npos) return date;
    std::string t(text.substr(0, marker));
    t += text.substr(marker + 2);
    // Two characters from a 1-based position, 0 when StringToInteger refuses them.
    const auto field = [&](size_t from1) { return StringToInteger(std::string_view(t).substr(from1 - 1, 2)); };
    const auto position = [&](char c) {
        const size_t p = t.find(c);
        return p == std::string::npos ? size_t{0} : p + 1;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (t.size() >= 4) year = StringToInteger(std::string_view(t).substr(0, 4));
    if (t.size() >= 6) month = field(5);
    if (t.size() >= 8) day = field(7);
    if (t.size() >= 10) hour = field(9);
    // Out-of-range fields fall back to 1 for month and day and to 0 for time; the day is not
    // checked against its month, and the year is taken as read.
    if (month <= 0 || month > 12) month = 1;
    if (day <= 0 || day > 31) day = 1;
    if (hour < 0 || hour > 23) hour = 0;  // hour 0 is midnight
    // Each is the 1-based position of the first such mark, 0 when absent. Minutes are read unless
    // a mark sits at position 11, right after the hour.
    const size_t plus = position('+'), minus = position('-'), zulu = position('Z');
    const bool anyMark = plus != 0 || minus != 0 || zulu != 0;
    if (t.size() >= 12 && plus != 11 && minus != 11 && zulu != 11) minute = field(11);
    if (minute < 0 || minute >= 60) minute = 0;
    // Seconds are read only when a mark follows them at position 15, or when no mark exists and
    // the text is exactly 14 characters; the zone itself is not applied to any field.
    if (t.size() >= 14 && ((!anyMark && t.size() == 14) || plus == 15 || minus == 15 || zulu == 15)) {
        second = field(13);
    }
    if (second < 0 || second >= 60) second = 0;
    date.Year = static_cast<uint16_t>(year);
    date.Month = static_cast<uint16_t>(month);
    date.Day = static_cast<uint16_t>(day);
    date.Hour = static_cast<uint16_t>(hour);
    date.Minute = static_cast<uint16_t>(minute);
    date.Second = static_cast<uint16_t>(second);
    return date;
}

std::string DateToPDFString(const TqzDate& date) {
    const auto two = [](uint16_t v) {
        std::string s = std::to_string(v);
        return v < 10 ? "0" + s : s;
    };
    // The year in plain decimal without padding, other fields padded to two digits, and no zone:
    // year 999 is written as 999.
    return "D:" + std::to_string(date.Year) + two(date.Month) + two(date.Day) + two(date.Hour) +
           two(date.Minute) + two(date.Second);
}

bool SerialDateToDate(double value, TqzDate& date) {
    using namespace std::chrono;
    constexpr double kFirstDay = -693593;  // 0001-01-01
    constexpr double kLastDay = 2958465;   // 9999-12-31
    // Accepts day numbers from kFirstDay up to, not including, kLastDay + 1, so every fraction of
    // the last day is in range.
    if (!std::isfinite(value) || value < kFirstDay || value >= kLastDay + 1) return false;
    // The time of day is the fraction's magnitude, also for days before
    // 1899-12-30.
    const double whole = std::trunc(value);
    // Worked: -1.25 takes whole -1, the day before day 0, and the fraction's magnitude 0.25, that
    // is 21600 seconds, giving 06:00:00.
    const year_month_day ymd{sys_days{1899y / December / 30} + days{static_cast<int64_t>(whole)}};
    int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
    // A fraction within half a second of a whole day rounds to 86400 and is held at 23:59:59
    // rather than rolling into the next day.
    if (seconds >= 86400) seconds = 86399;
    date.Year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
    date.Month = static_cast<uint16_t>(static_cast<unsigned>(ymd.month()));
    date.Day = static_cast<uint16_t>(static_cast<unsigned>(ymd.day()));
    date.Hour = static_cast<uint16_t>(seconds / 3600);
    date.Minute = static_cast<uint16_t>(seconds / 60 % 60);
    date.Second = static_cast<uint16_t>(seconds % 60);
    return true;
}

}  // namespace qz::core
