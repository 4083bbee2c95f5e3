#pragma once
// The annotation kinds that draw a shape: square, circle, polygon, polyline,
// line and ink. Each adds the entries of its kind to TqzPDAnnot: interior
// colour /IC, border effect /BE, line endings /LE, /Vertices, /L, /LL and the
// ink list. As for every annotation, getters read the dictionary when there
// is one and keep what they read; setters hold the value and, with a
// dictionary, write the entry (replacing an entry of another kind). New
// objects (parameterless constructors) only hold values, from which the
// page-side creation writes a dictionary and draws its appearance.
//
// Objects read over a dictionary are owned by the document's store (see
// TqzPDAnnot::MakeAnnot); new ones by their maker. Polygons and polylines own
// their vertex list; nothing else here owns more than the base class does.
//
// Point lists (vertices, the ink list, a markup's quad points) travel as
// comma text: numbers separated by commas, "." as decimal separator.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/annotations/PDAnnot.h"

namespace qz::core {
class TqzPDArray;
class TqzPDBaseObject;
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::forms {

// Members in order with the /LE name each stands for.
enum class TqzLineStyle : uint8_t {
    laSquare,
    laCircle,
    laDiamond,
    laOpenArrow,
    laClosedArrow,
    laNone,
    laButt,
    laROpenArrow,
    laRClosedArrow,
    laSlash,
};
// "Square", "Circle", ... "Slash"; empty for a value outside the list.
std::string_view LineStyleName(TqzLineStyle style);
// The style a /LE name stands for, compared exactly; false for any other.
bool LineStyleFromName(std::string_view name, TqzLineStyle& style);

enum class TqzPolygonIntent : uint8_t { itPolygonCloud, itPolygonDimension };
enum class TqzPolyLineIntent : uint8_t { itPolyLineDimension, itNone };

// Comma text as a string list writes it: the items joined by commas, an item
// that is empty or holds a blank (or another control character), a comma or
// a double quote enclosed in double quotes with its quotes doubled.
std::string JoinCommaText(const std::vector<std::string>& items);
// The reverse: items are separated by commas and by runs of blanks (a blank
// run around a comma counts once); a quoted item ends at its closing quote
// ("" inside stands for one quote). Two commas in a row give an empty item.
std::vector<std::string> SplitCommaText(std::string_view text);
// The numbers of a point list's comma text ("." as decimal separator);
// platform::EConvertError for an item that is not a finite number.
std::vector<double> CommaTextNumbers(std::string_view text);

// ---- entry helpers the annotation kinds share ----
// The numbers of an array as comma text, as stored: an integer in decimal, a
// real in the written real form; entries of other kinds are skipped.
std::string NumberArrayCommaText(const core::TqzPDArray& array);
// Entry `index` of `array` := `value`: a real in place, an integer replaced
// by a real, and, with `replaceOther`, an entry of any other kind replaced
// by a real (without, it is left). Nothing beyond the array's end.
void WriteArrayNumber(core::TqzPDArray& array, int32_t index, double value, bool replaceOther);

// What square, circle, polygon, polyline and line share: the interior colour
// and the transparent-interior flag, and the readers and writers of /IC and
// /LE the kinds build on.
class TqzPDShapeAnnot : public TqzPDAnnot {
public:
    // A plain held flag: the page-side creation writes /IC only while it is
    // false.
    bool GetTransparantInterior() const { return FTransparantInterior; }
    void SetTransparantInterior(bool Value) { FTransparantInterior = Value; }

protected:
    TqzPDShapeAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                    core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType);
    // New: interior colour Transparent 1, 1, 1.
    explicit TqzPDShapeAnnot(TqzPDAnnotType AType);

    // /IC read on every call, else the held colour: no entries read as
    // Transparent, one as a grey (DeviceGray, in all three components), four
    // as DeviceCMYK, otherwise DeviceRGB from entries 0 to 2; integers and
    // reals, clamped to 0..1.
    TqzPDColorValue ReadInteriorColor();
    // Holds the colour; writes its three components into /IC (a real entry
    // in place, another entry replaced by a real, missing entries appended,
    // a missing /IC added).
    void WriteInteriorColor(const TqzPDColorValue& Value);
    // /LE entry `index` (0 beginning, 1 ending) into `held` while `held` is
    // not laNone; an unknown name, a missing entry or /LE leave it.
    TqzLineStyle ReadLineStyle(int32_t index, TqzLineStyle& held);
    // Holds the style; writes its name into /LE entry `index` in place, or
    // adds /LE [name None] (beginning) / [None name] (ending) when missing.
    // A /LE array too short for the entry is left.
    void WriteLineStyle(int32_t index, TqzLineStyle Value, TqzLineStyle& held);
    // The comma text of /Vertices as stored (y up), which also replaces
    // `held`; the held list's comma text without /Vertices.
    std::string ReadVertices(std::vector<std::string>& held);
    // Holds the items of `AVertices`; with /Vertices an array, writes item i
    // (x for even i, page height minus y for odd i) into entry i when that
    // is a number. /Vertices is neither made nor lengthened.
    void WriteVertices(const std::string& AVertices, std::vector<std::string>& held);

    TqzPDColorValue FInteriorColor;
    bool FTransparantInterior = false;
};

// Square, circle and polygon: the shared border effect /BE.
class TqzPDBorderEffectAnnot : public TqzPDShapeAnnot {
public:
    TqzPDColorValue GetInteriorColor() { return ReadInteriorColor(); }
    void SetInteriorColor(const TqzPDColorValue& Value) { WriteInteriorColor(Value); }
    // /BE /I, read while the held value is -1 (a read object's "not yet
    // read"); -1 when /BE or /I is missing.
    double GetIntensity();
    // Writes /BE /I as a real (a /BE made here for a square also gets /CA 0).
    void SetIntensity(double Value);
    // /BE /S /C gives true; any other value leaves the held flag.
    bool GetIsCloudy();
    // Writes /BE /S: C for true, S for false.
    void SetIsCloudy(bool Value);

protected:
    TqzPDBorderEffectAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                           core::TqzPDBaseObject* ABaseObject, TqzPDAnnotType AType);
    explicit TqzPDBorderEffectAnnot(TqzPDAnnotType AType);

    // /BE when it is a dictionary; with `add`, a new direct one when missing
    // (or of another kind).
    core::TqzPDDictionary* BorderEffect(bool add);

    double FIntensity = 0;
    bool FIsCloudy = false;
};

class TqzPDSquareAnnot : public TqzPDBorderEffectAnnot {
public:
    TqzPDSquareAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject);
    TqzPDSquareAnnot();
};

class TqzPDCircleAnnot : public TqzPDBorderEffectAnnot {
public:
    TqzPDCircleAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                     core::TqzPDBaseObject* ABaseObject);
    TqzPDCircleAnnot();
};

// Vertices: GetVertices gives /Vertices as stored in the file, y measured UP
// from the page bottom, while SetVertices takes y measured DOWN from the page
// top (the caller's own coordinates) and converts them into /Vertices. A new
// object (no dictionary) gives back exactly the text it was given, so the
// page-side creation reads the caller's top-down values.
class TqzPDPolygonAnnot : public TqzPDBorderEffectAnnot {
public:
    TqzPDPolygonAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                      core::TqzPDBaseObject* ABaseObject);
    TqzPDPolygonAnnot();

    // Held only: /IT is neither read nor written.
    TqzPolygonIntent GetIntent() const { return FIntent; }
    void SetIntent(TqzPolygonIntent Value) { FIntent = Value; }
    TqzLineStyle GetLineBeginningStyle() { return ReadLineStyle(0, FLineBeginningStyle); }
    void SetLineBeginningStyle(TqzLineStyle Value) { WriteLineStyle(0, Value, FLineBeginningStyle); }
    TqzLineStyle GetLineEndingStyle() { return ReadLineStyle(1, FLineEndingStyle); }
    void SetLineEndingStyle(TqzLineStyle Value) { WriteLineStyle(1, Value, FLineEndingStyle); }
    // See the class comment for the y direction of each.
    std::string GetVertices() { return ReadVertices(FVertices); }
    void SetVertices(const std::string& AVertices) { WriteVertices(AVertices, FVertices); }

private:
    std::vector<std::string> FVertices;
    TqzPolygonIntent FIntent = TqzPolygonIntent::itPolygonCloud;
    TqzLineStyle FLineBeginningStyle = TqzLineStyle::laSquare;
    TqzLineStyle FLineEndingStyle = TqzLineStyle::laSquare;
};

// Vertices as for the polygon (GetVertices y up, SetVertices y down).
class TqzPDPolyLineAnnot : public TqzPDShapeAnnot {
public:
    TqzPDPolyLineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
    TqzPDPolyLineAnnot();

    // /IC (it fills the line endings), read and written as for the square.
    TqzPDColorValue GetInteriorColor() { return ReadInteriorColor(); }
    void SetInteriorColor(const TqzPDColorValue& Value) { WriteInteriorColor(Value); }
    // Held only: /IT is neither read nor written.
    TqzPolyLineIntent GetIntent() const { return FIntent; }
    void SetIntent(TqzPolyLineIntent Value) { FIntent = Value; }
    TqzLineStyle GetLineBeginningStyle() { return ReadLineStyle(0, FLineBeginningStyle); }
    void SetLineBeginningStyle(TqzLineStyle Value) { WriteLineStyle(0, Value, FLineBeginningStyle); }
    TqzLineStyle GetLineEndingStyle() { return ReadLineStyle(1, FLineEndingStyle); }
    void SetLineEndingStyle(TqzLineStyle Value) { WriteLineStyle(1, Value, FLineEndingStyle); }
    std::string GetVertices() { return ReadVertices(FVertices); }
    void SetVertices(const std::string& AVertices) { WriteVertices(AVertices, FVertices); }

private:
    std::vector<std::string> FVertices;
    TqzPolyLineIntent FIntent = TqzPolyLineIntent::itPolyLineDimension;
    TqzLineStyle FLineBeginningStyle = TqzLineStyle::laSquare;
    TqzLineStyle FLineEndingStyle = TqzLineStyle::laSquare;
};

// The line from (X1, Y1) to (X2, Y2), y measured down from the page top;
// /L holds them y up. The getters read /L on every call; the setters write
// an existing /L only (it is never made or lengthened) and always hold.
class TqzPDLineAnnot : public TqzPDShapeAnnot {
public:
    TqzPDLineAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                   core::TqzPDBaseObject* ABaseObject);
    // New: line endings None, a solid border.
    TqzPDLineAnnot();

    double GetX1() { return ReadCoordinate(0, FX1); }
    void SetX1(double Value) { WriteCoordinate(0, Value, FX1); }
    double GetY1() { return ReadCoordinate(1, FY1); }
    void SetY1(double Value) { WriteCoordinate(1, Value, FY1); }
    double GetX2() { return ReadCoordinate(2, FX2); }
    void SetX2(double Value) { WriteCoordinate(2, Value, FX2); }
    double GetY2() { return ReadCoordinate(3, FY2); }
    void SetY2(double Value) { WriteCoordinate(3, Value, FY2); }
    TqzLineStyle GetLineBeginningStyle() { return ReadLineStyle(0, FLineBeginningStyle); }
    void SetLineBeginningStyle(TqzLineStyle Value) { WriteLineStyle(0, Value, FLineBeginningStyle); }
    TqzLineStyle GetLineEndingStyle() { return ReadLineStyle(1, FLineEndingStyle); }
    void SetLineEndingStyle(TqzLineStyle Value) { WriteLineStyle(1, Value, FLineEndingStyle); }
    TqzPDColorValue GetInteriorColor() { return ReadInteriorColor(); }
    void SetInteriorColor(const TqzPDColorValue& Value) { WriteInteriorColor(Value); }
    // /LL when it is a real, read while the held value is -1 (a read
    // object's "not yet read").
    double GetLeaderLines();
    // Held only: /LL is not written.
    void SetLeaderLines(double Value) { FLeaderLines = Value; }
    // Always none: measurement dictionaries are not modelled.
    core::TqzPDDictionary* GetMeasure() const { return nullptr; }

private:
    // Entry `index` of /L (y entries turned around with the page height),
    // else the held value.
    double ReadCoordinate(int32_t index, double& held);
    void WriteCoordinate(int32_t index, double Value, double& held);

    double FX1 = 0;
    double FY1 = 0;
    double FX2 = 0;
    double FY2 = 0;
    TqzLineStyle FLineBeginningStyle = TqzLineStyle::laSquare;
    TqzLineStyle FLineEndingStyle = TqzLineStyle::laSquare;
    double FLeaderLines = 0;
};

// The ink list is held text only (one stroke as comma text, y down): /InkList
// is neither read nor written here; the page-side creation writes it.
class TqzPDInkAnnot : public TqzPDAnnot {
public:
    TqzPDInkAnnot(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                  core::TqzPDBaseObject* ABaseObject);
    TqzPDInkAnnot();

    const std::string& GetInkList() const { return FInkList; }
    void SetInkList(const std::string& Value) { FInkList = Value; }

private:
    std::string FInkList;
};

}  // namespace qz::forms
