/*
 * Builds PDF test files from numbered objects grouped into revisions, each written as one
 * incremental section with a classic cross-reference table, an xref stream, object streams, a
 * hybrid of table and stream, or a linearized first revision. PdfBuilder only collects objects,
 * roots and trailer entries per revision; Build hands them to a one-shot Writer whose Run writes
 * the header, the first revision (renumbering it first when linearized), then each later revision,
 * and finally patches marks and applies the damage options. Writer keeps the output buffer, the
 * PdfFile record of offsets, packed objects and sections, the running /Size, the next free number
 * for generated streams, and the offset of the last section, which becomes the next /Prev. Sample
 * documents, Flate helpers and a PNG predictor encoder support the tests.
 */
#include "testing/PdfBuilder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <stdexcept>

namespace qz::testing {

namespace {

// Written right after the version line by Run, so it opens every file.
constexpr const char* kBinaryComment = "%\xE2\xE3\xCF\xD3\n";
// Both /ID strings are the same fixed value, so every trailer whose form sets writeId gets
// identical bytes and output stays repeatable.
constexpr const char* kFileId =
    "/ID [<51A2B3C4D5E6F708192A3B4C5D6E7F80><51A2B3C4D5E6F708192A3B4C5D6E7F80>]";
// Placeholders are exactly kPatchWidth bytes so that patching them keeps every offset.
constexpr size_t kPatchWidth = 10;
// Written as the /Prev of the first section when damage.prevLoop is set; Run overwrites it with
// the last section's offset, so the /Prev chain loops back on itself.
constexpr const char* kPrevLoopMark = "~PREVLOOP~";
// Marks in the linearization dictionary (/L, both /H numbers, /E, /T) and in the first-page
// trailer (/Prev); WriteLinearizedBase overwrites each once every offset is known, and each is
// exactly 10 characters.
constexpr const char* kLinLengthMark = "~LIN_L~~~~";
constexpr const char* kLinHintOffsetMark = "~LIN_H0~~~";
constexpr const char* kLinHintLengthMark = "~LIN_H1~~~";
constexpr const char* kLinEndMark = "~LIN_E~~~~";
constexpr const char* kLinMainMark = "~LIN_T~~~~";
constexpr const char* kLinPrevMark = "~LIN_P~~~~";

// PDF white space, including the NUL byte.
bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
// Regular characters make up names, numbers and keywords.
bool IsRegular(char c) { return !IsWhite(c) && !IsDelimiter(c); }

// An empty range is not a number; signs, points and exponents are rejected.
bool IsUnsignedInteger(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Spans only the object number, so a rename replaces just that token and keeps the generation and
// "R".
struct Reference {
    size_t begin;  // of the object number token
    size_t end;
    int32_t number;
};

// Every "N G R" outside strings and comments; enough PDF syntax for the
// texts tests write.
std::vector<Reference> FindReferences(const std::string& t) {
    std::vector<Reference> refs;
    struct Token {
        size_t begin = 0, end = 0;
        bool integer = false;
    };
    // Only the two most recent tokens matter: an "R" after two unsigned integers is a reference,
    // so "12 0 R" yields number 12 with the span of "12".
    Token older, newer;
    auto push = [&](Token tok) {
        older = newer;
        newer = tok;
    };
    size_t i = 0;
    const size_t n = t.size();
    while (i < n) {
        const char c = t[i];
        if (IsWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && t[i] != '\n' && t[i] != '\r') ++i;
        } else if (c == '(') {
            // Depth counts nested parentheses, and a backslash skips the character after it, so
            // "(a\)b)" ends at the last ")" and not at the escaped one.
            int depth = 0;
            for (; i < n; ++i) {
                if (t[i] == '\\') {
                    ++i;
                } else if (t[i] == '(') {
                    ++depth;
                } else if (t[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
            // An empty token after any string, name or delimiter breaks a pending "N G" pair, so
            // "/X 1 (s) 0 R" is no reference.
            push({});
        } else if ((c == '<' || c == '>') && i + 1 < n && t[i + 1] == c) {
            i += 2;
            push({});
        } else if (c == '<') {
            while (i < n && t[i] != '>') ++i;
            ++i;
            push({});
        } else if (c == '/') {
            ++i;
            while (i < n && IsRegular(t[i])) ++i;
            push({});
        } else if (IsDelimiter(c)) {
            ++i;
            push({});
        } else {
            const size_t begin = i;
            while (i < n && IsRegular(t[i])) ++i;
            // The generation token must be an integer too, but its value is neither checked nor
            // recorded.
            if (i - begin == 1 && t[begin] == 'R' && older.integer && newer.integer) {
                refs.push_back({older.begin, older.end,
                                std::atoi(t.substr(older.begin, older.end - older.begin).c_str())});
                // Clearing the tokens keeps this "R" from pairing with later tokens: in "5 0 R 7
                // R" the second "R" sees an empty token before 7.
                push({});
            } else {
                // Tokens such as "-1", "1.5" or "obj" are kept but flagged non-integer, so they
                // never start a reference.
                push({begin, i, IsUnsignedInteger(t, begin, i)});
            }
        }
    }
    return refs;
}

std::string RewriteReferences(const std::string& text,
                              const std::function<int32_t(int32_t)>& rename) {
    std::string out = text;
    const std::vector<Reference> refs = FindReferences(text);
    // Replacing from the last reference back keeps the recorded offsets of earlier ones valid when
    // a new number has a different length, e.g. 9 becoming 10.
    for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
        out.replace(it->begin, it->end - it->begin, std::to_string(rename(it->number)));
    }
    return out;
}

// True when the dictionary text has "/Type /<name>" (and not a longer name).
bool HasType(const std::string& text, const std::string& name) {
    size_t p = 0;
    while ((p = text.find("/Type", p)) != std::string::npos) {
        // Skips "/Type"; a match followed by a regular character, as in "/TypeX", is another name
        // and is passed over.
        p += 5;
        if (p < text.size() && IsRegular(text[p])) continue;
        size_t q = p;
        while (q < text.size() && IsWhite(text[q])) ++q;
        const std::string want = "/" + name;
        // The name must end there, so asking for "Page" does not match "/Type /Pages".
        if (text.compare(q, want.size(), want) == 0 &&
            (q + want.size() >= text.size() || !IsRegular(text[q + want.size()]))) {
            return true;
        }
    }
    return false;
}

// Finds the key anywhere in the text, strings included, as long as a non-regular character follows
// it, so "/Length" is not found in "/Length1 5".
bool HasKey(const std::string& dict, const std::string& key) {
    size_t p = 0;
    while ((p = dict.find(key, p)) != std::string::npos) {
        p += key.size();
        if (p >= dict.size() || !IsRegular(dict[p])) return true;
    }
    return false;
}

// Inserts entries before the last ">>" after trimming white space: "<< /Type /X >>" with "/Length
// 4" becomes "<< /Type /X /Length 4 >>". Throws when either bracket is missing.
std::string AddToDictionary(const std::string& dict, const std::string& entries) {
    const size_t end = dict.rfind(">>");
    if (end == std::string::npos || dict.find("<<") == std::string::npos) {
        throw std::invalid_argument("not a dictionary: " + dict);
    }
    std::string head = dict.substr(0, end);
    while (!head.empty() && IsWhite(head.back())) head.pop_back();
    return head + " " + entries + " " + dict.substr(end);
}

// Pads with trailing spaces to kPatchWidth, e.g. 1234 becomes "1234" plus six spaces, and throws
// on more than 10 digits so a patch never moves later bytes.
std::string Padded(int64_t value) {
    std::string s = std::to_string(value);
    if (s.size() > kPatchWidth) throw std::length_error("value too wide to patch: " + s);
    s.append(kPatchWidth - s.size(), ' ');
    return s;
}

// Replaces only the first occurrence, and does nothing when the mark is absent, for example when
// the trailer holding it was dropped.
void Patch(std::string& out, const char* mark, int64_t value) {
    const size_t at = out.find(mark);
    if (at == std::string::npos) return;
    out.replace(at, kPatchWidth, Padded(value));
}

// Fewest big-endian bytes holding the value, at least 1 and at most 8: 0 needs 1, 300 needs 2,
// 70000 needs 3.
int32_t BytesFor(int64_t value) {
    int32_t n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) ++n;
    return n;
}

// One cross-reference entry: type 0 free (next, generation), 1 in use
// (offset, generation), 2 packed (object stream, index).
struct Entry {
    int32_t type = 0;
    int64_t field2 = 0;
    int64_t field3 = 0;
};
using EntryMap = std::map<int32_t, Entry>;

// Groups the ascending object numbers into (first, count) runs, cutting a run at maxRun when it is
// positive: {0, 1, 2, 5} with maxRun 2 gives (0, 2), (2, 1), (5, 1).
std::vector<std::pair<int32_t, int32_t>> Runs(const EntryMap& entries, int32_t maxRun) {
    std::vector<std::pair<int32_t, int32_t>> runs;  // (first, count)
    for (const auto& [num, e] : entries) {
        (void)e;
        if (!runs.empty() && runs.back().first + runs.back().second == num &&
            (maxRun <= 0 || runs.back().second < maxRun)) {
            ++runs.back().second;
        } else {
            runs.push_back({num, 1});
        }
    }
    return runs;
}

// Links the free entries into the list readers expect: each names the next
// free object, the last names 0.
void LinkFreeList(EntryMap& entries) {
    int32_t next = 0;
    // Walking down from the highest number, each free entry takes the next higher free number:
    // free 0, 3 and 7 link 0 to 3, 3 to 7 and 7 to 0.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->second.type != 0) continue;
        it->second.field2 = next;
        next = it->first;
    }
}

// Stream data goes between "stream" and "endstream" as given; the /Length in the text is whatever
// the caller or SetStream put there.
std::string Serialize(int32_t number, const PdfBuilder::Object& o) {
    std::string s = std::to_string(number) + " " + std::to_string(o.generation) + " obj\n" + o.text;
    if (o.isStream) s += "\nstream\n" + o.data + "\nendstream";
    s += "\nendobj\n";
    return s;
}

// Holds references to the revisions and options, so it must not outlive them; Run moves its
// PdfFile out and is meant to be called once.
class Writer {
public:
    Writer(const std::vector<PdfBuilder::Revision>& revisions, const WriteOptions& options)
        : revisions_(revisions), options_(options) {}

    PdfFile Run();

private:
    WriteOptions FormOf(size_t r) const;
    int32_t Rename(int32_t n) const;
    std::optional<int32_t> RootUpTo(size_t r) const;
    std::optional<int32_t> InfoUpTo(size_t r) const;
    std::string TrailerEntries(size_t r, int32_t size, bool linkPrev) const;
    void PlanLinearization();
    void WriteRevision(size_t r);
    void WriteLinearizedBase();
    int64_t WriteObject(int32_t number, const PdfBuilder::Object& o);
    std::map<int32_t, PdfBuilder::Object> Renamed(const std::map<int32_t, PdfBuilder::Object>& in) const;
    void Pack(std::map<int32_t, PdfBuilder::Object>& objects, const WriteOptions& form,
              EntryMap& packed);
    std::string TableLines(const EntryMap& entries, const WriteOptions& form, bool first,
                           int64_t* firstLineOffset) const;
    void WriteTableSection(const EntryMap& entries, const WriteOptions& form, bool first,
                           std::string trailer, std::optional<int64_t> xrefStm);
    void WriteXrefStream(int32_t number, EntryMap entries, const WriteOptions& form, bool index,
                         const std::string& trailer);
    void WriteStartxref(int64_t value);
    void FillFree(EntryMap& entries, int32_t size, const std::set<int32_t>& skip) const;

    const std::vector<PdfBuilder::Revision>& revisions_;
    const WriteOptions& options_;
    std::string out_;
    PdfFile file_;
    // /Size of the next trailer: one past the highest number written so far.
    int32_t size_ = 1;
    int32_t allocate_ = 1;  // next number for xref streams and object streams
    // Offset of the last cross-reference section written; it becomes the next section's /Prev.
    std::optional<int64_t> prevSection_;
    // Where the last startxref value sits, so damage.startxref can overwrite it after everything
    // is written.
    size_t startxrefValuePos_ = 0;
    size_t startxrefValueLen_ = 0;
    // Linearization plan.
    bool linearized_ = false;
    // Given number to written number for first-revision objects, filled only by PlanLinearization.
    std::map<int32_t, int32_t> rename_;
    // Added to numbers above oldBaseMax_, so objects first seen in later revisions land after the
    // renumbered base.
    int32_t renameShift_ = 0;
    // Highest object number in the first revision.
    int32_t oldBaseMax_ = 0;
};

// A later revision uses its own form when it has one; otherwise the build options apply, with
// Linearized turned into Table. The first revision's own form is never consulted.
WriteOptions Writer::FormOf(size_t r) const {
    if (r > 0 && revisions_[r].form) {
        if (revisions_[r].form->form == XrefForm::Linearized) {
            throw std::invalid_argument("only the first revision can be linearized");
        }
        return *revisions_[r].form;
    }
    WriteOptions f = options_;
    if (r > 0 && f.form == XrefForm::Linearized) f.form = XrefForm::Table;
    return f;
}

// Numbers at or below oldBaseMax_ that the first revision lacks keep their value; higher ones
// shift by renameShift_.
int32_t Writer::Rename(int32_t n) const {
    if (!linearized_) return n;
    if (auto it = rename_.find(n); it != rename_.end()) return it->second;
    return n > oldBaseMax_ ? n + renameShift_ : n;
}

// The latest explicit root among revisions 0 to r wins; failing that, the first non-stream Catalog
// in the earliest revision, in ascending number order.
std::optional<int32_t> Writer::RootUpTo(size_t r) const {
    // Counts i from r down to 0 without an unsigned wrap.
    for (size_t i = r + 1; i-- > 0;) {
        if (revisions_[i].root) return Rename(*revisions_[i].root);
    }
    for (size_t i = 0; i <= r; ++i) {
        for (const auto& [num, o] : revisions_[i].objects) {
            if (!o.isStream && !o.isFree && HasType(o.text, "Catalog")) return Rename(num);
        }
    }
    return std::nullopt;
}

// Unlike the root, the info dictionary is never found by type; only an explicit SetInfo counts.
std::optional<int32_t> Writer::InfoUpTo(size_t r) const {
    for (size_t i = r + 1; i-- > 0;) {
        if (revisions_[i].info) return Rename(*revisions_[i].info);
    }
    return std::nullopt;
}

// linkPrev is false for a hybrid file's xref stream and for the linearized first-page trailer,
// which get no /Prev from here. The loop mark goes only into a section with no earlier section,
// i.e. the first one.
std::string Writer::TrailerEntries(size_t r, int32_t size, bool linkPrev) const {
    std::string s = "/Size " + std::to_string(size);
    if (auto root = RootUpTo(r)) s += " /Root " + std::to_string(*root) + " 0 R";
    if (auto info = InfoUpTo(r)) s += " /Info " + std::to_string(*info) + " 0 R";
    if (FormOf(r).writeId) s += std::string(" ") + kFileId;
    if (linkPrev) {
        if (prevSection_) {
            s += " /Prev " + std::to_string(*prevSection_);
        } else if (options_.damage.prevLoop) {
            s += std::string(" /Prev ") + kPrevLoopMark;
        }
    }
    if (!revisions_[r].trailerExtra.empty()) s += " " + revisions_[r].trailerExtra;
    return s;
}

std::map<int32_t, PdfBuilder::Object> Writer::Renamed(
    const std::map<int32_t, PdfBuilder::Object>& in) const {
    // Without linearization the objects are returned as they are; otherwise every key and every
    // reference in the text is renumbered.
    if (!linearized_) return in;
    std::map<int32_t, PdfBuilder::Object> outObjects;
    for (const auto& [num, o] : in) {
        PdfBuilder::Object copy = o;
        copy.text = RewriteReferences(o.text, [this](int32_t n) { return Rename(n); });
        outObjects[Rename(num)] = std::move(copy);
    }
    return outObjects;
}

// Forgets any packed record, because an object written in the open by a later revision replaces
// one packed earlier.
int64_t Writer::WriteObject(int32_t number, const PdfBuilder::Object& o) {
    const auto at = static_cast<int64_t>(out_.size());
    out_ += Serialize(number, o);
    file_.offsets[number] = at;
    file_.packed.erase(number);
    return at;
}

// Records where the value starts and how long it is; each call overwrites these, so
// damage.startxref always alters the last startxref in the file.
void Writer::WriteStartxref(int64_t value) {
    out_ += "startxref\n";
    startxrefValuePos_ = out_.size();
    const std::string v = std::to_string(value);
    startxrefValueLen_ = v.size();
    out_ += v + "\n%%EOF\n";
    file_.startxref = value;
}

// Every number below size that the section lacks becomes free, object 0 with generation 65535;
// numbers in skip stay unlisted, such as an xref stream's own number, which it lists itself.
void Writer::FillFree(EntryMap& entries, int32_t size, const std::set<int32_t>& skip) const {
    for (int32_t n = 0; n < size; ++n) {
        if (entries.count(n) == 0 && skip.count(n) == 0) {
            entries[n] = {0, 0, n == 0 ? 65535 : 0};
        }
    }
}

// Only non-stream, non-free objects of generation 0 are packed, each object stream taking the next
// number from allocate_; objectsPerStream of 0 or less puts them all in one stream.
void Writer::Pack(std::map<int32_t, PdfBuilder::Object>& objects, const WriteOptions& form,
                  EntryMap& packed) {
    std::vector<int32_t> packable;
    for (const auto& [num, o] : objects) {
        if (!o.isStream && !o.isFree && o.generation == 0) packable.push_back(num);
    }
    const size_t per = form.objectsPerStream > 0 ? static_cast<size_t>(form.objectsPerStream)
                                                 : std::max<size_t>(packable.size(), 1);
    for (size_t start = 0; start < packable.size(); start += per) {
        const size_t end = std::min(packable.size(), start + per);
        const int32_t streamNumber = allocate_++;
        std::string header, body;
        for (size_t i = start; i < end; ++i) {
            const int32_t num = packable[i];
            // Each header pair is the object number and its offset within the body: two texts
            // "<<>>" numbered 3 and 4 give the header "3 0 4 5", then a newline, and /First 8.
            header += std::to_string(num) + " " + std::to_string(body.size()) + " ";
            body += objects[num].text + "\n";
            packed[num] = {2, streamNumber, static_cast<int64_t>(i - start)};
            file_.packed[num] = {streamNumber, static_cast<int32_t>(i - start)};
            file_.offsets.erase(num);
            objects.erase(num);
        }
        // The header is never empty here, because each group holds at least one object; its last
        // space becomes the newline before the bodies.
        header.back() = '\n';
        std::string data = header + body;
        std::string dict = "<< /Type /ObjStm /N " + std::to_string(end - start) + " /First " +
                           std::to_string(header.size());
        if (form.flateStructure) {
            data = FlateCompress(data);
            dict += " /Filter /FlateDecode";
        }
        dict += " /Length " + std::to_string(data.size()) + " >>";
        // The object stream is added to the revision's objects, so WriteRevision writes it as an
        // ordinary in-use object.
        objects[streamNumber] = PdfBuilder::Object{0, true, false, dict, data};
    }
}

std::string Writer::TableLines(const EntryMap& entries, const WriteOptions& form, bool first,
                               int64_t* firstLineOffset) const {
    // Works on a copy, so linking the free list and dropping entry 0 leave the caller's entries
    // untouched.
    EntryMap listed = entries;
    LinkFreeList(listed);
    // TableStart::One makes the first section start at object 1; OneLabelZeroLines, below, keeps
    // object 0's line but labels that subsection 1.
    if (first && form.tableStart == TableStart::One) listed.erase(0);
    std::string s;
    bool labelled = false;
    for (const auto& [start, count] : Runs(listed, form.subsectionSize)) {
        int32_t label = start;
        if (first && !labelled && start == 0 && form.tableStart == TableStart::OneLabelZeroLines) {
            label = 1;
        }
        labelled = true;
        s += std::to_string(label) + " " + std::to_string(count) + "\n";
        // Set to the offset, within the returned text, of the newline ending the first subsection
        // header, i.e. the byte just before the first entry line.
        if (firstLineOffset && *firstLineOffset < 0) {
            *firstLineOffset = static_cast<int64_t>(s.size()) - 1;
        }
        for (int32_t n = start; n < start + count; ++n) {
            const Entry& e = listed.at(n);
            char line[32];
            // damage.shiftOffsets moves only in-use offsets, and a negative result is written as
            // 0; free entries keep their next-free number.
            const int64_t value =
                e.type == 1 ? e.field2 + options_.damage.shiftOffsets : e.field2;
            // Each line is exactly 20 bytes: 10-digit value, space, 5-digit generation, space, n
            // or f, space, newline.
            std::snprintf(line, sizeof line, "%010lld %05lld %c \n",
                          static_cast<long long>(std::max<int64_t>(value, 0)),
                          static_cast<long long>(e.field3), e.type == 1 ? 'n' : 'f');
            s += line;
        }
    }
    return s;
}

// damage.xrefStmLoop points /XRefStm back at this very table, and damage.dropTrailer leaves out
// the trailer dictionary while still writing startxref.
void Writer::WriteTableSection(const EntryMap& entries, const WriteOptions& form, bool first,
                               std::string trailer, std::optional<int64_t> xrefStm) {
    const auto at = static_cast<int64_t>(out_.size());
    file_.sections.push_back(at);
    out_ += "xref\n" + TableLines(entries, form, first, nullptr);
    if (options_.damage.xrefStmLoop) xrefStm = at;
    if (xrefStm) trailer += " /XRefStm " + std::to_string(*xrefStm);
    if (!options_.damage.dropTrailer) out_ += "trailer\n<< " + trailer + " >>\n";
    WriteStartxref(at);
    prevSection_ = at;
}

void Writer::WriteXrefStream(int32_t number, EntryMap entries, const WriteOptions& form, bool index,
                             const std::string& trailer) {
    const auto at = static_cast<int64_t>(out_.size());
    // The stream lists itself at its own offset before the widths are measured.
    entries[number] = {1, at, 0};
    LinkFreeList(entries);
    int64_t max2 = 0, max3 = 0;
    for (const auto& [num, e] : entries) {
        (void)num;
        max2 = std::max(max2, e.type == 1 ? e.field2 + options_.damage.shiftOffsets : e.field2);
        max3 = std::max(max3, e.field3);
    }
    // A negative configured width means the smallest width holding the largest value, the type
    // field being 1 byte.
    const int32_t w0 = form.widths[0] >= 0 ? form.widths[0] : 1;
    const int32_t w1 = form.widths[1] >= 0 ? form.widths[1] : BytesFor(max2);
    const int32_t w2 = form.widths[2] >= 0 ? form.widths[2] : BytesFor(max3);
    // Writes big-endian; a width above 8 gets leading zero bytes, and a width of 0 writes nothing
    // for that field.
    auto put = [](std::string& s, int64_t v, int32_t width) {
        for (int32_t i = width - 1; i >= 0; --i) {
            s += static_cast<char>(i >= 8 ? 0 : (static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        }
    };
    const auto runs = Runs(entries, 0);
    // /Index is added whenever the entries are not one run starting at 0; later revisions always
    // ask for it.
    if (!index && (runs.size() != 1 || runs[0].first != 0)) index = true;
    std::string rows;
    for (const auto& [num, e] : entries) {
        (void)num;
        put(rows, e.type, w0);
        put(rows, e.type == 1 ? e.field2 + options_.damage.shiftOffsets : e.field2, w1);
        put(rows, e.field3, w2);
    }
    std::string dict = "<< /Type /XRef " + trailer + " /W [" + std::to_string(w0) + " " +
                       std::to_string(w1) + " " + std::to_string(w2) + "]";
    if (index) {
        dict += " /Index [";
        for (const auto& [first, count] : runs) {
            dict += std::to_string(first) + " " + std::to_string(count) + " ";
        }
        dict.back() = ']';
    }
    // Applies the PNG Up predictor to rows of w0+w1+w2 bytes, declared as /Predictor 12 with those
    // /Columns.
    if (form.predictor) {
        const int32_t columns = w0 + w1 + w2;
        rows = PngPredictEncode(rows, columns, 1, 2);
        dict += " /DecodeParms << /Columns " + std::to_string(columns) + " /Predictor 12 >>";
    }
    if (form.flateStructure) {
        rows = FlateCompress(rows);
        dict += " /Filter /FlateDecode";
    }
    dict += " /Length " + std::to_string(rows.size()) + " >>";
    WriteObject(number, PdfBuilder::Object{0, true, false, dict, rows});
}

void Writer::WriteRevision(size_t r) {
    const WriteOptions form = FormOf(r);
    const bool first = r == 0;
    // Renaming comes first, so /Size, packing and offsets all use the written numbers.
    std::map<int32_t, PdfBuilder::Object> objects = Renamed(revisions_[r].objects);
    for (const auto& [num, o] : objects) {
        (void)o;
        size_ = std::max(size_, num + 1);
    }
    EntryMap packed;
    // Packing happens before any object is written, so packed objects never appear in the open.
    if (form.form == XrefForm::ObjectStreams || form.form == XrefForm::Hybrid) {
        Pack(objects, form, packed);
    }
    EntryMap entries;
    for (const auto& [num, o] : objects) {
        if (o.isFree) {
            entries[num] = {0, 0, o.generation};
            file_.offsets.erase(num);
            file_.packed.erase(num);
        } else {
            entries[num] = {1, WriteObject(num, o), o.generation};
        }
    }
    // Covers the numbers just given to object streams.
    size_ = std::max(size_, allocate_);

    switch (form.form) {
        case XrefForm::Table:
        case XrefForm::Linearized: {
            // Only the first revision lists every number below /Size; later revisions list just
            // the objects they change.
            if (first) FillFree(entries, size_, {});
            WriteTableSection(entries, form, first, TrailerEntries(r, size_, true), std::nullopt);
            break;
        }
        case XrefForm::Stream:
        case XrefForm::ObjectStreams: {
            // The xref stream's number is taken after the object streams', and its offset equals
            // this section's start, so startxref points at the stream itself.
            const int32_t number = allocate_++;
            size_ = std::max(size_, allocate_);
            entries.insert(packed.begin(), packed.end());
            if (first) FillFree(entries, size_, {number});
            const auto at = static_cast<int64_t>(out_.size());
            file_.sections.push_back(at);
            WriteXrefStream(number, entries, form, form.useIndex || !first,
                            TrailerEntries(r, size_, true));
            WriteStartxref(at);
            prevSection_ = at;
            break;
        }
        case XrefForm::Hybrid: {
            // The xref stream here lists only the packed objects and is written before the table,
            // which names it in /XRefStm and lists the stream itself as in use.
            std::optional<int64_t> xrefStm;
            if (!packed.empty()) {
                const int32_t number = allocate_++;
                size_ = std::max(size_, allocate_);
                xrefStm = static_cast<int64_t>(out_.size());
                WriteXrefStream(number, packed, form, true, TrailerEntries(r, size_, false));
                entries[number] = {1, *xrefStm, 0};
            }
            if (first) {
                std::set<int32_t> skip;
                for (const auto& [num, e] : packed) {
                    (void)e;
                    // Producers of hybrid files mark packed objects free with
                    // generation 65535, so that old readers never reuse them.
                    if (form.hybridFreeEntries) {
                        entries[num] = {0, 0, 65535};
                    } else {
                        // Without hybridFreeEntries, packed objects are left out of the table
                        // entirely rather than filled in as free.
                        skip.insert(num);
                    }
                }
                FillFree(entries, size_, skip);
            }
            WriteTableSection(entries, form, first, TrailerEntries(r, size_, true), xrefStm);
            break;
        }
    }
}

void Writer::PlanLinearization() {
    // The root is the first non-stream Catalog unless the revision sets one, and the first page is
    // the lowest-numbered non-stream /Type /Page.
    const auto& base = revisions_[0].objects;
    std::optional<int32_t> root;
    for (const auto& [num, o] : base) {
        if (!root && !o.isStream && HasType(o.text, "Catalog")) root = num;
        oldBaseMax_ = std::max(oldBaseMax_, num);
    }
    if (revisions_[0].root) root = revisions_[0].root;
    std::optional<int32_t> firstPage;
    for (const auto& [num, o] : base) {
        if (!o.isStream && HasType(o.text, "Page")) {
            firstPage = num;
            break;
        }
    }
    if (!root || !firstPage) {
        throw std::invalid_argument("a linearized file needs a catalog and a page");
    }
    // The first page's own objects: what it reaches, but not the page tree or other pages.
    std::vector<int32_t> firstPageObjects{*firstPage};
    std::set<int32_t> seen{*root, *firstPage};
    // Breadth-first over references from the first page; references to objects outside the first
    // revision are skipped, and the catalog is seen from the start, so it is never pulled in.
    for (size_t i = 0; i < firstPageObjects.size(); ++i) {
        const auto it = base.find(firstPageObjects[i]);
        if (it == base.end()) continue;
        for (const Reference& ref : FindReferences(it->second.text)) {
            const auto target = base.find(ref.number);
            if (target == base.end() || seen.count(ref.number) != 0) continue;
            const std::string& text = target->second.text;
            if (!target->second.isStream && (HasType(text, "Pages") || HasType(text, "Page"))) {
                continue;
            }
            seen.insert(ref.number);
            firstPageObjects.push_back(ref.number);
        }
    }
    // The first page itself stays at the front; the rest go in ascending given order.
    std::sort(firstPageObjects.begin() + 1, firstPageObjects.end());
    int32_t next = 1;
    for (const auto& [num, o] : base) {
        (void)o;
        // Every other first-revision object keeps its relative order and is numbered from 1.
        if (seen.count(num) == 0) rename_[num] = next++;
    }
    // next is now the linearization dictionary's number; the catalog, the
    // hint stream and the first page's objects follow it.
    const int32_t linNumber = next;
    // With catalog 1, page tree 2, font 3, pages 4 and 6 and contents 5 and 7: 2, 6 and 7 become 1
    // to 3, the linearization dictionary is 4, the catalog 5, the hint stream 6, and 4, 3 and 5
    // become 7, 8 and 9; renameShift_ is then 9 - 7 = 2.
    rename_[*root] = linNumber + 1;
    int32_t n = linNumber + 3;
    for (int32_t num : firstPageObjects) rename_[num] = n++;
    renameShift_ = (n - 1) - oldBaseMax_;
    linearized_ = true;
}

// Writes, in order: the linearization dictionary, the first-page table with blank lines, its
// trailer and a startxref of 0, the catalog, hint stream and first-page objects, then the
// remaining objects and the main table, whose startxref points back at the first-page table.
void Writer::WriteLinearizedBase() {
    std::map<int32_t, PdfBuilder::Object> objects = Renamed(revisions_[0].objects);
    const int32_t root = *RootUpTo(0);
    // PlanLinearization put the dictionary just before the catalog and the hint stream just after
    // it.
    const int32_t linNumber = root - 1;
    const int32_t hintNumber = root + 1;
    int32_t maxNumber = hintNumber;
    int32_t pages = 0;
    for (const auto& [num, o] : objects) {
        maxNumber = std::max(maxNumber, num);
        if (!o.isStream && !o.isFree && HasType(o.text, "Page")) ++pages;
    }
    const int32_t firstPage = hintNumber + 1;
    // Counts every number from the dictionary to the last first-page object, gaps included; gaps
    // become free lines below.
    const int32_t fpCount = maxNumber - linNumber + 1;
    size_ = maxNumber + 1;
    allocate_ = std::max(allocate_, size_);

    PdfBuilder::Object lin;
    lin.text = std::string("<< /Linearized 1 /L ") + kLinLengthMark + " /H [ " +
               kLinHintOffsetMark + " " + kLinHintLengthMark + " ] /O " +
               std::to_string(firstPage) + " /E " + kLinEndMark + " /N " +
               std::to_string(pages) + " /T " + kLinMainMark + " >>";
    WriteObject(linNumber, lin);

    // The first-page section lists objects written after it: its lines are
    // reserved now and filled in once their offsets are known.
    const WriteOptions form = FormOf(0);
    const auto fpAt = static_cast<int64_t>(out_.size());
    file_.sections.push_back(fpAt);
    out_ += "xref\n" + std::to_string(linNumber) + " " + std::to_string(fpCount) + "\n";
    const size_t linesAt = out_.size();
    // Twenty bytes of blanks per line, overwritten below once the offsets are known.
    out_.append(static_cast<size_t>(fpCount) * 20, ' ');
    std::string trailer = TrailerEntries(0, size_, false);
    trailer += std::string(" /Prev ") + kLinPrevMark;
    if (options_.damage.xrefStmLoop) trailer += " /XRefStm " + std::to_string(fpAt);
    if (!options_.damage.dropTrailer) out_ += "trailer\n<< " + trailer + " >>\n";
    // The first-page section's startxref value is 0 and is never patched.
    out_ += "startxref\n0\n%%EOF\n";

    EntryMap fpEntries;
    fpEntries[linNumber] = {1, file_.offsets.at(linNumber), 0};
    auto writeFp = [&](int32_t num, const PdfBuilder::Object& o) {
        fpEntries[num] = {1, WriteObject(num, o), o.generation};
    };
    writeFp(root, objects.at(root));
    // The hint stream has the layout readers parse (a page offset table
    // header of 36 bytes with zero-width per-page items, then a shared object
    // table header of 24 bytes with no entries), filled from the first page;
    // per-page and shared-object values are not computed.
    constexpr size_t kPageTableBytes = 36, kSharedTableBytes = 24;
    PdfBuilder::Object hint;
    hint.isStream = true;
    // 36 + 24 = 60 zero bytes, exactly the size of the table written into it below, so overwriting
    // it keeps every offset.
    hint.data = std::string(kPageTableBytes + kSharedTableBytes, '\0');
    hint.text = "<< /S " + std::to_string(kPageTableBytes) + " /Length " +
                std::to_string(hint.data.size()) + " >>";
    const int64_t hintAt = static_cast<int64_t>(out_.size());
    writeFp(hintNumber, hint);
    const int64_t hintLength = static_cast<int64_t>(out_.size()) - hintAt;
    // Skips "stream" and its newline to the first data byte.
    const size_t hintDataAt = out_.find("stream\n", static_cast<size_t>(hintAt)) + 7;
    const auto firstPageAt = static_cast<int64_t>(out_.size());
    // First-page objects go in number order; numbers missing from the revision are skipped.
    for (int32_t num = firstPage; num <= maxNumber; ++num) {
        if (auto it = objects.find(num); it != objects.end()) writeFp(num, it->second);
    }
    const auto firstPageEnd = static_cast<int64_t>(out_.size());
    {
        std::string h;
        auto put = [&h](uint64_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        put(static_cast<uint64_t>(maxNumber - firstPage + 1), 4);  // least objects in a page
        put(static_cast<uint64_t>(firstPageAt), 4);                // first page object
        put(0, 2);
        put(static_cast<uint64_t>(firstPageEnd - firstPageAt), 4);  // least page length
        put(0, 2);
        // Together with the fields above this makes the 36-byte page offset table header.
        put(0, 4), put(0, 2), put(0, 4), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
        put(1, 2);                                          // denominator
        put(static_cast<uint64_t>(firstPage), 4);           // first shared object
        put(static_cast<uint64_t>(firstPageAt), 4);         // its location
        // With the three fields above, the 24-byte shared object table header.
        put(0, 4), put(0, 4), put(0, 2), put(0, 4), put(0, 2);
        out_.replace(hintDataAt, h.size(), h);
    }

    EntryMap mainEntries;
    for (const auto& [num, o] : objects) {
        // The map is ordered, so every object numbered below the dictionary is written here and
        // the loop stops at the first one that is not.
        if (num >= linNumber) break;
        mainEntries[num] = {1, WriteObject(num, o), o.generation};
    }
    FillFree(mainEntries, linNumber, {});
    // Gaps are filled with free entries from 0 up, then those below the dictionary are dropped, so
    // the section covers exactly linNumber to maxNumber.
    FillFree(fpEntries, maxNumber + 1, {});
    for (int32_t num = 0; num < linNumber; ++num) fpEntries.erase(num);
    const std::string fpLines = TableLines(fpEntries, WriteOptions{}, false, nullptr);
    // Only the lines after the generated subsection header are copied into the reserved blanks,
    // since the header written earlier stays as it is.
    out_.replace(linesAt, fpLines.size() - (fpLines.find('\n') + 1),
                 fpLines.substr(fpLines.find('\n') + 1));

    const auto mainAt = static_cast<int64_t>(out_.size());
    file_.sections.push_back(mainAt);
    int64_t firstLine = -1;
    out_ += "xref\n" + TableLines(mainEntries, form, true, &firstLine);
    // The main trailer's /Size stops at the dictionary's number, and it names no /Root.
    std::string mainTrailer = "/Size " + std::to_string(linNumber);
    if (form.writeId) mainTrailer += std::string(" ") + kFileId;
    if (options_.damage.prevLoop) mainTrailer += std::string(" /Prev ") + kPrevLoopMark;
    if (options_.damage.xrefStmLoop) mainTrailer += " /XRefStm " + std::to_string(mainAt);
    if (!options_.damage.dropTrailer) out_ += "trailer\n<< " + mainTrailer + " >>\n";
    // The file's final startxref points at the first-page table near the start, and a later
    // revision's /Prev will name that table too.
    WriteStartxref(fpAt);
    prevSection_ = fpAt;

    // /L is the length at this point; later revisions, injections, prepended bytes and truncation
    // are not counted.
    Patch(out_, kLinLengthMark, static_cast<int64_t>(out_.size()));
    Patch(out_, kLinHintOffsetMark, hintAt);
    Patch(out_, kLinHintLengthMark, hintLength);
    Patch(out_, kLinEndMark, firstPageEnd);
    // Skips "xref" and its newline (5 bytes) to reach the newline ending the main table's first
    // subsection header.
    Patch(out_, kLinMainMark, mainAt + 5 + firstLine);
    Patch(out_, kLinPrevMark, mainAt);
    // Exposes the renumbering to tests through PdfFile::Number.
    for (const auto& [given, written] : rename_) file_.renumbered[given] = written;
}

PdfFile Writer::Run() {
    const Damage& d = options_.damage;
    // With objectsAfterEnd, the last revision's objects are written after the final %%EOF with no
    // section of their own, so they do not count toward the highest given number.
    const bool objectsAfterEnd = d.objectsAfterEnd && revisions_.size() > 1;
    const size_t sectioned = objectsAfterEnd ? revisions_.size() - 1 : revisions_.size();
    int32_t maxGiven = 0;
    for (size_t r = 0; r < sectioned; ++r) {
        for (const auto& [num, o] : revisions_[r].objects) {
            (void)o;
            maxGiven = std::max(maxGiven, num);
        }
    }
    const WriteOptions base = FormOf(0);
    out_ = options_.leading + "%PDF-" + base.version + "\n" + kBinaryComment;
    if (base.form == XrefForm::Linearized) {
        PlanLinearization();
        // Generated streams get numbers past every renumbered object.
        allocate_ = Rename(maxGiven) + 1;
        for (const auto& [given, written] : rename_) {
            (void)given;
            allocate_ = std::max(allocate_, written + 3);
        }
        WriteLinearizedBase();
    } else {
        allocate_ = maxGiven + 1;
        WriteRevision(0);
    }
    for (size_t r = 1; r < sectioned; ++r) WriteRevision(r);
    if (objectsAfterEnd) {
        for (const auto& [num, o] : Renamed(revisions_.back().objects)) {
            if (!o.isFree) WriteObject(num, o);
        }
    }

    // With no sections at all the loop mark becomes 0.
    if (d.prevLoop) Patch(out_, kPrevLoopMark, file_.sections.empty() ? 0 : *prevSection_);
    if (d.startxref) {
        out_.replace(startxrefValuePos_, startxrefValueLen_, std::to_string(*d.startxref));
    }
    std::vector<Injection> injections = d.inject;
    // Inserting at the highest offsets first keeps each lower offset pointing at the same bytes;
    // two injections at one offset end up in reverse of their given order.
    std::stable_sort(injections.begin(), injections.end(),
                     [](const Injection& a, const Injection& b) { return a.offset > b.offset; });
    for (const Injection& inj : injections) {
        const auto at = static_cast<size_t>(
            std::clamp<int64_t>(inj.offset, 0, static_cast<int64_t>(out_.size())));
        out_.insert(at, inj.bytes);
    }
    out_ += d.append;
    // Prepended bytes go on after the injections, so injection offsets count from the start of the
    // unprefixed file. Offsets recorded in the PdfFile do not reflect prepended or injected bytes.
    out_.insert(0, d.prepend);
    // Keeps the floor of the fraction: a 1000-byte file at 0.5 keeps 500 bytes; a negative
    // fraction keeps none, and 1.0 or more keeps all.
    if (d.truncateAt < 1.0) {
        const double keep = std::floor(static_cast<double>(out_.size()) * std::max(d.truncateAt, 0.0));
        out_.resize(static_cast<size_t>(keep));
    }
    file_.bytes = std::move(out_);
    return std::move(file_);
}

}  // namespace

int32_t PdfFile::Number(int32_t given) const {
    const auto it = renumbered.find(given);
    // Numbers the writer did not renumber are returned unchanged.
    return it == renumbered.end() ? given : it->second;
}

void PdfBuilder::Put(int32_t number, Object object) {
    // Setting a number again in the same revision replaces the earlier object; next_ always ends
    // past the highest number set.
    if (number <= 0) throw std::invalid_argument("object numbers start at 1");
    Current().objects[number] = std::move(object);
    next_ = std::max(next_, number + 1);
}

int32_t PdfBuilder::Add(const std::string& text) {
    const int32_t number = next_;
    // Set goes through Put, which moves next_ past this number.
    Set(number, text);
    return number;
}

int32_t PdfBuilder::AddStream(const std::string& dict, const std::string& data, bool compress) {
    const int32_t number = next_;
    SetStream(number, dict, data, compress);
    return number;
}

// A reserved number that is never set writes no object; in the first revision it becomes a free
// entry if it is below /Size.
int32_t PdfBuilder::Reserve() { return next_++; }

PdfBuilder& PdfBuilder::Set(int32_t number, const std::string& text, int32_t generation) {
    Put(number, Object{generation, false, false, text, {}});
    return *this;
}

PdfBuilder& PdfBuilder::SetStream(int32_t number, const std::string& dict, const std::string& data,
                                  bool compress, int32_t generation) {
    // /Length counts the stored bytes, compressed or not.
    std::string stored = compress ? FlateCompress(data) : data;
    std::string entries;
    if (compress) {
        // A caller's own /Filter would clash with the one added here, so it is refused; a caller's
        // /Length is kept as it is.
        if (HasKey(dict, "/Filter")) {
            throw std::invalid_argument("compress asked for a stream that names its own /Filter");
        }
        entries += "/Filter /FlateDecode";
    }
    if (!HasKey(dict, "/Length")) {
        entries += (entries.empty() ? "" : " ") + std::string("/Length ") +
                   std::to_string(stored.size());
    }
    // "<< >>" with 4 uncompressed bytes becomes "<< /Length 4 >>".
    const std::string finalDict = entries.empty() ? dict : AddToDictionary(dict, entries);
    Put(number, Object{generation, true, false, finalDict, std::move(stored)});
    return *this;
}

PdfBuilder& PdfBuilder::SetRawStream(int32_t number, const std::string& dict,
                                     const std::string& data, int32_t generation) {
    // The dictionary is written exactly as given, with no /Length added.
    Put(number, Object{generation, true, false, dict, data});
    return *this;
}

PdfBuilder& PdfBuilder::Free(int32_t number, int32_t nextGeneration) {
    // The generation given becomes the free entry's generation in the cross-reference section.
    Put(number, Object{nextGeneration, false, true, {}, {}});
    return *this;
}

PdfBuilder& PdfBuilder::SetRoot(int32_t number) {
    Current().root = number;
    return *this;
}

PdfBuilder& PdfBuilder::SetInfo(int32_t number) {
    Current().info = number;
    return *this;
}

PdfBuilder& PdfBuilder::TrailerExtra(const std::string& entries) {
    std::string& extra = Current().trailerExtra;
    // Repeated calls are joined by a space and copied into the trailer verbatim.
    extra += (extra.empty() ? "" : " ") + entries;
    return *this;
}

PdfBuilder& PdfBuilder::NewRevision() {
    revisions_.emplace_back();
    return *this;
}

PdfBuilder& PdfBuilder::NewRevision(const WriteOptions& form) {
    // Refused here as well as in FormOf, so a bad form fails before Build.
    if (form.form == XrefForm::Linearized) {
        throw std::invalid_argument("only the first revision can be linearized");
    }
    revisions_.emplace_back();
    revisions_.back().form = form;
    return *this;
}

PdfFile PdfBuilder::Build(const WriteOptions& options) const {
    return Writer(revisions_, options).Run();
}

std::string MarkerPageContent(const std::string& marker, int32_t page) {
    // The bar moves with the page number, so renders of neighbouring pages differ clearly.
    const int32_t x = 72 + (page % 10) * 45;
    return "q 0.6 g " + std::to_string(x) + " 100 40 200 re f Q\nBT /F1 24 Tf 72 700 Td (" +
           marker + "-" + std::to_string(page) + ") Tj ET\n";
}

namespace {

// MinimalDocument's objects from the page tree on.
void AddPageObjects(PdfBuilder& b, int32_t pages, const std::string& marker, bool compressContents) {
    std::string kids;
    for (int32_t k = 1; k <= pages; ++k) {
        kids += (k > 1 ? " " : "") + std::to_string(2 * k + 2) + " 0 R";
    }
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    b.Set(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (int32_t k = 1; k <= pages; ++k) {
        b.Set(2 * k + 2, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
                         "/Font << /F1 3 0 R >> >> /Contents " +
                             std::to_string(2 * k + 3) + " 0 R >>");
        b.SetStream(2 * k + 3, "<< >>", MarkerPageContent(marker, k), compressContents);
    }
}

constexpr const char* kMinimalCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
constexpr size_t kFirstRevisionFiller = 700;

}  // namespace

// Reserves a number per text and replaces each "{i}" with the i-th reserved number; a text of
// exactly "stream" becomes a small stream. With next_ at 10, {"<< /Next {1} 0 R >>", "stream"}
// gives 10 as "<< /Next 11 0 R >>" and 11 as a stream. The returned function fills later texts the
// same way.
std::function<std::string(std::string)> AddMarkedObjects(PdfBuilder& b, const std::vector<std::string>& objects) {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < objects.size(); ++i) numbers.push_back(b.Reserve());
    auto fill = [numbers](std::string text) {
        for (size_t i = 0; i < numbers.size(); ++i) {
            const std::string mark = "{" + std::to_string(i) + "}";
            // Searching again from the start after each replacement still ends, because the
            // inserted digits never form a mark.
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
                text.replace(at, mark.size(), std::to_string(numbers[i]));
            }
        }
        return text;
    };
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (objects[i] == "stream") {
            b.SetStream(numbers[i], "<< >>", "data");
        } else {
            b.Set(numbers[i], fill(objects[i]));
        }
    }
    return fill;
}

PdfBuilder MinimalDocument(int32_t pages, const std::string& marker, bool compressContents) {
    PdfBuilder b;
    // Object 1 is the catalog, naming page tree 2 that AddPageObjects writes.
    b.Set(1, kMinimalCatalog);
    AddPageObjects(b, pages, marker, compressContents);
    return b;
}

PdfBuilder CatalogFirstDocument(int32_t pages, const std::string& marker) {
    PdfBuilder b;
    // A comment line of filler keeps the first section out of the file's
    // first kFirstRevisionFiller bytes, which a search for "startxref" from
    // the end of a small file may not reach.
    b.Set(1, "% " + std::string(kFirstRevisionFiller, '.') + "\n" + kMinimalCatalog);
    // The first revision holds only the catalog; its page tree and pages come in the second
    // revision.
    b.NewRevision();
    AddPageObjects(b, pages, marker, false);
    return b;
}

PdfBuilder SignedDocument(const std::string& contents, const std::string& marker) {
    PdfBuilder b = MinimalDocument(1, marker);
    // Uppercase hex of the bytes, two digits each: "AB" becomes "4142".
    std::string hex;
    for (const char c : contents) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[static_cast<uint8_t>(c) >> 4];
        hex += kDigits[static_cast<uint8_t>(c) & 0x0F];
    }
    // Replaces MinimalDocument's catalog and first page to add three signature fields (6, 8, 10)
    // and a text annotation (12).
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R "
             "/AcroForm << /Fields [6 0 R 8 0 R 10 0 R] /SigFlags 3 >> >>");
    b.Set(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
             "/Resources << /Font << /F1 3 0 R >> >> "
             "/Contents 5 0 R /Annots [6 0 R 8 0 R 10 0 R 12 0 R] >>");
    // Field 6's value has /Type /Sig, field 8's /Type /DocTimeStamp and field 10's no /Type at
    // all; each value is the field number plus one.
    const char* kinds[] = {"/Type /Sig ", "/Type /DocTimeStamp ", ""};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t field = 6 + 2 * i;
        b.Set(field, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig" + std::to_string(i) +
                         ") /Rect [0 0 0 0] /V " + std::to_string(field + 1) + " 0 R >>");
        b.Set(field + 1, "<< " + std::string(kinds[i]) +
                             "/Filter /Adobe.PPKLite /ByteRange [0 100 200 300] /Contents <" + hex +
                             "> /Reason (Approved) >>");
    }
    b.Set(12, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) >>");
    return b;
}

std::string FlateCompress(const std::string& data, int32_t level) {
    // compressBound sizes the buffer for the worst case, and compress2 reports the real size,
    // which the result is cut to; the output is in zlib format, as /FlateDecode expects.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                             reinterpret_cast<const Bytef*>(data.data()),
                             static_cast<uLong>(data.size()), level);
    if (rc != Z_OK) throw std::runtime_error("zlib compress2 failed");
    out.resize(size);
    return out;
}

// Feeds zeros a megabyte at a time, so the input is never held in full; a count of 0 still makes
// one finishing pass and yields a valid stream of nothing.
std::string FlateZeros(uint64_t count) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("zlib deflateInit failed");
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    uint64_t left = count;
    int flush = Z_NO_FLUSH;
    do {
        const uint64_t chunk = std::min<uint64_t>(left, zeros.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = static_cast<uInt>(chunk);
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // Keeps draining while deflate fills the whole output buffer, since a full buffer may mean
        // more output is waiting.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Each row gets its type byte before the differences; a short last row is padded with zeros and
// empty data gives empty output.
std::string PngPredictEncode(const std::string& data, int32_t rowBytes, int32_t pixelBytes,
                             int32_t type) {
    if (rowBytes <= 0 || pixelBytes <= 0 || type < 0 || type > 4) {
        throw std::invalid_argument("bad PNG predictor parameters");
    }
    const auto row = static_cast<size_t>(rowBytes);
    const auto bpp = static_cast<size_t>(pixelBytes);
    std::string out;
    // The row above the first row is all zeros.
    std::string previous(row, '\0');
    for (size_t start = 0; start < data.size(); start += row) {
        std::string current = data.substr(start, row);
        current.resize(row, '\0');
        out += static_cast<char>(type);
        for (size_t i = 0; i < row; ++i) {
            const int x = static_cast<uint8_t>(current[i]);
            // a is the byte one pixel to the left, b the byte above and c the one above-left, each
            // 0 when out of range.
            const int a = i >= bpp ? static_cast<uint8_t>(current[i - bpp]) : 0;
            const int b = static_cast<uint8_t>(previous[i]);
            const int c = i >= bpp ? static_cast<uint8_t>(previous[i - bpp]) : 0;
            int predicted = 0;
            switch (type) {
                case 0: predicted = 0; break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                default: {
                    const int p = a + b - c;
                    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    // Ties go to a, then b, then c.
                    predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                }
            }
            // With type 2, rows 5 7 and 6 7 become 2 5 7 and 2 1 0.
            out += static_cast<char>((x - predicted) & 0xFF);
        }
        previous = current;
    }
    return out;
}

}  // namespace qz::testing
