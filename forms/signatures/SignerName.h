#pragma once
// The signer's name that a visible signature shows, read from the PFX file
// that will sign.

#include <string>

namespace qz::forms {

// The display name of the certificate with a private key in the PFX file:
// its common name, else its organisational unit, organisation or e-mail.
// ExInvalidPassword "Invalid password!" when the file cannot be opened
// with the password.
std::string SignerNameFromPFX(const std::string& pfxFileName, const std::string& password);

}  // namespace qz::forms
