#pragma once
// Fills the document model's factories with this layer's: annotations,
// fields, their drawn appearances (and the content layer's factories, which
// appearances are drawn with), FDF export and signing. The program and the
// tests call it once at start-up; calling it again changes nothing.

namespace qz::forms {

void RegisterFormsFactories();
// All of them but signing, for a program that only reads and draws: the
// signing code, and the cryptography library it calls, stay out of it.
void RegisterFormsReadingFactories();

}  // namespace qz::forms
