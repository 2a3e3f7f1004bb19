#pragma once

#include "GdiHandles.h"

#include <windows.h>

namespace vesperkeep {

// Decodes the JPEG picture kept as a resource of the module into a bitmap, with the decoder
// Windows provides (OleLoadPicture). Nothing when it cannot: the window then shows its
// background where the picture would be.
TBitmap LoadPictureResource(HINSTANCE module, int resourceId);

} // namespace vesperkeep
