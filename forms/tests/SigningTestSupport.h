#pragma once
// PFX files made at test time with the openssl program: one RSA 2048 key and
// SHA-256 certificates of several kinds, in a folder removed at exit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qz::forms::testing {

class PfxFiles {
public:
    static constexpr const char* kPassword = "secret";
    static constexpr const char* kSignerName = "Test Signer";

    // The files, made on first use.
    static PfxFiles& Get() {
        static PfxFiles files;
        return files;
    }

    // Signs now; RSA 2048, SHA-256, password kPassword.
    std::string Good() const { return Path("good.pfx"); }
    // The same key and certificate with RC2/3DES encryption and a SHA-1 MAC.
    std::string Legacy() const { return Path("legacy.pfx"); }
    // Its validity ended yesterday.
    std::string Expired() const { return Path("expired.pfx"); }
    // Its key usage allows key encipherment only.
    std::string NoSigning() const { return Path("nosign.pfx"); }
    // The certificate alone, no key.
    std::string NoKey() const { return Path("nokey.pfx"); }
    // A certificate of some 10 KB (a long comment extension): its signature
    // does not fit the room a signature dictionary reserves.
    std::string Huge() const { return Path("huge.pfx"); }
    std::string Path(const std::string& name) const { return (FDir / name).string(); }

    ~PfxFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }

private:
    PfxFiles() {
        FDir = std::filesystem::temp_directory_path() / ("qz_pfx_" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
        const std::string d = FDir.string() + "/";
        const std::string quiet = " >/dev/null 2>&1";
        const std::string req = "openssl req -x509 -sha256 -key " + d + "key.pem -subj '/CN=" + kSignerName +
                                "/O=Costurix Tests' -days 30";
        const std::string pkcs12 = "openssl pkcs12 -export -passout pass:" + std::string(kPassword);
        Run("openssl genrsa -out " + d + "key.pem 2048" + quiet);
        Run(req + " -addext keyUsage=digitalSignature,nonRepudiation -out " + d + "good.pem" + quiet);
        Run(req + " -addext keyUsage=keyEncipherment -out " + d + "nosign.pem" + quiet);
        Run(req + " -addext nsComment=" + std::string(10000, 'x') + " -out " + d + "huge.pem" + quiet);
        // -days -1 puts the end of the validity a day before its start.
        Run("openssl x509 -in " + d + "good.pem -signkey " + d + "key.pem -days -1 -out " + d + "expired.pem" + quiet);
        for (const char* name : {"good", "nosign", "huge", "expired"}) {
            Run(pkcs12 + " -inkey " + d + "key.pem -in " + d + name + ".pem -out " + d + name + ".pfx" + quiet);
        }
        Run(pkcs12 + " -legacy -inkey " + d + "key.pem -in " + d + "good.pem -out " + d + "legacy.pfx" + quiet);
        Run(pkcs12 + " -nokeys -in " + d + "good.pem -out " + d + "nokey.pfx" + quiet);
    }

    static void Run(const std::string& command) {
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
    }

    std::filesystem::path FDir;
};

}  // namespace qz::forms::testing
