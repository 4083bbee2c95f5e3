#pragma once
// TqzPDContentStream: one content stream (of a page, a form XObject or a
// Type 3 glyph) as an interpreter. It reads the stream's tokens, collects
// operands, looks each operator up in a fixed table, checks the operands'
// count and kinds and runs the operator's handler, which changes the
// graphics and text state and tells the output device.
//
// The element borrows its stream object, document, parent element, device
// and resources. It owns the state it creates for a page (or is handed with
// SetOwnedState) and the states it pushes with q; a state given to
// DispalyObject is borrowed, and interpretation never pops below it.
//
// Nested interpretation (forms drawn by devices that call DispalyObject
// back, glyph procedures) is bounded: a stream already being interpreted on
// this thread is refused, and so is nesting deeper than kMaxContentNesting;
// every stream run through DispalyObject, and each operator it runs, is
// charged to the drawing budget of the page being drawn (DrawingBudget.h),
// and a spent budget skips the runs still asked for. A stream run more than
// once on a page is parsed once and its operators replayed (KeptContent.h).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/PDElement.h"
#include "core/PDMatrix.h"
#include "content/device/KeptContent.h"
#include "content/device/PDExportDevice.h"
#include "content/fonts/FontCharNames.h"
#include "content/fonts/PDFont.h"
#include "content/writer/WriterTypes.h"
#include "platform/Bitmap.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"
#include "platform/TextShaping.h"

namespace qz::core {
class TqzPDBaseObject;
class TqzPDCommand;
class TqzPDDictionary;
class TqzPDParser;
class TqzPDRect;
class TqzPDStream;
}  // namespace qz::core

namespace qz::document {
class TqzPDDocument;
class TqzPDPage;
class TqzPDResource;
}  // namespace qz::document

namespace qz::content {

class TqzDrawingBudget;
class TqzKeptProgram;
class TqzPDColorSpace;
class TqzPDExportDevice;
class TqzOptionalContent;
class TqzFont;
class TqzPDGState;
class TqzPDState;
struct TqzTextCall;
struct TqzColor;

// Content streams drawn inside the outermost one (forms in forms, glyph
// procedures, patterns): as deep as pdftoppm draws forms, while a cycle
// through resources must not exhaust the stack. A deeper stream is not
// drawn, and the page is marked drawn in part.
inline constexpr int32_t kMaxContentNesting = 100;
// Streams being drawn inside one another on this thread now, and those not
// drawn so far for being nested too deep or inside themselves: what a
// stream draws then depends on where it is drawn.
int32_t ContentStreamNesting();
int64_t ContentStreamsTooDeep();
int64_t ContentStreamsInThemselves();
// Operand slots: an operator takes its operands from the top of the stack,
// so of a longer run only the last MAXARGS are kept.
inline constexpr int32_t MAXARGS = 33;
inline constexpr int32_t kKeptArgs = MAXARGS;
inline constexpr int32_t NUMOPS = 73;
// Bytes of one inline image kept for the device; inline images are small by
// nature, and more data is skipped without being held.
inline constexpr int64_t kMaxInlineImageBytes = int64_t{16} << 20;

enum class TqzArgCheck : uint8_t { acBoolean, acInteger, acNumber, acString, acName, acArray, acProps, acSCN, acNone };

class TqzPDContentStream;

using TqzOperationFunc = void (TqzPDContentStream::*)(core::TqzPDBaseObject* const* Operands, int32_t Count);

struct TqzOperator {
    std::string_view Op;
    // n >= 0: exactly n operands; -n: at most n.
    int32_t NumArgs = 0;
    std::array<TqzArgCheck, MAXARGS> Checks{};
    TqzOperationFunc Operation = nullptr;
};

class TqzPDContentStream : public core::TqzPDElement {
public:
    TqzPDContentStream(document::TqzPDDocument* AParentDoc, core::TqzPDElement* AParentElement,
                       core::TqzPDBaseObject* ABaseObject);
    ~TqzPDContentStream() override;
    TqzPDContentStream(const TqzPDContentStream&) = delete;
    TqzPDContentStream& operator=(const TqzPDContentStream&) = delete;

    // Interprets the stream as the content of page `PageNum` (1-based):
    // the resources are that page's; without a state one is made from the
    // rotation, crop box and resolutions; the device gets SetDefaultCTM and
    // UpdateAll first. Errors of the content itself (parser, handlers, the
    // device) end the interpretation quietly.
    void Display(TqzPDExportDevice& AExportDev, double hDPI, double vDPI, int32_t PageNum, int32_t Rotate,
                 core::TqzPDRect* Box, core::TqzPDRect* CropBox);
    // Interprets the stream with a borrowed state and resources (none: every
    // name is missing); exceptions pass to the caller. A stream already
    // being interpreted, or nesting past kMaxContentNesting, draws nothing.
    void DispalyObject(TqzPDExportDevice& AExportDev, TqzPDState& aState, document::TqzPDResource* AResources);

    // The state the stream starts from and owns (the page contents hand it
    // over); replaces any state made before.
    void SetOwnedState(std::unique_ptr<TqzPDState> state);
    TqzPDState* GetCurrentState() const { return FState; }
    std::unique_ptr<TqzPDContentStream> Clone() const;

    // The table entry for `Name`, copied into `Operator`; false when the
    // table has no such operator (names compare case-sensitively).
    bool FindOperator(std::string_view Name, TqzOperator& Operator) const;
    static bool CheckArg(const core::TqzPDBaseObject* Obj, TqzArgCheck Kind);
    static void InitColorObject(TqzColor& Color);
    // The 73 entries.
    static const std::array<TqzOperator, NUMOPS>& OperatorTable();

    // A Type 3 glyph procedure that has run d1: a shape painted in the
    // colour of the text that shows it.
    bool IsUncolouredGlyph() const { return FUncolouredGlyph; }
    // The box, in glyph space, that a glyph procedure beginning with d1
    // declares, read from its first operator without running it; none for
    // a procedure that begins otherwise.
    std::optional<std::array<double, 4>> DeclaredGlyphBox() const;
    bool GetIsPatternStream() const { return FIsPatternStream; }
    void SetIsPatternStream(bool value) { FIsPatternStream = value; }
    document::TqzPDDocument* GetDocument() const { return FDocument; }
    document::TqzPDResource* GetPageResource() const { return FPageResource; }

    // ---- Writing onto a page (content/writer/) ----
    // Every writer operation builds its whole piece of operator text first
    // and appends it to the stream's data in one go, so a call that raises
    // leaves the stream as it was. Positions are PDF units from the page's
    // visible lower-left corner, y upwards; the page drawing interface has
    // converted the caller's top-down y. The writer never touches /Length.

    // Paths, colours and the graphics state.
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Two opposite corners, y1 the upper edge.
    void Rectangle(double x1, double y1, double x2, double y2);
    void ClosePath();
    void StrokePath();
    void CloseAndStrokePath();
    void FillPath();
    void FillAndStrokePath();
    void CloseFillAndStrokePath();
    void EndPath();
    void Save();
    void Restore();
    void SetPenColor(uint8_t red, uint8_t green, uint8_t blue);
    void SetBrushColor(uint8_t red, uint8_t green, uint8_t blue);
    void SetPenWidth(double width);
    void SetTextRenderMode(TTextRenderMode mode);
    // Dash, join and cap from the three pen members.
    void SetDashPattern();
    // Percentages, stroke first.
    void SetOpacity(int32_t strokePercent, int32_t fillPercent);
    void SetBrushStyle(const platform::TBrush& brush);
    static std::string GetPattern(platform::TBrushStyle style);
    // Adds the visible box's lower-left corner.
    void TranslateXY(double& x, double& y);

    bool FEvenOddFillMode = false;
    platform::TPenStyle FPenStyle = platform::TPenStyle::psSolid;
    TqzPenJoinStyle FPenJoinStyle = TqzPenJoinStyle::pjsNone;
    TqzPenCapStyle FPenCapStyle = TqzPenCapStyle::pcsNone;

    // Text.
    void TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY, TqzWritingMode AWritingMode,
                 int32_t AAngle);
    void TextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY, core::TqzPDRect& aClipRect,
                 TqzWritingMode AWritingMode, int32_t AAngle);
    void TextOutEx(std::u16string_view Text, TqzFont& AFont, double AX, double AY, bool AIsComplex,
                   const platform::TqzGlyphInfoList& AGlyphInfoList, TqzWritingMode AWritingMode, int32_t AAngle);
    void UniCodeTextOut(std::u16string_view Text, TqzFont& AFont, double AX, double AY,
                        TqzWritingMode AWritingMode, int32_t AAngle);
    void CallMeForScript(std::u16string_view AText, int32_t ARunIndex, int32_t ARunCount, bool AIsComplex,
                         std::unique_ptr<platform::TqzGlyphInfoList>& AGlyphInfoList);
    // The text split into escaped lines; returns them joined.
    static std::u16string StringToEscapeWideString(std::u16string_view Text, int32_t& Count,
                                                   std::vector<std::u16string>& Lines);

    // Images.
    void InsertImage(double AX, double AY, platform::Stream& AStream, TqzOutFormat AImageFormat, bool AInLine,
                     double AWidth, double AHeight, int32_t AAngle, TqzImageOutFormat OutFormat);
    static std::unique_ptr<platform::MemoryStream> GetPDFBitmapStream(const platform::Bitmap& ABitmap);
    static std::unique_ptr<platform::MemoryStream> GetBitmapAsCCITTStream(const platform::Bitmap& ABitmap,
                                                                          TqzImageOutFormat AFormat);

    // The page the stream draws on; ExInvalidDrawing when its parent is not
    // a page.
    document::TqzPDPage& WriterPage() const;
    // Appends operator text to the stream's data.
    void AppendText(std::string_view text);

private:
    friend struct TqzOperatorTableBuilder;

    void InitOpTable();
    // Runs the parse over the stream's data, charging its operators to
    // `charge` (none: not charged); a nested run replays the stream's kept
    // program, or keeps one.
    void ParseStream(TqzDrawingBudget* charge);
    // Lexes the stream and runs its operators, recording them into
    // FRecording when there is one; false when the budget stopped it.
    bool StartContentParsing();
    // Operand `i` of the `count` an operator takes from the top of the
    // stack.
    std::unique_ptr<core::TqzPDBaseObject>& OperandOf(int32_t count, int32_t i);
    // Counts what the operator just run, of `count` operands, would take in
    // a kept program.
    void CountProgram(int32_t count);
    // Runs the operators of a kept program; false when the budget stopped it.
    bool ReplayProgram(TqzKeptProgram& program);
    // Runs the operator `Command` names with the operands it takes from the
    // top of the stack; its index in the table and its operands' count, or
    // -1 when it is not in the table or its operands do not fit.
    int32_t ExecuteOp(const core::TqzPDCommand& Command, int32_t& count);
    // The index of the operator `Name` in the table; -1 for none.
    int32_t OperatorIndex(std::string_view Name) const;
    // Pushes an operand; when the stack is full the oldest one is dropped.
    void PushArg(std::unique_ptr<core::TqzPDBaseObject> object);
    void ClearArgs();
    void SaveState();
    void RestoreState();
    // Pops every state this stream pushed; with `tellDevice` the device
    // hears of each pop as of a Q.
    void UnwindStates(bool tellDevice);
    // Drops the top state, carrying its path and positions down.
    void PopState();

    // Helpers of the handlers.
    // Whether content marked with this optional-content entry (a /OC value,
    // or the property list of BDC /OC) is hidden by the document's
    // configuration.
    bool IsHiddenContent(const core::TqzPDBaseObject* oc);
    // Inside marked content that is hidden: the state still changes, and
    // clips still apply, but nothing is painted.
    bool Hidden() const { return FHiddenFrom != 0; }
    // Charges one glyph drawn to the run's budget; false when the budget is
    // spent and the string should stop.
    bool ChargeGlyph();
    void DoEndPath();
    void PaintPath(bool close, bool fill, bool evenOdd, bool stroke);
    void ColorFromArgs(core::TqzPDBaseObject* const* Operands, int32_t Count, TqzColor& Color) const;
    void SetFillSpace(std::unique_ptr<TqzPDColorSpace> owned, TqzPDColorSpace* borrowed);
    void SetStrokeSpace(std::unique_ptr<TqzPDColorSpace> owned, TqzPDColorSpace* borrowed);
    void SetDeviceColor(bool fill, std::unique_ptr<TqzPDColorSpace> space, core::TqzPDBaseObject* const* Operands,
                        int32_t Count);
    // The space a cs or CS operand names: from the resources (borrowed),
    // else a device or Pattern space (owned); none for other names.
    TqzPDColorSpace* ColorSpaceByName(const std::string& name, std::unique_ptr<TqzPDColorSpace>& owned) const;
    core::TqzPDElement* ImageParentElement() const;
    // Reads the inline image's data after ID up to its EI; returns the data.
    std::string ReadInlineImageData(const core::TqzPDBaseObject* dict);
    void MoveToNextLine();
    // Shows a string operand (hexadecimal or literal).
    void ShowString(const core::TqzPDBaseObject* Str);
    // The bytes of a hexadecimal string's digits, two digits a byte.
    void DoShowHexText(const std::string& Digits);
    void DoShowText(const std::string& Str);
    // Draws each byte of `Str` by interpreting the Type 3 font's glyph
    // procedure in glyph space, then moves on by the glyph's width.
    void DoShowType3Text(TqzPDFont& Font, const std::string& Str);
    // The glyph procedure of `Code` in the current Type 3 font (the name the
    // file's encoding gives the code, else the font's table), as a content
    // stream over it owned by the caller; none when the font has none.
    std::unique_ptr<TqzPDContentStream> GetContentStreamToRender(uint16_t Code);
    // The glyph name the Type 3 font dictionary `FontDict` gives `Code`
    // through its /Differences, else its named base encoding; empty for
    // none. The names of the font last asked for are kept, so that a long
    // /Differences is read once, not once a glyph.
    std::string GetGlyphIDFromCharCode(uint16_t Code, const core::TqzPDDictionary* FontDict);
    // A content stream over the /CharProcs entry `Name` of `FontDict`; none
    // when that is not a stream.
    std::unique_ptr<TqzPDContentStream> GetContentStreamOfTheGlyphID(const std::string& Name,
                                                                     const core::TqzPDDictionary* FontDict);
    // The dictionary of the font named by the current font's tag in
    // `Resources`, or none.
    const core::TqzPDDictionary* FontDictInResources(document::TqzPDResource* Resources) const;
    // The character walk of a string: each character the font decodes
    // reaches DrawChar and moves the current point by its advance.
    void ShowGlyphs(const std::string& Str);
    // Whether the current font writes vertically.
    bool IsVerticalFont() const;
    // The device hears of a changed font before text is shown; false when
    // there is no font (nothing is shown).
    bool PrepareFont();

    // Handlers, in the table's names.
    void OpMoveShowText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpMoveSetShowText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCloseFillStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpFillStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCloseEOFillStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEOFillStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpBeginMarkedContent(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpBeginImage(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpBeginText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpBeginIgnoreUndef(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCurveTo(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpConcat(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillColorSpace(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeColorSpace(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetDash(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetCharWidth(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetCacheDevice(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpXObject(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpMarkPoint(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEndImage(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEndMarkedContent(core::TqzPDBaseObject* const* Operands, int32_t Count);
    // The property list of a BDC: given inline, or named in the resources.
    const core::TqzPDDictionary* MarkedContentProperties(core::TqzPDBaseObject* const* Operands,
                                                         int32_t Count) const;
    void OpEndText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEndIgnoreUndef(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpFill(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEOFill(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillGray(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeGray(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetExtGState(core::TqzPDBaseObject* const* Operands, int32_t Count);
    // The line parameters and the font a graphics-state dictionary sets,
    // as the operators that set them one by one would.
    void ApplyGStateLines(const TqzPDGState& GState);
    void ApplyGStateFont(TqzPDGState& GState);
    // The font and size text is shown in from now on, as Tf and a graphics
    // state's /Font set them.
    void SelectFont(document::TqzPDFont* Font, double Size);
    void OpClosePath(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFlat(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpImageData(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetLineJoin(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetLineCap(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillCMYKColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeCMYKColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpLineTo(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpMoveTo(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetMiterLimit(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEndPath(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSave(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpRestore(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpRectangle(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillRGBColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeRGBColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetRenderingIntent(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCloseStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpStroke(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeColor(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFillColorN(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetStrokeColorN(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpShFill(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpTextNextLine(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetCharSpacing(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpTextMove(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpTextMoveSet(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetFont(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpShowText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpShowSpaceText(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetTextLeading(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetTextMatrix(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetTextRender(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetTextRise(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetWordSpacing(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetHorizScaling(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCurveTo1(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpSetLineWidth(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpClip(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpEOClip(core::TqzPDBaseObject* const* Operands, int32_t Count);
    void OpCurveTo2(core::TqzPDBaseObject* const* Operands, int32_t Count);

    document::TqzPDDocument* FDocument;
    TqzPDExportDevice* FExportDev = nullptr;
    // The current state: the top of FSavedStates, else the state the
    // interpretation started from (FOwnedState, or the caller's).
    TqzPDState* FState = nullptr;
    TqzPDState* FBaseState = nullptr;
    std::unique_ptr<TqzPDState> FOwnedState;
    // The states pushed by q above the base, each a copy of the one below.
    std::vector<std::unique_ptr<TqzPDState>> FSavedStates;
    // q refused beyond kMaxSaveDepth, each undone by one Q.
    int32_t FIgnoredSaves = 0;
    double FhDPI = 0;
    double FvDPI = 0;
    int32_t FRotate = 0;
    core::TqzPDRect* FBox = nullptr;
    core::TqzPDRect* FCropBox = nullptr;
    int32_t FPageNum = 0;
    core::TqzPDMatrix FBaseMatrix;
    std::unique_ptr<core::TqzPDParser> FParser;
    // The budget the operators of the current parse are charged to, and
    // where the parse's data starts.
    TqzDrawingBudget* FCharge = nullptr;
    int64_t FParseStart = 0;
    // The program the current parse records its operators into, for the
    // page's kept content; none when it is not kept. Dropped when the
    // stream holds what cannot be replayed.
    TqzKeptProgram* FRecording = nullptr;
    bool FRecordingDropped = false;
    // Whether the current parse counts what its program would take (the
    // first whole run of a stream that may be kept), and the count.
    bool FCountingProgram = false;
    TqzProgramSize FProgramSize;
    int32_t FUpdateLevel = 0;
    document::TqzPDResource* FPageResource = nullptr;
    TqzClip FClip = TqzClip::clipNone;
    int32_t FIgnoreUndef = 0;
    const std::array<TqzOperator, NUMOPS>* FOpTable = nullptr;
    double LLDx = 0;
    bool FIsNestedCall = false;
    // A Type 3 glyph procedure after d1: its own colours are ignored.
    bool FUncolouredGlyph = false;
    bool FIsCapitalTJ = false;
    bool FIsPatternStream = false;
    // The operand stack as a ring: NumArgs operands from slot FArgsStart on,
    // the oldest first.
    std::array<std::unique_ptr<core::TqzPDBaseObject>, MAXARGS> Args;
    int32_t NumArgs = 0;
    int32_t FArgsStart = 0;
    bool FFontChanged = false;
    // Marked-content sections open (BDC, BMC) and the level of the outermost
    // one whose optional content is hidden (0: none). 64 bits: a stream can
    // open more sections than a 32-bit count holds.
    int64_t FMarkedDepth = 0;
    int64_t FHiddenFrom = 0;
    // The document's configuration, looked up at the first optional content.
    const TqzOptionalContent* FOptionalContent = nullptr;

    // Writer state (content/writer/).
    std::string FPrevGStateTag;
    double Fx = 0;
    double Fy = 0;
    TqzWritingMode FWritingMode = TqzWritingMode::wmHorizontal;
    int32_t FAngle = 0;
    TqzFont* FFont = nullptr;
    std::u16string FSameFontText;
    std::unique_ptr<platform::TqzGlyphInfoList> FTempGlyphInfoList;
    // GetGlyphIDFromCharCode's names, of the font dictionary FType3NamesOf.
    const core::TqzPDDictionary* FType3NamesOf = nullptr;
    std::unique_ptr<TqzFileEncoding> FType3Names;
    // The shaped text call in progress, whose runs are gathered and appended
    // at once; none outside UniCodeTextOut.
    TqzTextCall* FTextCall = nullptr;
};

}  // namespace qz::content
