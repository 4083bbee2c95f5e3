#pragma once
// TqzPDCatalog: the model element over the document catalog (the trailer's
// /Root dictionary). The document model makes it while loading and owns it.
// It hands out, each made on first use and kept, the page tree, the viewer
// preferences, the /AcroForm dictionary and the XMP metadata copy; it reads
// and writes the page layout, the page mode and the document-level actions;
// and its Update, run by the document's save, has the page tree (and the
// other sub-elements made) write themselves back. It owns the page tree,
// viewer preferences, outline root and XFA document it made.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/PDElement.h"
#include "document/FormsFactories.h"
#include "platform/Streams.h"

namespace qz::core {
class TqzPDArray;
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::document {

class TqzPDAction;
class TqzPDBookmark;
class TqzPDDestination;
class TqzPDDocument;
class TqzPDPage;
class TqzPDPageTree;
class TqzPDViewerPref;
class TqzPDXFADocument;

enum class TqzPDLayoutMode : uint8_t {
    lmNone,
    lmSinglePage,
    lmOneColumn,
    lmTwoColumnLeft,
    lmTwoColumnRight,
    lmTwoPageLeft,
    lmTwoPageRight,
};

enum class TqzPDPageMode : uint8_t {
    pmNone,
    pmUseNone,
    pmUseThumbs,
    pmUseBookmarks,
    pmFullScreen,
    pmOCVisible,
    pmAttachmentsVisible,
};

enum class TqzDocActionTrigger : uint8_t {
    atBeforeDocClose,
    atBeforeDocSave,
    atAfterDocSave,
    atBeforeDocPrint,
    atAfterDocPrint,
    atBeforeDocOpen,
};

struct TqzPDOutlineFlag;

class TqzPDCatalog : public core::TqzPDElement {
public:
    TqzPDCatalog(TqzPDDocument* document, core::TqzPDElement* parentElement, core::TqzPDBaseObject* baseObject);
    ~TqzPDCatalog() override;
    TqzPDCatalog(const TqzPDCatalog&) = delete;
    TqzPDCatalog& operator=(const TqzPDCatalog&) = delete;

    // The page tree, then the viewer preferences and the XFA document, each
    // when made, write themselves back. The catalog dictionary itself is
    // left as it is.
    void Update() override;

    TqzPDDocument* GetDocument() const { return FDocument; }
    // The catalog dictionary; none when the catalog has no dictionary.
    core::TqzPDDictionary* GetDict() const;

    // Made on first use over /Pages; ExNoPageTreeObj when /Pages is not a
    // dictionary.
    TqzPDPageTree* GetPageTree();
    // Reads the page tree when the catalog has one, so that the next Update
    // writes it back flat with the pages really found.
    void ReadPageTree();
    TqzPDPage* GetPage(int32_t pageNumber);
    // Made on first use over /ViewerPreferences, which is added (empty,
    // direct) when missing.
    TqzPDViewerPref* GetViewerPref();

    TqzPDLayoutMode GetPageLayout();
    void SetPageLayout(TqzPDLayoutMode value);
    TqzPDPageMode GetPageMode();
    void SetPageMode(TqzPDPageMode value);

    // atBeforeDocOpen: /OpenAction := CreateActionDict(action). The other
    // triggers take only a JavaScript action (else "Java Script Action
    // required", nothing written) as << /S /JavaScript /JS (...) >> under
    // their /AA key. Nothing happens without a dictionary.
    void AddAction(TqzPDAction& action, TqzDocActionTrigger triggerType);
    // Removes the trigger's entry from /AA; /OpenAction is never removed.
    void RemoveAction(TqzDocActionTrigger triggerType);
    // A new direct action dictionary written from `action`; the caller
    // places it.
    std::unique_ptr<core::TqzPDDictionary> CreateActionDict(TqzPDAction& action);
    // The destination as a new direct array, its numbers as they stand.
    std::unique_ptr<core::TqzPDArray> CreateDestArray(TqzPDDestination& destination);
    // Removes /Perms; a save starts with it.
    void RemovePerms();

    // The /AcroForm dictionary, kept once found; none while absent.
    core::TqzPDDictionary* GetAcroFormFieldDict();
    void RemoveXFA();

    // A copy of the /Metadata stream's decoded data, made on first use and
    // kept (left positioned at its end); none without a metadata stream.
    // Raises platform::EXmlError past platform::kMaxXmlBytes.
    std::shared_ptr<platform::MemoryStream> GetMetadata();
    // A new indirect /Metadata stream holding `metadata`; the kept copy is
    // dropped, so GetMetadata reads the new one.
    void SetXMPMetadata(const std::string& metadata);

    // The outline root, made on first use over /Outlines; without one, a
    // new empty outline dictionary becomes /Outlines.
    TqzPDBookmark* GetBookmarkRoot();
    // The outline root when it has been made; nothing is made here.
    TqzPDBookmark* GetMadeBookmarkRoot() const { return FBookmarkRoot.get(); }
    // The first outline item of a document without outlines, with the
    // destination (when given and with a display option) or else the
    // action, in a new outline dictionary; the item becomes the root handed
    // out. A document with outlines gets nothing new: its root is returned.
    TqzPDBookmark* InsertNewBookmark(const std::string& title, TqzPDDestination* destination,
                                     const TqzPDOutlineFlag& outlineFlag, TqzPDAction* action);
    TqzPDBookmark* CreateNewBookmark(const std::string& title, TqzPDAction* action, const TqzPDOutlineFlag& outlineFlag) {
        return InsertNewBookmark(title, nullptr, outlineFlag, action);
    }
    TqzPDBookmark* CreateNewBookmark(const std::string& title, TqzPDDestination* destination,
                                     const TqzPDOutlineFlag& outlineFlag) {
        return InsertNewBookmark(title, destination, outlineFlag, nullptr);
    }

    // The field element of a field or widget dictionary: the field whose
    // dictionary it is, else the field of its /Parent; none otherwise. The
    // form is walked on first need, and again when /Fields has grown or
    // shrunk since (elements already made are kept).
    core::TqzPDElement* GetAcroFormField(core::TqzPDBaseObject* formFieldObj);
    // Walks /Fields of `acroFormDict` afresh: every node with its own /FT
    // becomes a field element (the forms layer's maker), named through its
    // parents, with the values its ancestors hand down. Iterative; a node
    // met twice (a loop, or a field listed twice) is walked once, and nodes
    // deeper than kMaxFieldTreeDepth are not walked.
    void ProcessAcroFormField(core::TqzPDDictionary* acroFormDict);
    // The fields of the last walk in walk order (walking first when none
    // was made); elements of the document's store. Changed only through
    // AddFormFieldElement and RemoveFormFieldElement, which keep the lookup
    // index of GetAcroFormField current.
    std::vector<core::TqzPDElement*>& GetFormFieldList();
    // Walks the form again when /Fields has changed length since the last
    // walk (as after a merge joined fields), keeping the elements already
    // made; true when it walked.
    bool RefreshFormFields();
    // The form's XFA packets, read on first use from /XFA (an array of
    // packet names and streams, or one stream holding the whole XDP). None
    // without packets, and none when they cannot be read (not XML, too
    // large, a stream that fails to decode): the XFA is then left as it
    // stands and GetXFAError says why.
    TqzPDXFADocument* GetPDXFADoc();
    const std::string& GetXFAError() const { return FXFAError; }

    // A field element made after the walk (a field added to a page) joins
    // the form's field list; a removed field leaves it, so that lookups
    // through the list never reach a field the form no longer has.
    void AddFormFieldElement(core::TqzPDElement* element);
    void RemoveFormFieldElement(core::TqzPDElement* element);

private:
    // /Dest (written as it stands) or /A of the first outline item.
    void WriteOutlineTarget(core::TqzPDDictionary& item, TqzPDDestination* destination, TqzPDAction* action);

    TqzPDDocument* FDocument;
    std::unique_ptr<TqzPDPageTree> FPageTree;
    std::unique_ptr<TqzPDBookmark> FBookmarkRoot;
    TqzPDLayoutMode FPageLayout = TqzPDLayoutMode::lmNone;
    TqzPDPageMode FPageMode = TqzPDPageMode::pmNone;
    std::shared_ptr<platform::MemoryStream> FMetadata;
    std::unique_ptr<TqzPDViewerPref> FViewerPref;
    core::TqzPDDictionary* FAcroFormFields = nullptr;
    std::unique_ptr<TqzPDXFADocument> FPDXFADoc;
    std::string FXFAError;
    std::vector<core::TqzPDElement*> FFormFieldList;
    bool FFormFieldsWalked = false;
    // Field elements by their dictionary's object number, rebuilt when the
    // list has changed size.
    std::unordered_map<uint32_t, core::TqzPDElement*> FFieldIndex;
    size_t FFieldIndexSize = 0;
    // The length of /Fields when the form was walked (-1: none); a lookup
    // that finds nothing walks again when it has changed.
    int32_t FWalkedFieldsLength = -1;
};

// Field trees deeper than this are damage or an attack (real forms nest a
// few levels): the nodes below are not walked.
inline constexpr int32_t kMaxFieldTreeDepth = 256;

}  // namespace qz::document
