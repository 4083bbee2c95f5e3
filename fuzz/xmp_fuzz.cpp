// XMP packets: the input is packet text. It is kept in step with a set of
// information values (twice: the second time must change nothing), given a
// custom property of each schema, and read as a PDF date.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "component/XmpPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qz::component;
    const std::string_view packet(reinterpret_cast<const char*>(data), size);

    TqzXmpInfoValues values;
    values.Title = "T & <t>";
    values.Author = "A 'a'";
    values.Subject = "S";
    values.Keywords = "k";
    values.Creator = "C";
    values.Producer = "P";
    values.CreateDate = "2021-03-04T09:05:07+01:00";
    values.ModifyDate = "2024-02-29T23:59:58Z";
    try {
        if (const std::optional<std::string> synced = SyncXMPPacket(packet, values)) {
            // A packet once in step stays so: otherwise every save would
            // write it anew.
            if (SyncXMPPacket(*synced, values).has_value()) std::abort();
        }
    } catch (const std::exception&) {
        // A clean refusal.
    }

    for (int schema = 0; schema <= static_cast<int>(TqzCustomInfoSchema::scPagedText); ++schema) {
        try {
            UpdateXMPPacket(std::string(packet), static_cast<TqzCustomInfoSchema>(schema), "Name", "v & <'\">");
        } catch (const std::exception&) {
        }
    }
    PDFDateToXmpDate(packet);
    return 0;
}
