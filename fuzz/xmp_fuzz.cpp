// XMP packets: the input is packet text. It is kept in step with a set of
// information values (twice: the second time must change nothing), given a
// custom property of each schema (a packet that is XML must stay XML), and
// read as a PDF date.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "component/XmpPacket.h"
#include "platform/XmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qz::component;
    const std::string_view packet(reinterpret_cast<const char*>(data), size);

    const TqzXmpInfoValues values{.Title = "T & <t>",
                                  .Author = "A 'a'",
                                  .Subject = "S",
                                  .Keywords = "k",
                                  .Creator = "C",
                                  .Producer = "P",
                                  .CreateDate = "2021-03-04T09:05:07+01:00",
                                  .ModifyDate = "2024-02-29T23:59:58Z"};
    try {
        if (const std::optional<std::string> synced = SyncXMPPacket(packet, values)) {
            // A packet once in step stays so: otherwise every save would
            // write it anew.
            if (SyncXMPPacket(*synced, values).has_value()) std::abort();
        }
    } catch (const std::exception&) {
        // A clean refusal.
    }

    bool isXml = true;
    try {
        qz::platform::XmlDocument document;
        document.LoadFromBytes(packet);
    } catch (const std::exception&) {
        isXml = false;
    }
    for (int schema = 0; schema <= static_cast<int>(TqzCustomInfoSchema::scPagedText); ++schema) {
        std::string updated;
        try {
            updated = UpdateXMPPacket(std::string(packet), static_cast<TqzCustomInfoSchema>(schema), "Name",
                                      "v & <'\">");
        } catch (const std::exception&) {
            continue;
        }
        // A packet that was XML stays XML.
        if (isXml) {
            try {
                qz::platform::XmlDocument document;
                document.LoadFromBytes(updated);
            } catch (const std::exception&) {
                std::abort();
            }
        }
    }
    PDFDateToXmpDate(packet);
    return 0;
}
