#pragma once

#include <string>
#include <vector>

#include "app/texture_files.h"
#include "finish/texture.h"

namespace texcut {

// Writes the files PlanTextureFiles planned for a finished texture (linear
// light): the texture, the maps made from it (wrapping around its edges
// when it tiles) and the material. All of them appear or none: each is
// written whole to a temporary file beside its target (named as
// saving/temporary_name.h says, so that what a crash leaves is swept by the
// next run) and the temporaries are renamed over the targets only once
// every one is written. On a failure the temporaries are removed, and so
// are targets already renamed should a later rename fail. False with the
// reason in `error`; std::bad_alloc when the memory is not there.
bool WriteTextureFiles(const LinearTexture& texture, const std::vector<PlannedFile>& files,
                       const MaterialOutput& m, bool tile, std::string* error);

}  // namespace texcut
