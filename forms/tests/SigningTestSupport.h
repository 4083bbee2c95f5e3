#pragma once
// PFX files made at test time with the openssl program, each when a test
// first asks for it: one RSA 2048 key and SHA-256 certificates of several
// kinds, in a folder removed at exit; and
// signature dictionaries whose byte range and signature a test fills in
// with a signer of its own.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "testing/TempDir.h"

namespace qz::forms::testing {

class PfxFiles {
public:
    static constexpr const char* kPassword = "secret";
    static constexpr const char* kSignerName = "Test Signer";

    // The folder; each file is made on first use, with what it is made from
    // (making all of them costs seconds that most tests do not need).
    static PfxFiles& Get() {
        static PfxFiles files;
        return files;
    }

    // Signs now; RSA 2048, SHA-256, password kPassword.
    std::string Good() const { return Made("good.pfx"); }
    // The same key and certificate with RC2/3DES encryption and a SHA-1 MAC.
    std::string Legacy() const { return Made("legacy.pfx"); }
    // Its validity ended yesterday.
    std::string Expired() const { return Made("expired.pfx"); }
    // Its key usage allows key encipherment only.
    std::string NoSigning() const { return Made("nosign.pfx"); }
    // The certificate alone, no key.
    std::string NoKey() const { return Made("nokey.pfx"); }
    // A certificate of some 10 KB (a long comment extension): its signature
    // does not fit the room a signature dictionary reserves.
    std::string Huge() const { return Made("huge.pfx"); }
    // The good certificate with two further certificates of some 4 KB each:
    // a chain that does not fit either.
    std::string LongChain() const { return Made("longchain.pfx"); }
    // The good key with a certificate issued by a CA whose certificate the
    // file holds (and the signer's own a second time).
    std::string Chained() const { return Made("chained.pfx"); }
    // The key and the good certificate as PEM, for the openssl program.
    std::string KeyPem() const { return Made("key.pem"); }
    std::string CertificatePem() const { return Made("good.pem"); }
    // The CA's certificate of Chained().
    std::string CaPem() const { return Made("ca.pem"); }
    std::string CaKeyPem() const { return Made("cakey.pem"); }
    // An EC P-256 key and its certificate, as PFX and as PEM.
    std::string Ec() const { return Made("ec.pfx"); }
    std::string EcKeyPem() const { return Made("eckey.pem"); }
    std::string EcCertificatePem() const { return Made("ec.pem"); }
    // A name in the folder, for files a test makes there itself.
    std::string Path(const std::string& name) const { return (FDir / name).string(); }

private:
    // The files a file is made from, and the command that makes it; "{d}"
    // stands for the folder (with its "/").
    struct Recipe {
        std::vector<std::string> inputs;
        std::string command;
    };

    PfxFiles() = default;

    std::string Made(const std::string& name) const {
        const std::lock_guard<std::recursive_mutex> lock(FLock);
        if (FMade.insert(name).second) {
            const Recipe& recipe = Recipes().at(name);
            for (const std::string& input : recipe.inputs) Made(input);
            std::string command = recipe.command;
            for (size_t at; (at = command.find("{d}")) != std::string::npos;) {
                command.replace(at, 3, FDir.string() + "/");
            }
            Run("(" + command + ") >/dev/null 2>&1");
        }
        return Path(name);
    }

    static const std::map<std::string, Recipe>& Recipes() {
        static const std::map<std::string, Recipe> recipes = [] {
            const std::string req = "openssl req -x509 -sha256 -key {d}key.pem -subj '/CN=" + std::string(kSignerName) +
                                    "/O=Costurix Tests' -days 30";
            const std::string pkcs12 = "openssl pkcs12 -export -passout pass:" + std::string(kPassword);
            std::map<std::string, Recipe> r;
            r["key.pem"] = {{}, "openssl genrsa -out {d}key.pem 2048"};
            r["good.pem"] = {{"key.pem"}, req + " -addext keyUsage=digitalSignature,nonRepudiation -out {d}good.pem"};
            r["nosign.pem"] = {{"key.pem"}, req + " -addext keyUsage=keyEncipherment -out {d}nosign.pem"};
            r["huge.pem"] = {{"key.pem"},
                             req + " -addext nsComment=" + std::string(10000, 'x') + " -out {d}huge.pem"};
            // -days -1 puts the end of the validity a day before its start.
            r["expired.pem"] = {{"good.pem"},
                                "openssl x509 -in {d}good.pem -signkey {d}key.pem -days -1 -out {d}expired.pem"};
            for (const std::string name : {"good", "nosign", "huge", "expired"}) {
                r[name + ".pfx"] = {{name + ".pem"},
                                    pkcs12 + " -inkey {d}key.pem -in {d}" + name + ".pem -out {d}" + name + ".pfx"};
            }
            r["legacy.pfx"] = {{"good.pem"}, pkcs12 + " -legacy -inkey {d}key.pem -in {d}good.pem -out {d}legacy.pfx"};
            for (const std::string name : {"filler1", "filler2"}) {
                r[name + ".pem"] = {{"key.pem"},
                                    req + " -addext nsComment=" + std::string(4000, 'y') + " -out {d}" + name + ".pem"};
            }
            r["longchain.pfx"] = {{"good.pem", "filler1.pem", "filler2.pem"},
                                  "cat {d}filler1.pem {d}filler2.pem > {d}fillers.pem && " + pkcs12 +
                                      " -inkey {d}key.pem -in {d}good.pem -certfile {d}fillers.pem "
                                      "-out {d}longchain.pfx"};
            // A CA with a key of its own and the signer's certificate it
            // issues; the file lists the signer's certificate a second time,
            // as some do.
            r["cakey.pem"] = {{}, "openssl genrsa -out {d}cakey.pem 2048"};
            r["ca.pem"] = {{"cakey.pem"},
                           "openssl req -x509 -sha256 -key {d}cakey.pem -subj '/CN=Costurix Test CA' -days 30 "
                           "-out {d}ca.pem"};
            r["chained.pfx"] = {{"key.pem", "ca.pem"},
                                "openssl req -new -key {d}key.pem -subj '/CN=" + std::string(kSignerName) +
                                    "' -out {d}issued.csr && openssl x509 -req -sha256 -in {d}issued.csr -CA {d}ca.pem "
                                    "-CAkey {d}cakey.pem -CAcreateserial -days 30 -out {d}issued.pem && "
                                    "cat {d}ca.pem {d}issued.pem > {d}chain.pem && " + pkcs12 +
                                    " -inkey {d}key.pem -in {d}issued.pem -certfile {d}chain.pem -out {d}chained.pfx"};
            r["eckey.pem"] = {{}, "openssl ecparam -genkey -name prime256v1 -noout -out {d}eckey.pem"};
            r["ec.pem"] = {{"eckey.pem"}, "openssl req -x509 -sha256 -key {d}eckey.pem -subj '/CN=" +
                                              std::string(kSignerName) + "' -days 30 -out {d}ec.pem"};
            r["ec.pfx"] = {{"ec.pem"}, pkcs12 + " -inkey {d}eckey.pem -in {d}ec.pem -out {d}ec.pfx"};
            r["nokey.pfx"] = {{"good.pem"}, pkcs12 + " -nokeys -in {d}good.pem -out {d}nokey.pfx"};
            return r;
        }();
        return recipes;
    }

    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
    }

    // Private to this process: the keys are readable by no one else.
    const ::qz::testing::TempDir FTemporary{"qz-pfx"};
    const std::filesystem::path FDir = FTemporary.Path();
    mutable std::recursive_mutex FLock;
    mutable std::set<std::string> FMade;
};

// The /ByteRange numbers of a prepared signature before they are filled in:
// ten digits each leave room for any file a test makes.
inline constexpr const char* kUnfilledRange = "/ByteRange [0 9999999999 9999999999 9999999999]";

// The entries of a signature dictionary to fill in with FillSignature:
// /SubFilter `subFilter`, the unfilled byte range, and /Contents reserving
// `hexDigits` digits.
inline std::string PreparedSignatureEntries(const std::string& subFilter, size_t hexDigits = 16384) {
    return "/Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + subFilter + " " + kUnfilledRange + " /Contents <" +
           std::string(hexDigits, '0') + ">";
}

// Signs `pdf` in place over all its bytes but b .. c - 1 (a /Contents
// string, "<" to ">"), which its byte range must already say: the string's
// digits become the hexadecimal of what `sign` makes of the covered bytes,
// padded with 0. False when that does not fit or `sign` makes nothing.
inline bool SignAllBut(std::string& pdf, size_t b, size_t c,
                       const std::function<std::string(const std::string&)>& sign) {
    pdf.replace(b + 1, c - b - 2, std::string(c - b - 2, '0'));
    const std::string message = sign(pdf.substr(0, b) + pdf.substr(c));
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (const char ch : message) {
        hex += digits[static_cast<unsigned char>(ch) >> 4];
        hex += digits[static_cast<unsigned char>(ch) & 15];
    }
    if (message.empty() || hex.size() > c - b - 2) return false;
    pdf.replace(b + 1, hex.size(), hex);
    return true;
}

// Fills in, in place, the first prepared signature of `pdf`: its /ByteRange
// covers the whole file but the /Contents string, whose digits become the
// hexadecimal of what `sign` makes of the covered bytes (padded with 0).
// False when that does not fit or `pdf` holds no prepared signature.
inline bool FillSignature(std::string& pdf, const std::function<std::string(const std::string&)>& sign) {
    const size_t range = pdf.find(kUnfilledRange);
    if (range == std::string::npos) return false;
    const size_t open = pdf.find("/Contents <", range);
    if (open == std::string::npos) return false;
    const size_t b = open + 10;
    const size_t c = pdf.find('>', b) + 1;
    const size_t d = pdf.size() - c;
    // The numbers padded with blanks to the width they replace.
    auto field = [](size_t n) {
        std::string text = std::to_string(n);
        return text + std::string(10 - text.size(), ' ');
    };
    pdf.replace(range, std::string(kUnfilledRange).size(),
                "/ByteRange [0 " + field(b) + " " + field(c) + " " + field(d) + "]");
    return SignAllBut(pdf, b, c, sign);
}

// Signs the last signature of `pdf` anew over the file's bytes as they are
// now (bytes put before it, say), in place: its /ByteRange, in the room its
// text and the blanks after it take, covers the whole file but its
// /Contents string, which is the one before it. False when there is none
// or the new range does not fit.
inline bool RefillSignature(std::string& pdf, const std::function<std::string(const std::string&)>& sign) {
    const size_t range = pdf.rfind("/ByteRange");
    const size_t contents = range == std::string::npos ? range : pdf.rfind("/Contents", range);
    if (contents == std::string::npos) return false;
    const size_t b = pdf.find('<', contents);
    const size_t c = pdf.find('>', b) + 1;
    const size_t room = pdf.find_first_not_of(' ', pdf.find(']', range) + 1) - range;
    const std::string text = "/ByteRange [0 " + std::to_string(b) + " " + std::to_string(c) + " " +
                             std::to_string(pdf.size() - c) + "]";
    if (c > range || text.size() > room) return false;
    pdf.replace(range, room, text + std::string(room - text.size(), ' '));
    return SignAllBut(pdf, b, c, sign);
}

// The openssl options that sign with the good certificate and key.
inline std::string GoodSignerOptions() {
    return "-signer " + PfxFiles::Get().CertificatePem() + " -inkey " + PfxFiles::Get().KeyPem();
}

// A signer for FillSignature through the openssl program: "openssl cms
// -binary -outform DER" with `options` ("-sign -md sha384 " plus
// GoodSignerOptions()); empty when it fails.
inline std::function<std::string(const std::string&)> OpensslCmsSigner(const std::string& options) {
    return [options](const std::string& bytes) {
        const PfxFiles& files = PfxFiles::Get();
        const std::string in = files.Path("ranges.bin");
        const std::string out = files.Path("signature.der");
        if (FILE* f = std::fopen(in.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        std::filesystem::remove(out);
        const std::string command =
            "openssl cms -binary -outform DER " + options + " -in " + in + " -out " + out + " >/dev/null 2>&1";
        std::string message;
        if (std::system(command.c_str()) != 0) return message;
        if (FILE* f = std::fopen(out.c_str(), "rb")) {
            char buffer[4096];
            size_t got = 0;
            while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) message.append(buffer, got);
            std::fclose(f);
        }
        return message;
    };
}

}  // namespace qz::forms::testing
