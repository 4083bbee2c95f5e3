#pragma once
// Fills the document model's annotation factory with this layer's MakeAnnot
// (and the content layer's factories, which appearances are drawn with). The
// program and the tests call it once at start-up; calling it again changes
// nothing.

namespace qz::forms {

void RegisterFormsFactories();

}  // namespace qz::forms
