// Document and page actions added and removed through the component, read
// back after a save by pikepdf (data/document_actions.py).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "component/PDFDocument.h"
#include "component/tests/ComponentTestSupport.h"

namespace qz::component {
namespace {

// The action lines document_actions.py prints for `pdf`.
std::vector<std::string> ActionFacts(const fs::path& pdf) {
    // Runs document_actions.py under python3 on the saved file and keeps each non-empty line of
    // its output as one fact. The caller compares the whole vector, so the order of the lines
    // matters.
    const testing::RunResult run = testing::RunProgram(
        {"/usr/bin/python3", std::string(QZ_TEST_DATA_DIR) + "/document_actions.py", pdf.string()});
    // Throws rather than returning an empty list. Otherwise a failed script would look like a file
    // with no actions and pass the cases that expect none.
    if (!run.Succeeded()) throw testing::ToolError("document_actions.py " + pdf.string() + ": " + run.Describe());
    std::vector<std::string> lines;
    std::string line;
    // Splits the output at '\n'. An empty line, such as a blank line or the second half of "\n\n",
    // is skipped rather than kept as an empty fact.
    for (char c : run.out) {
        if (c != '\n') {
            line += c;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    // Keeps a last line that has no trailing newline.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A component holding three marked pages (612 x 792 points), lengths in points.
std::unique_ptr<TqzPDFDocument> Loaded(const testing::TempDir& dir) {
    // Lengths are set to points, so coordinates given to an action are read as points from the
    // page's top. For example, top 100 on a 792-point page is written as 692.
    auto component = std::make_unique<TqzPDFDocument>();
    // A failed load is reported but does not stop the test, so the case still runs and fails on
    // its facts.
    EXPECT_TRUE(component->LoadFromFile(WriteMarkedPdf(dir, "in.pdf", 3, "P"), ""));
    component->SetMeasurementUnit(TqzMeasurementUnit::muPoints);
    return component;
}

std::vector<std::string> SavedFacts(TqzPDFDocument& component, const testing::TempDir& dir) {
    // Every case in a test writes the same out.pdf, so each save replaces the one before.
    const fs::path out = dir.File("out.pdf");
    component.SaveToFile(out, false, false);
    // The file must pass qpdf's check before its actions are read.
    EXPECT_TRUE(testing::QpdfCheckPasses(out));
    return ActionFacts(out);
}

// Returns an owning pointer because the holders below take raw pointers. The action must stay
// alive until the add has been made.
std::unique_ptr<TqzPDFJavaScriptAction> Script(const std::string& text) {
    auto action = std::make_unique<TqzPDFJavaScriptAction>();
    action->SetJavaScript(text);
    return action;
}

std::unique_ptr<TqzPDFURIAction> Uri(const std::string& text) {
    auto action = std::make_unique<TqzPDFURIAction>();
    action->SetURI(text);
    return action;
}

// Each case gets a freshly loaded component, so no case sees the actions of another.
TEST(DocumentActions, AddedActionsAreWhatPikepdfReads) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-doc-actions");
    struct Case {
        const char* what;
        std::function<void(TqzPDFDocument&)> add;
        std::vector<std::string> facts;
    };
    const std::vector<Case> cases = {
        {"open go-to and a print script",
         [](TqzPDFDocument& c) {
             // Page 2 becomes destination index 1 and top 100 becomes 792 - 100 = 692. Left 72 and
             // zoom 1.5 pass through, giving "GoTo 1 XYZ 72 692 1.5".
             TqzPDFGoToAction open(2, TqzPDFDestinationType::dtXYZ, 72, 100, 1.5);
             auto print = Script("print()");
             // The first argument of the holder becomes the open action. The second is bound to
             // the trigger, which here is the print event, read back under the key WP.
             c.AddDocumentLevelAction(
                 TqzPDFDocumentLevelAction(&open, print.get(), TqzDocActionTriggers::aatBeforeDocPrint));
         },
         {"open GoTo 1 XYZ 72 692 1.5", "doc WP JavaScript print()"}},
        {"a script on every other document event",
         [](TqzPDFDocument& c) {
             // Each remaining document trigger is expected under its own key: close as WC, save as
             // WS, saved as DS and printed as DP.
             const std::vector<std::pair<TqzDocActionTriggers, std::string>> events = {
                 {TqzDocActionTriggers::aatBeforeDocClose, "close"},
                 {TqzDocActionTriggers::aatBeforeDocSave, "save"},
                 {TqzDocActionTriggers::aatAfterDocSave, "saved"},
                 {TqzDocActionTriggers::aatAfterDocPrint, "printed"}};
             for (const auto& [trigger, text] : events) {
                 auto script = Script(text);
                 // With no open action, only the event's script is added.
                 c.AddDocumentLevelAction(TqzPDFDocumentLevelAction(nullptr, script.get(), trigger));
             }
         },
         {"doc DP JavaScript printed", "doc DS JavaScript saved", "doc WC JavaScript close",
          "doc WS JavaScript save"}},
        {"any kind as the additional action of the document's opening",
         [](TqzPDFDocument& c) {
             // A URI bound to the opening trigger is read back as the open action itself, not as
             // an event entry.
             auto uri = Uri("https://example.org/a");
             c.AddDocumentLevelAction(
                 TqzPDFDocumentLevelAction(nullptr, uri.get(), TqzDocActionTriggers::aatBeforeDocOpen));
         },
         {"open URI https://example.org/a"}},
        {"a remote go-to as the open action",
         [](TqzPDFDocument& c) {
             // A remote go-to keeps its file name. Page 3 becomes index 2, giving "GoToR other.pdf
             // 2 Fit".
             TqzPDFGoToRAction open(3, TqzPDFDestinationType::dtFit);
             open.SetFileName("other.pdf");
             // An empty trigger with no event action adds only the open action.
             c.AddDocumentLevelAction(TqzPDFDocumentLevelAction(&open, nullptr, {}));
         },
         {"open GoToR other.pdf 2 Fit"}},
        {"page scripts and a page go-to, converted like the document's",
         [](TqzPDFDocument& c) {
             auto opened = Script("opened()");
             // The page number given to AddPageLevelAction is 1-based and appears unchanged in the
             // facts ("page 2"). The opening trigger is read under O.
             c.AddPageLevelAction(TqzPDFPageLevelAction(opened.get(), TqzPageActionTriggers::aatBeforePageOpen), 2);
             // The go-to's page 1 becomes index 0, and FitH 50 becomes 792 - 50 = 742. This is the
             // same conversion as for document actions, read under the page's C key.
             TqzPDFGoToAction back(1, TqzPDFDestinationType::dtFitH, 50);
             c.AddPageLevelAction(TqzPDFPageLevelAction(&back, TqzPageActionTriggers::aatAfterPageClose), 2);
             auto last = Script("last()");
             c.AddPageLevelAction(TqzPDFPageLevelAction(last.get(), TqzPageActionTriggers::aatAfterPageClose), 3);
         },
         {"page 2 C GoTo 0 FitH 742", "page 2 O JavaScript opened()", "page 3 C JavaScript last()"}},
        {"holders without a model action add nothing",
         [](TqzPDFDocument& c) {
             // An action built on nullptr holds no model action. Neither it nor a
             // default-constructed holder adds anything, at document or page level.
             TqzPDFAction empty(nullptr);
             c.AddDocumentLevelAction(
                 TqzPDFDocumentLevelAction(&empty, &empty, TqzDocActionTriggers::aatBeforeDocPrint));
             c.AddDocumentLevelAction(TqzPDFDocumentLevelAction());
             c.AddPageLevelAction(TqzPDFPageLevelAction(&empty, TqzPageActionTriggers::aatBeforePageOpen), 1);
             c.AddPageLevelAction(TqzPDFPageLevelAction(), 1);
         },
         {}},
    };
    // Every case reloads in.pdf into a new component, so the expected facts depend only on that
    // case's adds.
    for (const Case& c : cases) {
        auto component = Loaded(dir);
        c.add(*component);
        EXPECT_EQ(SavedFacts(*component, dir), c.facts) << c.what;
    }
}

// The same go-to wrapper is used for the open action, for a page action, and again for the open
// action.
TEST(DocumentActions, AGoToWrapperAddedTwiceLeadsToTheSamePlace) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-doc-actions-twice");
    auto component = Loaded(dir);
    // Switching to inches after the load means 1 in becomes 72 points and top 2 in becomes 792 -
    // 144 = 648. Page 3 becomes index 2.
    component->SetMeasurementUnit(TqzMeasurementUnit::muInches);
    TqzPDFGoToAction open(3, TqzPDFDestinationType::dtXYZ, 1, 2, 2);
    component->AddDocumentLevelAction(TqzPDFDocumentLevelAction(&open, nullptr, {}));
    component->AddPageLevelAction(TqzPDFPageLevelAction(&open, TqzPageActionTriggers::aatBeforePageOpen), 1);
    // The repeated open action yields one open line, not two, and it matches the first.
    component->AddDocumentLevelAction(TqzPDFDocumentLevelAction(&open, nullptr, {}));
    EXPECT_EQ(SavedFacts(*component, dir),
              (std::vector<std::string>{"open GoTo 2 XYZ 72 648 2", "page 1 O GoTo 2 XYZ 72 648 2"}));
    // Converting to points for the file leaves the wrapper's own values in inches.
    EXPECT_EQ(open.GetLeft(), 1);
    EXPECT_EQ(open.GetTop(), 2);
}

TEST(DocumentActions, RemovalTakesOutOnlyTheEventAskedFor) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-doc-actions-remove");
    struct Case {
        const char* what;
        std::function<void(TqzPDFDocument&)> remove;
        std::vector<std::string> facts;
    };
    // Every case starts from these five actions and lists which of them survive its removals.
    const std::vector<std::string> all = {"open GoTo 1 Fit", "doc WP JavaScript print()", "doc WS JavaScript save()",
                                          "page 2 C JavaScript close()", "page 2 O JavaScript open()"};
    const std::vector<Case> cases = {
        {"nothing", [](TqzPDFDocument&) {}, all},
        {"the print event",
         [](TqzPDFDocument& c) { c.RemoveExistingDocActions(TqzDocActionTriggers::aatBeforeDocPrint); },
         {all[0], all[2], all[3], all[4]}},
        {"the open action",
         [](TqzPDFDocument& c) { c.RemoveExistingDocActions(TqzDocActionTriggers::aatBeforeDocOpen); },
         {all[1], all[2], all[3], all[4]}},
        {"events without an action",
         [](TqzPDFDocument& c) {
             // Removing a trigger that has no action leaves everything in place and does not
             // throw.
             c.RemoveExistingDocActions(TqzDocActionTriggers::aatAfterDocSave);
             c.RemoveExistingPageActions(1, TqzPageActionTriggers::aatBeforePageOpen);
         },
         all},
        {"the page's close action",
         [](TqzPDFDocument& c) { c.RemoveExistingPageActions(2, TqzPageActionTriggers::aatAfterPageClose); },
         {all[0], all[1], all[2], all[4]}},
        {"everything",
         [](TqzPDFDocument& c) {
             // Removing the opening trigger takes out the open action. Together with print and
             // save, this clears every document entry.
             for (auto t : {TqzDocActionTriggers::aatBeforeDocOpen, TqzDocActionTriggers::aatBeforeDocPrint,
                            TqzDocActionTriggers::aatBeforeDocSave}) {
                 c.RemoveExistingDocActions(t);
             }
             for (auto t : {TqzPageActionTriggers::aatBeforePageOpen, TqzPageActionTriggers::aatAfterPageClose}) {
                 c.RemoveExistingPageActions(2, t);
             }
         },
         {}},
    };
    for (const Case& c : cases) {
        auto component = Loaded(dir);
        // Actions are rebuilt on each pass because each component is new and the owning pointers
        // end with the iteration.
        TqzPDFGoToAction open(2, TqzPDFDestinationType::dtFit);
        auto print = Script("print()");
        auto save = Script("save()");
        component->AddDocumentLevelAction(
            TqzPDFDocumentLevelAction(&open, print.get(), TqzDocActionTriggers::aatBeforeDocPrint));
        component->AddDocumentLevelAction(
            TqzPDFDocumentLevelAction(nullptr, save.get(), TqzDocActionTriggers::aatBeforeDocSave));
        auto pageOpen = Script("open()");
        auto pageClose = Script("close()");
        component->AddPageLevelAction(TqzPDFPageLevelAction(pageOpen.get(), TqzPageActionTriggers::aatBeforePageOpen),
                                      2);
        component->AddPageLevelAction(
            TqzPDFPageLevelAction(pageClose.get(), TqzPageActionTriggers::aatAfterPageClose), 2);
        c.remove(*component);
        EXPECT_EQ(SavedFacts(*component, dir), c.facts) << c.what;
    }
}

// Each case must throw with exactly the given message. The save that follows must then show no
// actions, so a refused request adds none of its parts, not even its valid open action.
TEST(DocumentActions, RefusedRequestsChangeNothing) {
    QZ_REQUIRE_TOOLS("qpdf");
    QZ_REQUIRE_PIKEPDF();
    testing::TempDir dir("qz-doc-actions-refused");
    struct Case {
        const char* what;
        std::function<void(TqzPDFDocument&)> add;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an open action with a URI for the save event",
         [](TqzPDFDocument& c) {
             // The save event accepts only a JavaScript action, so a URI there is refused even
             // though the open go-to is valid.
             TqzPDFGoToAction open(1, TqzPDFDestinationType::dtFit);
             auto uri = Uri("https://example.org");
             c.AddDocumentLevelAction(
                 TqzPDFDocumentLevelAction(&open, uri.get(), TqzDocActionTriggers::aatBeforeDocSave));
         },
         "Java Script Action required"},
        {"an open go-to to a page past the end",
         [](TqzPDFDocument& c) {
             // Pages run from 1 to 3 in the loaded document, so page 4 is refused.
             TqzPDFGoToAction open(4, TqzPDFDestinationType::dtFit);
             c.AddDocumentLevelAction(TqzPDFDocumentLevelAction(&open, nullptr, {}));
         },
         "Invalid page number (4)"},
        {"a script with a go-to to page 0 for the open event",
         [](TqzPDFDocument& c) {
             auto script = Script("x()");
             // A script is accepted as the open action here. It is the go-to's page 0 that is
             // refused.
             TqzPDFGoToAction goTo(0, TqzPDFDestinationType::dtFit);
             c.AddDocumentLevelAction(
                 TqzPDFDocumentLevelAction(script.get(), &goTo, TqzDocActionTriggers::aatBeforeDocOpen));
         },
         "Invalid page number (0)"},
        {"a page action on page 0",
         [](TqzPDFDocument& c) {
             auto script = Script("x()");
             // Page actions also need a page from 1 to 3. Pages 0 and 4 are both refused.
             c.AddPageLevelAction(TqzPDFPageLevelAction(script.get(), TqzPageActionTriggers::aatBeforePageOpen), 0);
         },
         "Invalid page number (0)"},
        {"a page action on page 4",
         [](TqzPDFDocument& c) {
             auto script = Script("x()");
             c.AddPageLevelAction(TqzPDFPageLevelAction(script.get(), TqzPageActionTriggers::aatBeforePageOpen), 4);
         },
         "Invalid page number (4)"},
        {"a page go-to to a page past the end",
         [](TqzPDFDocument& c) {
             TqzPDFGoToAction goTo(7, TqzPDFDestinationType::dtFit);
             c.AddPageLevelAction(TqzPDFPageLevelAction(&goTo, TqzPageActionTriggers::aatBeforePageOpen), 1);
         },
         "Invalid page number (7)"},
        {"removing from page -1",
         [](TqzPDFDocument& c) { c.RemoveExistingPageActions(-1, TqzPageActionTriggers::aatBeforePageOpen); },
         "Invalid page number (-1)"},
    };
    // Reloading for each case means a refused request is checked against a document with no
    // actions.
    for (const Case& c : cases) {
        auto component = Loaded(dir);
        try {
            c.add(*component);
            // Reached only when the call returned normally, which counts as a failure.
            ADD_FAILURE() << c.what << ": nothing raised";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
        // Saving after the refusal shows that it left the document unchanged.
        EXPECT_EQ(SavedFacts(*component, dir), std::vector<std::string>{}) << c.what;
    }
}

// No document is loaded and nothing is saved, so no tools are required. Even invalid page numbers
// such as 9 and 5 are ignored silently rather than refused.
TEST(DocumentActions, WithoutADocumentNothingHappens) {
    TqzPDFDocument component;
    auto script = Script("x()");
    TqzPDFGoToAction goTo(9, TqzPDFDestinationType::dtFit);
    EXPECT_NO_THROW(component.AddDocumentLevelAction(
        TqzPDFDocumentLevelAction(&goTo, script.get(), TqzDocActionTriggers::aatBeforeDocPrint)));
    EXPECT_NO_THROW(
        component.AddPageLevelAction(TqzPDFPageLevelAction(script.get(), TqzPageActionTriggers::aatBeforePageOpen), 5));
    EXPECT_NO_THROW(component.RemoveExistingDocActions(TqzDocActionTriggers::aatBeforeDocOpen));
    EXPECT_NO_THROW(component.RemoveExistingPageActions(5, TqzPageActionTriggers::aatAfterPageClose));
}

}  // namespace
}  // namespace qz::component
