#include "content/colour/PDPostScriptFunction.h"

namespace qz::content {

std::string TqzPDPostScriptFunction::GetCodeString() const {
    return {};
}

}  // namespace qz::content
