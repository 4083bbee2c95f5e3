#include "content/render/KeptPictures.h"

namespace qz::content {

void TqzKeptPictures::StartPage() {
    Masks.Clear();
    Groups.Clear();
    Type3.reset();
    BlendModesSet = 0;
    BlendingGroups.clear();
}

}  // namespace qz::content
