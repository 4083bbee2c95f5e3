// Form fields of a whole file: the catalog's walk of the field tree, every
// getter of every field's kind, the pages' lists (widgets as their fields),
// then each field given a value and read again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "document/PDCatalog.h"
#include "document/PDDocument.h"
#include "document/PDPage.h"
#include "forms/FormsSetup.h"
#include "forms/annotations/PDAnnot.h"
#include "forms/fields/PDButtonFields.h"
#include "forms/fields/PDFormField.h"
#include "forms/fields/PDTextChoiceFields.h"
#include "fuzz/AnnotWalk.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace qz::forms;
using qz::fuzz::Guarded;

// Fields, pages and options read from one input at most: enough for any
// fuzz-sized file, few enough that one input never takes minutes.
constexpr size_t kMaxFields = 256;
constexpr int32_t kFieldsMaxPages = 16;
constexpr int32_t kMaxOptionsRead = 64;

// Only the first cast that succeeds runs, so each field is read as one kind; a combo box is read
// as a choice box with its editable flag added. Every getter sits in its own Guarded call, so one
// refusal does not skip the getters after it.
void ReadKind(TqzPDFormField& field) {
    if (auto* box = dynamic_cast<TqzPDFormCheckBox*>(&field)) {
        Guarded([&] { box->GetIsChecked(); });
        Guarded([&] { box->GetSymbol(); });
        Guarded([&] {
            // The file's option count is capped at kMaxOptionsRead; a zero or negative count reads
            // nothing.
            for (int32_t i = 0; i < std::min(box->GetOptionCount(), kMaxOptionsRead); ++i) box->GetOption(i);
        });
    } else if (auto* button = dynamic_cast<TqzPDFormPushButton*>(&field)) {
        Guarded([&] { button->GetNormalCaption(); });
        Guarded([&] { button->GetRollOverCaption(); });
        Guarded([&] { button->GetDownCaption(); });
    } else if (auto* radio = dynamic_cast<TqzPDFormRadioButton*>(&field)) {
        Guarded([&] { radio->GetSelectedItemIndex(); });
        Guarded([&] { radio->GetSymbol(); });
        Guarded([&] { radio->GetAtleastOneSelectedItem(); });
        Guarded([&] {
            for (int32_t i = 0; i < std::min(radio->GetItemCount(), kMaxOptionsRead); ++i) {
                // An index that yields no radio item is skipped rather than read.
                if (TqzPDRadioItem* item = radio->GetRadioItem(i)) qz::fuzz::ReadEverything(*item);
            }
        });
    } else if (auto* text = dynamic_cast<TqzPDFormTextField*>(&field)) {
        Guarded([&] { text->GetMaxLength(); });
        Guarded([&] { text->GetIsComb(); });
        Guarded([&] { text->GetIsMultiLine(); });
        Guarded([&] { text->GetIsPasswordField(); });
        Guarded([&] { text->GetIsFileSelect(); });
        Guarded([&] { text->GetIsDoNotScroll(); });
        Guarded([&] { text->GetIsDoNotSpellCheck(); });
    } else if (auto* choice = dynamic_cast<TqzPDFormChoiceBox*>(&field)) {
        Guarded([&] {
            for (int32_t i = 0; i < std::min(choice->GetOptionCount(), kMaxOptionsRead); ++i) {
                choice->GetOptions(i);
                choice->GetExportOptions(i);
            }
        });
        Guarded([&] { choice->GetIsMultiSelect(); });
        Guarded([&] { choice->GetIsSortedList(); });
        // The combo box check is made on the choice pointer, so it only runs for fields already
        // taken as choice boxes.
        if (auto* combo = dynamic_cast<TqzPDFormComboBox*>(choice)) Guarded([&] { combo->GetIsEditable(); });
    }
}

// The getters shared by all kinds come first, each guarded alone, then the kind's own getters,
// then the shared walk over whatever else the field exposes.
void ReadField(TqzPDFormField& field) {
    Guarded([&] { field.GetValue(); });
    Guarded([&] { field.GetDefaultValue(); });
    Guarded([&] { field.GetFieldName(); });
    Guarded([&] { field.GetAltFieldName(); });
    Guarded([&] { field.GetPreferences(); });
    Guarded([&] { field.GetJustification(); });
    Guarded([&] { field.GetOrientation(); });
    Guarded([&] { field.GetRotationAngle(); });
    Guarded([&] { field.GetBackGroundColor(); });
    Guarded([&] { field.GetBorderColor(); });
    Guarded([&] { field.GetTransparent(); });
    Guarded([&] { field.GetNeedAppearances(); });
    ReadKind(field);
    qz::fuzz::ReadEverything(field);
}

// A value every kind takes: an option of a choice field, a state of a button,
// else text from the input.
void Fill(TqzPDFormField& field, const std::u16string& text) {
    Guarded([&] {
        if (auto* box = dynamic_cast<TqzPDFormCheckBox*>(&field)) {
            // Flipping the state read just before guarantees that the value written differs from
            // the stored one.
            box->SetIsChecked(!box->GetIsChecked());
        } else if (auto* radio = dynamic_cast<TqzPDFormRadioButton*>(&field)) {
            // Selects the first item when there is one, else passes -1 for no selection, so an
            // empty group is never given an index past its end.
            radio->SetSelectedItemIndex(radio->GetItemCount() > 0 ? 0 : -1);
        } else if (auto* combo = dynamic_cast<TqzPDFormComboBox*>(&field)) {
            combo->SetSelectedItemIndex(0);
        } else {
            // Text fields, plain choice boxes and any other kind take the text built from the
            // input.
            field.SetValue(text);
        }
    });
    // Reading again after the set runs every getter over the new value and over any appearance the
    // set rebuilt.
    ReadField(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The setup and factory registration run once per process, on the first input, not once per
    // input.
    static const bool ready = [] {
        qz::fuzz::Setup();
        RegisterFormsFactories();
        return true;
    }();
    (void)ready;
    qz::document::TqzPDDocument doc;
    try {
        doc.LoadDocument(qz::fuzz::MemoryFile(data, size));
    } catch (const std::exception&) {
        return 0;  // a clean refusal
    }
    // Gathered before any reading, so the later fill pass works on the same list of fields.
    std::vector<TqzPDFormField*> fields;
    Guarded([&] {
        if (qz::document::TqzPDCatalog* catalog = doc.GetCatalog()) {
            for (qz::core::TqzPDElement* element : catalog->GetFormFieldList()) {
                // Collection stops at kMaxFields entries; elements of the walk that are not form
                // fields are skipped without counting.
                if (fields.size() >= kMaxFields) break;
                if (auto* field = dynamic_cast<TqzPDFormField*>(element)) fields.push_back(field);
            }
        }
    });
    for (TqzPDFormField* field : fields) ReadField(*field);
    int32_t pages = 0;
    Guarded([&] { pages = std::min(doc.GetPageCount(), kFieldsMaxPages); });
    for (int32_t n = 1; n <= pages; ++n) {
        Guarded([&] {
            if (qz::document::TqzPDPage* page = doc.GetPage(n)) {
                // The page's annotations are cut to kMaxFields; only those that are also form
                // fields are read, so widgets are read as their fields.
                std::vector<TqzPDAnnot*> annots = AnnotsOf(*page);
                if (annots.size() > kMaxFields) annots.resize(kMaxFields);
                for (TqzPDAnnot* annot : annots) {
                    if (auto* field = dynamic_cast<TqzPDFormField*>(annot)) ReadField(*field);
                }
            }
        });
    }
    // The character comes from the middle byte of the input and is followed by a line break and x,
    // so text fields also get a multi-line value; for a 10-byte input it is data[5]. Empty input
    // gives empty text.
    const std::u16string text = size > 0 ? std::u16string(1, static_cast<char16_t>(data[size / 2])) + u"\r\nx" : u"";
    // Only fields from the catalog's walk are filled, after every read, so the earlier reads saw
    // the file's own values.
    for (TqzPDFormField* field : fields) Fill(*field, text);
    return 0;
}
