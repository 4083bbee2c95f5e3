// The standard security handler against qpdf: files qpdf encrypts at test
// time open with their passwords, give qpdf's file key, /O, /U and
// permissions, and decrypt string for string and stream for stream as qpdf
// does; files encrypted here open in qpdf with the same passwords and
// decrypt to the same content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <optional>

#include "core/Conversions.h"
#include "core/MemoryStream.h"
#include "core/PDBaseExceptions.h"
#include "core/PDXRef.h"
#include "filters/CryptStream.h"
#include "filters/DocumentSecurity.h"
#include "filters/StandardSecurity.h"
#include "filters/tests/PdfText.h"
#include "filters/tests/TestSupport.h"
#include "testing/GTestSupport.h"
#include "testing/PdfBuilder.h"
#include "testing/Regex.h"
#include "testing/TempDir.h"
#include "testing/Tools.h"

using namespace qz;
using namespace qz::filters;
using namespace qz::filters::test;
namespace fs = std::filesystem;
using qz::testing::QpdfEncryption;

namespace {

// Pairs each encryption choice given to qpdf with the revision and level this handler must report
// after reading the resulting file; name only labels traces and file names.
struct Level {
    QpdfEncryption qpdf;
    int32_t revision;
    TqzPDFEncryptionLevel level;
    const char* name;
};

// Revisions 2, 3 and 4, in that order; tests pick restriction sets by revision 2 and use index 1
// as the RC4 128-bit entry, so reordering changes what they test.
const Level kLevels[] = {
    {QpdfEncryption::Rc4_40, 2, TqzPDFEncryptionLevel::elRC4_40Bit, "RC4-40"},
    {QpdfEncryption::Rc4_128, 3, TqzPDFEncryptionLevel::elRC4_128Bit, "RC4-128"},
    {QpdfEncryption::Aes128, 4, TqzPDFEncryptionLevel::elAES_128Bit, "AES-128"},
};

std::string Qpdf(std::vector<std::string> args) {
    // The caller passes only qpdf's arguments; the program name is put in front here so every call
    // runs the same tool.
    args.insert(args.begin(), "qpdf");
    const qz::testing::RunResult r = qz::testing::RunProgram(args);
    // qpdf exits with 3 when it succeeds with warnings, so that code counts as success; any other
    // non-zero code throws with the run's description. Only standard output is returned.
    if (r.exitCode != 0 && r.exitCode != 3) throw std::runtime_error(r.Describe());
    return r.out;
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps carriage returns and every byte as stored, which the raw-object offsets
    // and stream lengths below depend on.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A plain two-page document with strings of every kind in its information
// dictionary: parentheses, binary bytes, an empty one, an 8-bit one.
fs::path PlainSource(const qz::testing::TempDir& dir) {
    // The information dictionary is added as a new object and made the trailer's /Info, so qpdf
    // encrypts its strings with that object's number.
    qz::testing::PdfBuilder b = qz::testing::MinimalDocument(2, "SECRET", true);
    // The octal escape \351 gives the single byte E9, and the escaped parentheses must come back
    // as plain parentheses after decryption.
    const int32_t info = b.Add("<< /Title (Secret \\(title\\)) /Subject <00FF10E9FEFF> /Author () /Keywords (caf\\351) >>");
    b.SetInfo(info);
    return dir.Write("plain.pdf", b.Write());
}

fs::path Encrypted(const qz::testing::TempDir& dir, const fs::path& source, const Level& level,
                   const std::string& user, const std::string& owner,
                   const std::vector<std::string>& restrictions = {}) {
    // The name is built from revision, user password and restriction count, so calls that agree on
    // all three overwrite one another; each file must be used before the next such call. For
    // example, "--print=low" and "--modify=none" at revision 3 both write enc-3-u-1.pdf.
    const fs::path out = dir.File(std::string("enc-") + std::to_string(level.revision) + "-" + user + "-" +
                                  std::to_string(restrictions.size()) + ".pdf");
    qz::testing::QpdfTransform(source, out, qz::testing::QpdfEncryptArgs(user, owner, level.qpdf, restrictions));
    return out;
}

// The /Encrypt values of a file as qpdf shows them, with the trailer's /ID.
EncryptDictionaryValues ReadValues(const fs::path& file, const std::string& password, uint32_t* encryptNumber = nullptr) {
    // qpdf prints the trailer already decrypted with the given password, and the trailer text is
    // parsed into a dictionary.
    const auto trailer = ParsePdf(Qpdf({"--password=" + password, "--show-object=trailer", file.string()}));
    const auto& t = static_cast<const core::TqzPDDictionary&>(*trailer);
    const core::TqzPDBaseObject* ref = t.LookupRefObj("Encrypt");
    // The values are only looked up through an indirect /Encrypt; a direct dictionary or a missing
    // entry throws instead of returning partial values.
    if (!ref || !ref->IsIndirectRef()) throw std::runtime_error("no /Encrypt reference");
    // The object number is reported so callers can skip the /Encrypt dictionary, whose strings are
    // stored unencrypted.
    if (encryptNumber) *encryptNumber = ref->GetObjNumber();
    const auto encrypt = ParsePdf(
        Qpdf({"--password=" + password, "--show-object=" + std::to_string(ref->GetObjNumber()), file.string()}));
    // The trailer's /ID goes along with the dictionary because the file key and /U are derived
    // from its first element.
    return EncryptDictionaryValues::Read(static_cast<const core::TqzPDDictionary&>(*encrypt), t.LookupRefObj("ID"));
}

// qpdf's view of the passwords and rights: "name: allowed" lines and "K = V" lines.
std::map<std::string, std::string> ShowEncryption(const fs::path& file, const std::string& password) {
    std::map<std::string, std::string> out;
    // --show-encryption-key adds the file key to the report, which the first test compares with
    // this handler's key.
    const std::string text = Qpdf({"--password=" + password, "--show-encryption", "--show-encryption-key", file.string()});
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The first ": " splits a line before " = " is tried, so "print low resolution: allowed"
        // gives key "print low resolution" and "P = -3904" gives key "P" with value "-3904".
        size_t at = line.find(": ");
        if (at == std::string::npos) at = line.find(" = ");
        if (at == std::string::npos) {
            // Lines with neither separator are kept whole as keys with empty values, so callers
            // test for a sentence such as the supplied-password line with count.
            out[line] = "";
            continue;
        }
        // The value starts two characters past a colon or three past an equals sign; a repeated
        // key keeps the last line's value.
        out[line.substr(0, at)] = line.substr(at + (line[at] == ':' ? 2 : 3));
    }
    return out;
}

// One object as stored in the file: its strings and stream bytes are still encrypted, and
// streamData is set only when the object is a stream.
struct RawObject {
    uint32_t number = 0;
    uint32_t generation = 0;
    std::unique_ptr<core::TqzPDBaseObject> value;
    std::optional<std::string> streamData;
};

// Every uncompressed object of a qpdf-written file, read from its bytes as stored.
std::vector<RawObject> RawObjects(const fs::path& file, const std::string& password) {
    const std::string bytes = ReadFile(file);
    std::vector<RawObject> objects;
    std::istringstream xref(Qpdf({"--password=" + password, "--show-xref", file.string()}));
    // Only uncompressed xref entries match; objects kept inside object streams are skipped, since
    // their bytes are not at a file offset of their own.
    const qz::testing::Regex line(R"((\d+)/(\d+): uncompressed; offset = (\d+))");
    for (std::string text; std::getline(xref, text);) {
        const std::optional<qz::testing::RegexMatch> m = line.Search(text);
        if (!m) continue;
        // The third capture is the byte offset, from which the "number generation obj" header is
        // read word by word.
        PdfText p(bytes, std::stoul((*m)[3]));
        RawObject o;
        o.number = static_cast<uint32_t>(std::stoul(p.Word()));
        o.generation = static_cast<uint32_t>(std::stoul(p.Word()));
        // An offset that does not lead to an object header throws, naming the xref line that gave
        // it.
        if (p.Word() != "obj") throw std::runtime_error("no obj at the offset of " + text);
        o.value = p.Object();
        p.SkipSpace();
        if (p.Starts("stream")) {
            // Six is the length of the keyword stream; the end-of-line after it may be CR LF, LF
            // or CR, and each present byte is skipped before the data begins.
            size_t at = p.Position() + 6;
            if (bytes[at] == '\r') ++at;
            if (bytes[at] == '\n') ++at;
            // Only a direct integer /Length is accepted, since an indirect one would need another
            // object resolved first; anything else throws.
            const auto* length = static_cast<const core::TqzPDDictionary&>(*o.value).LookupRefObj("Length");
            if (!length || !length->IsInteger()) throw std::runtime_error("stream without a direct /Length");
            // Exactly /Length bytes are taken, so the encrypted data keeps any trailing bytes that
            // look like line ends.
            o.streamData = bytes.substr(at, static_cast<size_t>(static_cast<const core::TqzPDInteger*>(length)->GetValue()));
        }
        objects.push_back(std::move(o));
    }
    return objects;
}

// Turns an object into its PDF text through its own saving code with a fresh, empty
// cross-reference table; used to place the handler's /Encrypt dictionary into a built file.
std::string SavedText(core::TqzPDBaseObject& object) {
    core::TqzMemoryStream out;
    core::TqzPDXRef xref;
    object.SaveToStream(out, false, xref);
    return out.Bytes();
}

// A hexadecimal string carries any byte, parentheses, backslashes and NUL included, without
// escaping.
std::string HexUpper(const std::string& bytes) { return "<" + core::StringToHex2(bytes) + ">"; }

// What qpdf --show-object prints; for a stream, its dictionary.
std::unique_ptr<core::TqzPDBaseObject> ParseShown(const std::string& text) {
    // qpdf prints this note before a stream's dictionary, so the text is parsed from the first
    // "<<" onward.
    const std::string streamNote = "Object is stream.";
    return ParsePdf(text.starts_with(streamNote) ? text.substr(text.find("<<")) : text);
}

}  // namespace

// For each level and for a user password both set and empty, the file's values are read with the
// owner password and qpdf's key is taken with the user password, so both sides report the same
// key.
TEST(SecurityInterop, QpdfFilesOpenWithEveryPasswordAndGiveQpdfsKeys) {
    QZ_REQUIRE_TOOLS("qpdf");
    qz::testing::TempDir dir;
    const fs::path source = PlainSource(dir);
    for (const Level& level : kLevels) {
        for (const std::string user : {"user", ""}) {
            SCOPED_TRACE(std::string(level.name) + " user password \"" + user + "\"");
            const std::string owner = "owner";
            const fs::path file = Encrypted(dir, source, level, user, owner);
            const EncryptDictionaryValues values = ReadValues(file, owner);
            const std::string qpdfKey = ShowEncryption(file, user)["Encryption key"];

            // Each password is tried on its own freshly built handler so no state carries over
            // from an earlier check.
            DocumentSecurity asUser(values);
            EXPECT_EQ(asUser.GetRevision(), level.revision);
            EXPECT_EQ(asUser.GetLevel(), level.level);
            TqzEncryptionSettings userSettings;
            ASSERT_TRUE(asUser.CheckPassword(userSettings, user));
            EXPECT_FALSE(asUser.IsOwner());
            EXPECT_FALSE(userSettings.IsOwner());
            EXPECT_TRUE(userSettings.Enabled());
            EXPECT_EQ(userSettings.UserPassword(), user);
            EXPECT_EQ(userSettings.Level(), level.level);
            // Opened with the user password, the settings carry a generated owner password
            // matching this pattern, not the file's own.
            EXPECT_TRUE(qz::testing::Regex("Veltrano[0-9]{14}[0-9]{1,10}").Matches(userSettings.OwnerPassword()));
            EXPECT_EQ(Hex(asUser.GetFileKey()), qpdfKey);

            // /O and /U are what the algorithms give for these passwords.
            const uint32_t n = asUser.GetKeyLength();
            // /O is recomputed from both passwords at this revision and key length and must equal
            // what qpdf wrote byte for byte.
            EXPECT_EQ(*values.O, ComputeOwnerValue(owner, user, level.revision, n));
            const std::string u = ComputeUserValue(asUser.GetFileKey(), level.revision, values.fileID);
            // From revision 3 on, only the first 16 bytes of /U are defined and the rest is
            // arbitrary padding; revision 2 defines all 32.
            const size_t compared = level.revision >= 3 ? 16 : 32;
            EXPECT_EQ(Hex(values.U->substr(0, compared)), Hex(u.substr(0, compared)));

            DocumentSecurity asOwner(values);
            TqzEncryptionSettings ownerSettings;
            ASSERT_TRUE(asOwner.CheckPassword(ownerSettings, owner));
            EXPECT_TRUE(asOwner.IsOwner());
            EXPECT_EQ(ownerSettings.UserPassword(), user);
            EXPECT_EQ(ownerSettings.OwnerPassword(), owner);
            // The owner is granted every right whatever /P holds, while the user password is
            // recovered from /O.
            EXPECT_EQ(ownerSettings.UserPermissions(), TqzUserPermissions::All());
            EXPECT_EQ(Hex(asOwner.GetFileKey()), qpdfKey);

            // A third handler shows a wrong password fails both ways: CheckPassword returns false
            // and Authenticate throws ExInvalidPassword.
            DocumentSecurity wrong(values);
            TqzEncryptionSettings untouched;
            EXPECT_FALSE(wrong.CheckPassword(untouched, "wrong"));
            EXPECT_THROW(wrong.Authenticate(untouched, "wrong"), core::ExInvalidPassword);
        }
    }
}

// Each object qpdf stores uncompressed is decrypted here by its own number and generation and
// compared with qpdf's decrypted view of it.
TEST(SecurityInterop, EveryStringAndStreamDecryptsAsQpdfDecryptsIt) {
    QZ_REQUIRE_TOOLS("qpdf");
    qz::testing::TempDir dir;
    const fs::path source = PlainSource(dir);
    for (const Level& level : kLevels) {
        SCOPED_TRACE(level.name);
        const fs::path file = Encrypted(dir, source, level, "user", "owner");
        uint32_t encryptNumber = 0;
        DocumentSecurity security(ReadValues(file, "user", &encryptNumber));
        TqzEncryptionSettings settings;
        ASSERT_TRUE(security.CheckPassword(settings, "user"));
        int strings = 0, streams = 0;
        for (const RawObject& raw : RawObjects(file, "user")) {
            // Strings in the /Encrypt dictionary are stored as written, so decrypting them would
            // give garbage.
            if (raw.number == encryptNumber) continue;  // never encrypted
            const std::string number = std::to_string(raw.number);
            const auto shown = ParseShown(Qpdf({"--password=user", "--show-object=" + number, file.string()}));
            std::vector<const core::TqzPDString*> stored, decrypted;
            CollectStrings(*raw.value, stored);
            CollectStrings(*shown, decrypted);
            // The strings of the stored and decrypted forms are paired by the order in which they
            // are collected, so their counts must agree before pairing.
            ASSERT_EQ(stored.size(), decrypted.size()) << "object " << number;
            for (size_t i = 0; i < stored.size(); ++i, ++strings) {
                EXPECT_TRUE(Same(security.DecryptString(stored[i]->GetBytes(), raw.number, raw.generation),
                                 decrypted[i]->GetBytes()))
                    << "object " << number << " string " << i;
            }
            if (raw.streamData) {
                ++streams;
                // --raw-stream-data gives the data decrypted but still filter-encoded, which is
                // what decryption alone produces here.
                const std::string expected =
                    Qpdf({"--password=user", "--show-object=" + number, "--raw-stream-data", file.string()});
                auto stream = security.MakeDecryptStream(Mem(*raw.streamData), raw.number, raw.generation);
                EXPECT_EQ(stream->GetType(), core::TqzStreamType::stCrypt);
                // The decrypting stream is reset before reading so it starts at the first
                // encrypted byte.
                stream->Reset();
                EXPECT_TRUE(Same(ReadBlocks(*stream, 4096), expected)) << "stream " << number;
            }
        }
        // The minimums keep the test from passing with nothing compared, for example when objects
        // are moved into object streams and skipped.
        EXPECT_GE(strings, 4);
        EXPECT_GE(streams, 2);
    }
}

TEST(SecurityInterop, PermissionsMatchQpdf) {
    QZ_REQUIRE_TOOLS("qpdf");
    using enum TqzUserPermissionsType;
    qz::testing::TempDir dir;
    const fs::path source = PlainSource(dir);
    // qpdf's words for each right, and the rights revision 2 has.
    const std::pair<const char*, TqzUserPermissionsType> kWords[] = {
        {"print low resolution", AllowPrint},         {"modify other", AllowModify},
        {"extract for any purpose", AllowCopy},       {"modify annotations", AllowAnnotation},
        {"modify forms", AllowFormFill},              {"extract for accessibility", AllowAccessibility},
        {"modify document assembly", AllowDocAssembly}, {"print high resolution", AllowHighResPrint},
    };
    // The 40-bit sets use qpdf's yes/no restriction options; the 128-bit sets also try print=low,
    // print=none and modify=none.
    const std::vector<std::vector<std::string>> restrictions40 = {
        {"--print=n"}, {"--modify=n", "--annotate=n"}, {"--extract=n"}};
    const std::vector<std::vector<std::string>> restrictions128 = {
        {"--print=low"}, {"--print=none"}, {"--modify=none"},
        {"--extract=n", "--annotate=n", "--form=n", "--assemble=n", "--accessibility=n"}};
    for (const Level& level : kLevels) {
        // Revision 2 gets the 40-bit options and both higher revisions the 128-bit ones; each set
        // yields its own encrypted file.
        for (const auto& r : level.revision == 2 ? restrictions40 : restrictions128) {
            // Only the first option of a set names it in the trace.
            SCOPED_TRACE(std::string(level.name) + " " + r.front());
            const fs::path file = Encrypted(dir, source, level, "u", "o", r);
            DocumentSecurity security(ReadValues(file, "o"));
            TqzEncryptionSettings settings;
            // Rights are checked as the user password grants them, since the owner always receives
            // every right.
            ASSERT_TRUE(security.CheckPassword(settings, "u"));
            auto qpdf = ShowEncryption(file, "u");
            // The handler's /P, printed in decimal, must match qpdf's "P" line exactly, sign
            // included.
            EXPECT_EQ(std::to_string(security.GetPermissionValue()), qpdf["P"]);
            for (const auto& [words, right] : kWords) {
                // The comparison relies on the enumeration's order: AllowFormFill and every right
                // after it count as the extended rights.
                const bool extended = right >= AllowFormFill;
                if (level.revision == 2 && extended) {
                    // Unknown to revision 2, so granted.
                    EXPECT_TRUE(settings.UserPermissions().Contains(right)) << words;
                    continue;
                }
                // Every other right must be granted exactly when qpdf reports it as "allowed".
                EXPECT_EQ(settings.UserPermissions().Contains(right), qpdf[words] == "allowed") << words;
            }
        }
    }
}

TEST(SecurityInterop, Aes256IsRefusedAsUnsupported) {
    QZ_REQUIRE_TOOLS("qpdf");
    qz::testing::TempDir dir;
    const fs::path file = dir.File("aes256.pdf");
    qz::testing::QpdfTransform(PlainSource(dir), file,
                               qz::testing::QpdfEncryptArgs("u", "o", QpdfEncryption::Aes256));
    // qpdf reads the AES-256 file with the owner password, so refusal happens when the handler is
    // constructed, before any password is tried.
    const EncryptDictionaryValues values = ReadValues(file, "o");
    try {
        DocumentSecurity security(values);
        // Reaching this line means construction did not throw, which fails the test.
        FAIL() << "AES-256 accepted";
    } catch (const core::ExUnsupportedFeature& e) {
        // Only the start of the message is fixed, so any detail added after it still passes.
        EXPECT_TRUE(std::string(e.what()).starts_with("Unsupported encryption: AES-256 (revision 6)")) << e.what();
    }
}

namespace {

// A file built by this handler together with the plain text it was made from, kept for comparing
// with qpdf's decryption.
struct OurFile {
    fs::path path;
    std::string content;
    std::map<std::string, std::string> info;  // key -> plain bytes
};

// A one-page document whose content stream and information strings are
// encrypted by `security`, with its /Encrypt dictionary and `id` (PDF text)
// in the trailer.
OurFile BuildEncrypted(const qz::testing::TempDir& dir, DocumentSecurity& security, const std::string& id,
                       const std::string& name) {
    OurFile f;
    // The drawn text "Encrypted here" is what pdftotext must find after qpdf decrypts the file.
    f.content = "BT /F1 24 Tf 20 100 Td (Encrypted here) Tj ET\n0.5 g 20 20 100 40 re f\n";
    f.info["Title"] = "Title (with parentheses) and \\ backslash";
    // The literal is split so the hex escape \x10 does not take the following "b" as another hex
    // digit; the explicit length of 10 (3 + 6 + 1 bytes) keeps the leading NUL.
    f.info["Subject"] = std::string("\x00\xFF\x10" "binary\xE9", 10);
    f.info["Author"] = "";
    std::string feff = "UTF-16 look-alike ciphertext";
    // Only RC4 allows this: its ciphertext is the plaintext XORed with a keystream, so encrypting
    // two zero bytes for object 6 generation 0 gives the first two keystream bytes.
    if (security.StringMethod() == CryptMethod::RC4) {
        // Its ciphertext begins FE FF: it must be decrypted, not read as text.
        const std::string keystream = security.EncryptString(std::string(2, '\0'), 6, 0);
        // XORing those bytes with FE and FF makes the encrypted Keywords string start with FE FF.
        feff[0] = static_cast<char>(keystream[0] ^ '\xFE');
        feff[1] = static_cast<char>(keystream[1] ^ '\xFF');
        EXPECT_EQ(security.EncryptString(feff, 6, 0).substr(0, 2), "\xFE\xFF");
    }
    // The value is encrypted later for the same object 6, so it must stay the information
    // dictionary's number for the crafted prefix to hold.
    f.info["Keywords"] = feff;

    qz::testing::PdfBuilder b;
    // Seven numbers are reserved first so each object is placed by a fixed number; strings and the
    // stream are encrypted with these numbers, so they cannot change.
    for (int i = 1; i <= 7; ++i) b.Reserve();
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>");
    // The stream goes through the crypt stream's encoder, in blocks.
    core::TqzMemoryStream data;
    // The stream's /Length is the size of the encrypted output, which for AES includes the vector
    // at its front and the padding.
    security.MakeEncryptStream(Mem(f.content), 4, 0)->Write(data, 0);
    // The bytes are stored as given, with no filter, so qpdf's filtered data must equal the plain
    // content.
    b.SetRawStream(4, "<< /Length " + std::to_string(data.Bytes().size()) + " >>", data.Bytes());
    b.Set(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string info = "<<";
    // The map is ordered by key, so the entries appear as Author, Keywords, Subject, Title; each
    // is encrypted for object 6 generation 0 and written as hex.
    for (const auto& [key, plain] : f.info) info += " /" + key + " " + HexUpper(security.EncryptString(plain, 6, 0));
    b.Set(6, info + " >>");
    b.SetInfo(6);
    // The /Encrypt dictionary goes in object 7 as plain text; it is never encrypted.
    auto dict = security.MakeEncryptDictionary(nullptr);
    b.Set(7, SavedText(*dict));
    // The identifier the key was derived from is written twice as /ID, and the builder's own /ID
    // is turned off so it cannot replace it.
    b.TrailerExtra("/Encrypt 7 0 R /ID [" + id + " " + id + "]");
    qz::testing::WriteOptions options;
    options.writeId = false;
    // PDF 1.6 is the version that brought AES crypt filters.
    options.version = "1.6";
    f.path = dir.Write(name, b.Write(options));
    return f;
}

// qpdf opens `f` with `password`, reports it as that kind of password, and
// decrypts it to the content and strings it was made from.
void ExpectQpdfReads(const OurFile& f, const std::string& password, const char* kind, int32_t p,
                     const qz::testing::TempDir& dir) {
    // The same file is checked once with each password; the decrypted copy is written to one name
    // and overwritten on every call.
    SCOPED_TRACE(std::string(kind) + " password \"" + password + "\"");
    const qz::testing::RunResult check =
        qz::testing::RunProgram({"qpdf", "--check", "--password=" + password, f.path.string()});
    EXPECT_EQ(check.exitCode, 0) << check.Describe();
    auto shown = ShowEncryption(f.path, password);
    // qpdf reports which kind of password matched as a line with no separator, which
    // ShowEncryption keeps as a key.
    EXPECT_TRUE(shown.count(std::string("Supplied password is ") + kind + " password")) << kind;
    EXPECT_EQ(shown["P"], std::to_string(p));
    const std::string pw = "--password=" + password;
    // --filtered-stream-data decrypts and decodes object 4; with no filter on it, the result must
    // equal the plain content.
    EXPECT_TRUE(Same(Qpdf({pw, "--show-object=4", "--filtered-stream-data", f.path.string()}), f.content));
    const auto info = ParsePdf(Qpdf({pw, "--show-object=6", f.path.string()}));
    for (const auto& [key, bytes] : f.info) {
        // Object 6 as qpdf shows it holds decrypted strings, compared byte for byte with the plain
        // values, empty Author included.
        const auto* s = static_cast<const core::TqzPDDictionary&>(*info).LookUp(key);
        ASSERT_TRUE(s && s->IsString()) << key;
        EXPECT_TRUE(Same(static_cast<const core::TqzPDString*>(s)->GetBytes(), bytes)) << key;
    }
    const fs::path plain = dir.File("decrypted.pdf");
    // A fully decrypted copy must also pass qpdf's check and still yield the drawn text through
    // pdftotext.
    qz::testing::QpdfTransform(f.path, plain, {pw, "--decrypt"});
    EXPECT_TRUE(qz::testing::QpdfCheckPasses(plain));
    EXPECT_NE(qz::testing::PdfToText(plain).find("Encrypted here"), std::string::npos);
}

}  // namespace

TEST(SecurityInterop, QpdfOpensWhatWeEncryptAtEveryLevel) {
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext");
    using enum TqzUserPermissionsType;
    qz::testing::TempDir dir;
    for (const Level& level : kLevels) {
        for (const std::string user : {"user", ""}) {
            SCOPED_TRACE(std::string(level.name) + " user \"" + user + "\"");
            TqzEncryptionSettings settings;
            // Settings for output: the level, both passwords and a chosen set of three rights.
            settings.SetEnabled(true);
            settings.SetLevel(level.level);
            settings.SetUserPassword(user);
            settings.SetOwnerPassword("owner");
            settings.SetUserPermissions({AllowPrint, AllowCopy, AllowFormFill});
            // The handler for output is made from these settings and the given date text; its file
            // identifier, in hex, becomes the built file's /ID.
            auto security = DocumentSecurity::ForOutput(settings, "D:20240102030405Z");
            const OurFile f = BuildEncrypted(dir, *security, HexUpper(security->GetFileID()),
                                             std::string(level.name) + user + ".pdf");
            ExpectQpdfReads(f, user, "user", security->GetPermissionValue(), dir);
            ExpectQpdfReads(f, "owner", "owner", security->GetPermissionValue(), dir);
            const qz::testing::RunResult wrong =
                qz::testing::RunProgram({"qpdf", "--check", "--password=wrong", f.path.string()});
            // Only when the user password is set must a wrong password make qpdf's check fail;
            // with an empty one the test expects nothing.
            if (!user.empty()) {
                EXPECT_NE(wrong.exitCode, 0);
            }

            // And this handler reads the file back.
            DocumentSecurity reread(ReadValues(f.path, "owner"));
            // The file is read back from its /Encrypt and /ID as qpdf shows them, and the user
            // password must give the same key.
            TqzEncryptionSettings opened;
            ASSERT_TRUE(reread.CheckPassword(opened, user));
            EXPECT_EQ(reread.GetFileKey(), security->GetFileKey());
            // The rights read back are those /P encodes at this revision, not the settings' set as
            // given.
            EXPECT_EQ(opened.UserPermissions(), PermissionsFromP(security->GetPermissionValue(), level.revision));
        }
    }
}

TEST(SecurityInterop, Revision3With40BitKeyAndLiteralIdentifier) {
    // No tool writes revision 3 with a 40-bit key, though producers do; qpdf
    // reads it, so a file made here with the revision-3 steps over a 5-byte
    // key proves the variant follows /R. The identifier is a literal string
    // of 32 characters: its bytes count, not a hexadecimal reading of them.
    QZ_REQUIRE_TOOLS("qpdf", "pdftotext");
    qz::testing::TempDir dir;
    // These 32 characters are the identifier's bytes and are used unchanged for /O, /U and the
    // file key.
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";
    EncryptDictionaryValues v;
    v.filter = "Standard";
    v.V = 2;
    v.R = 3;
    v.length = 40;
    v.P = -3904 + 4;
    v.fileID = id;
    // A 5-byte key with the revision-3 algorithms; /O is computed for that length.
    v.O = ComputeOwnerValue("owner", "user", 3, 5);
    StandardKeyValues kv{3, 5, *v.O, "", static_cast<int32_t>(*v.P), id, true};
    // /U is derived from the key the user password gives over the same values the handler reads
    // back.
    v.U = ComputeUserValue(ComputeFileKey(kv, "user"), 3, id);
    DocumentSecurity security(v);
    TqzEncryptionSettings settings;
    ASSERT_TRUE(security.CheckPassword(settings, "user"));
    EXPECT_EQ(security.GetKeyLength(), 5u);
    EXPECT_EQ(settings.Level(), TqzPDFEncryptionLevel::elRC4_40Bit);
    // The identifier goes into the trailer as a literal string, so qpdf reads the same 32 bytes
    // the key was made from.
    const OurFile f = BuildEncrypted(dir, security, "(" + id + ")", "r3-40.pdf");
    EXPECT_EQ(ShowEncryption(f.path, "user")["R"], "3");
    ExpectQpdfReads(f, "user", "user", kv.permissions, dir);
    // Read back through the trailer as qpdf shows it. (qpdf itself refuses
    // the owner password of such files: it hashes the owner key's 50 rounds
    // over 5 bytes where the standard hashes the whole digest, so the owner
    // side is checked here alone.)
    DocumentSecurity reread(ReadValues(f.path, "user"));
    // The user and owner checks are expected to return 0 on success; both must leave the same file
    // key.
    EXPECT_EQ(reread.CheckUserPassword("user"), 0);
    EXPECT_EQ(reread.GetFileKey(), security.GetFileKey());
    std::string recovered;
    // The owner check also recovers the user password from /O.
    EXPECT_EQ(reread.CheckOwnerPassword("owner", recovered), 0);
    EXPECT_EQ(recovered, "user");
    EXPECT_EQ(reread.GetFileKey(), security.GetFileKey());
}

TEST(SecurityInterop, KeyLengthLeftOutIsFortyBitsUnlessOnly128Opens) {
    // Without /Length (nor a crypt filter's) a key is 40 bits; producers
    // that leave it out of 128-bit files are read at 128 once the password
    // shows that only that length opens them.
    QZ_REQUIRE_TOOLS("qpdf");
    qz::testing::TempDir dir;
    const fs::path source = PlainSource(dir);
    // Both files are RC4 128-bit; the second adds --force-V4, so its key length comes from a crypt
    // filter instead of /Length.
    const fs::path v2 = Encrypted(dir, source, kLevels[1], "user", "owner");
    const fs::path v4 = Encrypted(dir, source, kLevels[1], "user", "owner", {"--force-V4"});

    EncryptDictionaryValues forty;
    forty.filter = "Standard";
    forty.V = 2;
    forty.R = 3;
    forty.P = -3904;
    // Sixteen identical bytes serve as the identifier; only their agreement between /U, /O and the
    // key matters.
    forty.fileID = std::string(16, '\x21');
    forty.O = ComputeOwnerValue("owner", "user", 3, 5);
    const StandardKeyValues kv{3, 5, *forty.O, "", -3904, forty.fileID, true};
    forty.U = ComputeUserValue(ComputeFileKey(kv, "user"), 3, forty.fileID);

    const struct {
        const char* what;
        EncryptDictionaryValues values;
        uint32_t keyLength;
    } cases[] = {
        {"40-bit revision 3", forty, 5},
        {"128-bit revision 3", ReadValues(v2, "owner"), 16},
        {"128-bit crypt filter", ReadValues(v4, "owner"), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EncryptDictionaryValues values = c.values;
        // Removing /Length and every crypt filter's length leaves the handler no stated key
        // length.
        values.length.reset();
        for (auto& [name, filter] : values.cryptFilters) filter.length.reset();
        for (const std::string password : {"user", "owner"}) {
            DocumentSecurity security(values);
            // Before any password is checked, each handler reports the 5-byte default.
            EXPECT_EQ(security.GetKeyLength(), 5u);
            TqzEncryptionSettings settings;
            ASSERT_TRUE(security.CheckPassword(settings, password)) << password;
            // A matching password settles the length: 5 for the 40-bit file and 16 for the two
            // 128-bit ones, and the level follows from it.
            EXPECT_EQ(security.GetKeyLength(), c.keyLength);
            const auto level = c.keyLength == 5 ? TqzPDFEncryptionLevel::elRC4_40Bit
                                                : TqzPDFEncryptionLevel::elRC4_128Bit;
            EXPECT_EQ(security.GetLevel(), level);
            EXPECT_EQ(settings.Level(), level);
        }
        DocumentSecurity refused(values);
        TqzEncryptionSettings untouched;
        EXPECT_FALSE(refused.CheckPassword(untouched, "wrong"));
        // A failed check leaves the 5-byte default unchanged.
        EXPECT_EQ(refused.GetKeyLength(), 5u);
    }
}

namespace {

// The values of a standard dictionary (/P -4) whose owner password is
// `owner` and whose user password is empty, for the file identifier `id`.
EncryptDictionaryValues StandardValues(int64_t V, int64_t R, std::optional<int64_t> length, bool aes,
                                       const std::string& owner, const std::string& id) {
    // The key length follows the revision alone, 5 bytes at revision 2 and 16 otherwise, so a
    // length argument may disagree with the key actually used, as the cases below need.
    EncryptDictionaryValues v;
    v.filter = "Standard";
    v.V = V;
    v.R = R;
    v.length = length;
    v.P = -4;
    v.fileID = id;
    if (aes) {
        // With AES, one crypt filter named StdCF with method AESV2 is defined and used for streams
        // and strings alike.
        v.cryptFilters["StdCF"] = {"AESV2", 16};
        v.stmF = v.strF = "StdCF";
    }
    const uint32_t n = R == 2 ? 5 : 16;
    v.O = ComputeOwnerValue(owner, "", static_cast<int32_t>(R), n);
    const StandardKeyValues kv{static_cast<int32_t>(R), n, *v.O, "", -4, id, true};
    // /U is computed from the key the empty user password gives, so the empty password opens every
    // dictionary built here.
    v.U = ComputeUserValue(ComputeFileKey(kv, ""), static_cast<int32_t>(R), id);
    return v;
}

}  // namespace

TEST(SecurityValues, KeptEncryptionIsWrittenConsistentAndShortKeyValuesAreRefused) {
    // A save that keeps a file's encryption writes a dictionary of the values
    // the file is read with: a /Length that disagrees with /R or with AESV2
    // becomes the one used, /O and /U past 32 bytes are cut to what counts,
    // and the same password opens it to the same key. /O and /U too short to
    // match any password are refused by name.
    const std::string id(16, '\x5A');
    // Every case shares one owner password and one identifier, so only the changed values differ.
    auto values = [&](int64_t V, int64_t R, std::optional<int64_t> length, bool aes) {
        return StandardValues(V, R, length, aes, "owner", id);
    };
    const struct {
        const char* what;
        EncryptDictionaryValues v;
        std::optional<int64_t> writtenLength;  // none: refused
        std::string refusal;
    } cases[] = {
        {"/Length 128 at revision 2", values(1, 2, 128, false), 40, ""},
        {"/Length 40 with AESV2", values(4, 4, 40, true), 128, ""},
        {"/O and /U of 48 bytes",
         [&] {
             // Sixteen bytes are appended to each of /O and /U; only the first 32 count.
             auto v = values(2, 3, 128, false);
             *v.O += std::string(16, '\x01');
             *v.U += std::string(16, '\x01');
             return v;
         }(),
         128, ""},
        {"/O of 31 bytes", [&] { auto v = values(2, 3, 128, false); v.O->pop_back(); return v; }(), std::nullopt,
         "/O has 31 bytes"},
        {"/U of 31 bytes at revision 2", [&] { auto v = values(1, 2, 40, false); v.U->pop_back(); return v; }(),
         std::nullopt, "/U has 31 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with no length to write must be refused at construction with ExInvalidPDFFile,
        // whose message names the short entry.
        if (!c.writtenLength) {
            try {
                DocumentSecurity refused(c.v);
                ADD_FAILURE() << "accepted";
            } catch (const core::ExInvalidPDFFile& e) {
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
            continue;
        }
        DocumentSecurity security(c.v);
        TqzEncryptionSettings settings;
        ASSERT_TRUE(security.CheckPassword(settings, ""));
        const auto written = security.MakeEncryptDictionary(nullptr);
        // The written dictionary holds no identifier, so it is read without /ID and the identifier
        // is added back before reopening.
        const EncryptDictionaryValues back = EncryptDictionaryValues::Read(*written, nullptr);
        // The length written is the one actually used: 40 at revision 2 and 128 with AESV2,
        // whatever /Length said.
        EXPECT_EQ(back.length, c.writtenLength);
        EXPECT_EQ(back.O, c.v.O->substr(0, 32));
        EXPECT_EQ(back.U, c.v.U->substr(0, 32));
        EncryptDictionaryValues withId = back;
        withId.fileID = id;
        DocumentSecurity reopened(withId);
        ASSERT_TRUE(reopened.CheckPassword(settings, ""));
        EXPECT_EQ(reopened.GetFileKey(), security.GetFileKey());
        // Written otherwise, or written back consistent, the values decrypt
        // alike.
        EncryptDictionaryValues literal = c.v;
        // Toggling ownerIsHex changes only how /O would be written, not its bytes.
        literal.ownerIsHex = !literal.ownerIsHex;
        EXPECT_TRUE(DocumentSecurity(literal).DecryptsAlike(DocumentSecurity(c.v)));
        EXPECT_TRUE(reopened.DecryptsAlike(DocumentSecurity(c.v)));
    }
}

TEST(SecurityValues, DecryptingAlikeTakesWhatMakesTheKeyAndTheMethods) {
    // Two dictionaries decrypt a file alike when whatever the password they
    // give the same key and methods: entries the handler ignores, /U and
    // how strings are written do not count; what the key is made of does.
    const std::string id(16, '\x33');
    auto values = [&](int64_t R, std::optional<int64_t> length, bool aes, const std::string& owner) {
        // V is 4 for AES, 1 for revision 2 and 2 otherwise, so each dictionary is consistent
        // unless a case changes it.
        return StandardValues(aes ? 4 : R == 2 ? 1 : 2, R, length, aes, owner, id);
    };
    const EncryptDictionaryValues rc4 = values(3, 128, false, "owner");
    const EncryptDictionaryValues aes = values(4, 128, true, "owner");
    const EncryptDictionaryValues r2 = values(2, 40, false, "owner");
    auto with = [](EncryptDictionaryValues v, const std::function<void(EncryptDictionaryValues&)>& change) {
        change(v);
        return v;
    };
    const struct {
        const char* what;
        EncryptDictionaryValues base;
        EncryptDictionaryValues other;
        bool alike;
    } cases[] = {
        {"the same values", rc4, rc4, true},
        {"/O written as literal text", rc4, with(rc4, [](auto& v) { v.ownerIsHex = !v.ownerIsHex; }), true},
        {"another /U", rc4, with(rc4, [](auto& v) { v.U = std::string(32, '\x08'); }), true},
        {"/Length 128 at revision 2", r2, with(r2, [](auto& v) { v.length = 128; }), true},
        {"/Length 40 with AESV2", aes, with(aes, [](auto& v) { v.length = 40; }), true},
        {"/EncryptMetadata false at revision 3", rc4, with(rc4, [](auto& v) { v.encryptMetadata = false; }), true},
        {"another owner password", rc4, values(3, 128, false, "other"), false},
        {"other permissions", rc4, with(rc4, [](auto& v) { v.P = -44; }), false},
        {"another file identifier", rc4, with(rc4, [](auto& v) { v.fileID = std::string(16, '\x34'); }), false},
        {"another key length", rc4, with(rc4, [](auto& v) { v.length = 64; }), false},
        {"no key length", rc4, with(rc4, [](auto& v) { v.length.reset(); }), false},
        {"another revision", r2, with(r2, [](auto& v) { v.R = 3; }), false},
        {"AES for RC4", values(4, 128, false, "owner"), aes, false},
        {"streams left plain", aes, with(aes, [](auto& v) { v.stmF = "Identity"; }), false},
        {"/EncryptMetadata false at revision 4", aes, with(aes, [](auto& v) { v.encryptMetadata = false; }), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DocumentSecurity base(c.base);
        const DocumentSecurity other(c.other);
        // Being alike must hold in both directions, so each pair is checked both ways.
        EXPECT_EQ(base.DecryptsAlike(other), c.alike);
        EXPECT_EQ(other.DecryptsAlike(base), c.alike);
    }
}
