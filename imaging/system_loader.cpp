#include "imaging/system_loader.h"

namespace texcut {

// Not written yet: the loader refuses every file.
std::unique_ptr<SourceImage> LoadBitmapFile(const char*) { return nullptr; }
std::unique_ptr<SourceImage> LoadIconFile(const char*) { return nullptr; }

}  // namespace texcut
