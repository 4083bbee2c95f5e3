/*
 * Fills the document layer's factory table, reached through ContentFactories(), with lambdas that
 * build content objects: colour spaces, graphics states, fonts, XObjects, patterns, shading
 * patterns and page contents. This lets document code create them without naming content classes.
 * Each lambda forwards to a content-side Make function or constructor, turning the document and
 * page references into pointers and reordering arguments where the callee expects another order.
 * Call RegisterContentFactories before document code needs any of these objects.
 */
#include "content/ContentSetup.h"

#include "content/colour/PDColorSpace.h"
#include "content/colour/PDPattern.h"
#include "content/device/PDContents.h"
#include "content/device/PDXObject.h"
#include "content/fonts/PDFont.h"
#include "content/state/PDGState.h"
#include "document/ContentFactories.h"
#include "document/PDPage.h"
#include "document/PDResource.h"

namespace qz::content {

// Each assignment replaces one entry of the table, so a second call only puts equal lambdas back
// in place.
void RegisterContentFactories() {
    document::ContentFactories().ColorSpace =
        [](core::TqzPDBaseObject* object,
           const std::string& name) -> std::unique_ptr<document::TqzPDColorSpace> {
        return MakeColorSpace(object, name);
    };
    document::ContentFactories().GState =
        [](document::TqzPDDocument& document, const std::string& name,
           core::TqzPDBaseObject* object,
           document::TqzPDResource* resource) -> std::unique_ptr<document::TqzPDGState> {
        // The constructor takes the resource before the object and name, unlike the factory's own
        // parameter order.
        return std::make_unique<TqzPDGState>(&document, resource, object, name);
    };
    document::ContentFactories().Font =
        [](document::TqzPDDocument& document, document::TqzPDResource* resource, core::TqzPDBaseObject* fontDict,
           const std::string& tag) -> std::unique_ptr<document::TqzPDFont> {
        // MakeFont takes the tag before the font dictionary, the reverse of the factory's order.
        return MakeFont(&document, resource, tag, fontDict);
    };
    document::ContentFactories().XObject = [](document::TqzPDDocument& document, document::TqzPDResource* resource,
                           const std::string& name,
                           core::TqzPDBaseObject* object) -> std::unique_ptr<document::TqzPDXObject> {
        return MakeXObject(&document, resource, name, object);
    };
    document::ContentFactories().Pattern = [](document::TqzPDDocument& document, document::TqzPDResource* resource,
                                              core::TqzPDBaseObject* object, const std::string& tag)
        -> std::unique_ptr<document::TqzPDPattern> { return MakePattern(&document, resource, tag, object); };
    // Shading patterns have their own entry, with the same swap of tag and object as ordinary
    // patterns.
    document::ContentFactories().ShaddingPattern = [](document::TqzPDDocument& document,
                                                      document::TqzPDResource* resource,
                                                      core::TqzPDBaseObject* object, const std::string& tag)
        -> std::unique_ptr<document::TqzPDPattern> { return MakeShaddingPattern(&document, resource, tag, object); };
    document::ContentFactories().Contents = [](document::TqzPDDocument& document, document::TqzPDPage& page,
                            core::TqzPDBaseObject* contents) -> std::unique_ptr<core::TqzPDElement> {
        // The contents object is returned as a generic core element, not as a content type.
        return std::make_unique<TqzPDContents>(&document, &page, contents);
    };
}

}  // namespace qz::content
