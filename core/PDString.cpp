/*
 * Implements the PDF string object, whose value is a literal string's raw bytes or a hexadecimal
 * string's digit text, along with the conversions between forms and the text writer. Hex digits
 * are decoded only when IsHex accepts the whole value; otherwise the stored text is returned
 * unchanged. WriteStringText escapes literal bytes and writes only valid digits for hex strings.
 */
#include "core/PDString.h"

#include "core/Conversions.h"
#include "core/SaveContext.h"
#include "platform/CodePage.h"

namespace qz::core {

// The reserve allows one escape per eight bytes. Bytes outside the switch, NUL and bytes above 127
// included, are copied as they are; "a(b)" becomes "a\(b\)".
std::string EscapeLiteral(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '(': out += "\\("; break;
            case ')': out += "\\)"; break;
            case '\\': out += "\\\\"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::unique_ptr<TqzPDString> TqzPDString::CreateForHex(std::string_view text) {
    return std::make_unique<TqzPDString>(StringToHex(platform::CodePageToUtf16(text)), true);
}

std::string TqzPDString::GetHexToString() const {
    // Damaged digits such as "4G" fail IsHex, and the stored text is returned unchanged.
    if (FIsHex && IsHex(FValue)) return HexToString(FValue);
    return FValue;
}

void TqzPDString::SetHexToString(std::string_view value) {
    if (FIsHex) {
        FValue = StringToHex(platform::CodePageToUtf16(value));
    } else {
        FValue = value;
    }
}

std::string TqzPDString::GetBytes() const {
    if (FIsHex && IsHex(FValue)) return HexToByteArray(FValue);
    return FValue;
}

// Unlike Assign, the changed and written flags are copied too.
std::unique_ptr<TqzPDBaseObject> TqzPDString::Clone() const {
    auto copy = std::make_unique<TqzPDString>(FValue, FObjNumber, FGenNumber, FIsHex);
    copy->FIsChanged = FIsChanged;
    copy->FIsWritten = FIsWritten;
    return copy;
}

void TqzPDString::Assign(const TqzPDBaseObject& source) {
    TqzPDBaseObject::Assign(source);
    if (const auto* s = dynamic_cast<const TqzPDString*>(&source)) FValue = s->FValue;
}

void TqzPDString::WriteText(TqzSaveContext& context) { WriteStringText(context, FValue, FIsHex); }

void WriteStringText(TqzSaveContext& context, std::string_view value, bool isHex) {
    if (isHex) {
        context.Write("<");
        if (IsHex(value)) {
            context.Write(value);
        } else {
            // Damaged input can leave other bytes between the brackets; readers
            // skip them, and writing them back would make the output invalid.
            std::string digits;
            // Each byte is tested alone, so "4 8x6" writes "486"; the count of digits may come out
            // odd.
            for (char c : value)
                if (IsHex(std::string_view(&c, 1))) digits.push_back(c);
            context.Write(digits);
        }
        context.Write(">");
    } else {
        context.Write("(");
        context.Write(EscapeLiteral(value));
        context.Write(")");
    }
}

}  // namespace qz::core
