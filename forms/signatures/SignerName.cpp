#include "forms/signatures/SignerName.h"

// Placeholder body until signing through OpenSSL lands.
namespace qz::forms {

std::string SignerNameFromPFX(const std::string& /*pfxFileName*/, const std::string& /*password*/) { return {}; }

}  // namespace qz::forms
