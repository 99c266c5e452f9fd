#pragma once

#include "imaging/decoder_registry.h"

namespace texcut {

// Registers the decoders of today's photo formats in the order they are
// asked: AVIF, HEIF (HEIC and the rest), WebP, JPEG XL. Each recognises its files by
// a signature none of the classic formats can carry.
void RegisterModernDecoders(DecoderRegistry& registry);

// Every decoder, for the perspective mode and the editors that read today's
// photos: the modern ones first, then the classic four (TGA, TIFF, PNG,
// JPEG) in their own order. First because the TGA probe takes any file whose
// third byte is 2 or 10, as a bare JPEG XL codestream's is for one height in
// sixteen from 513 to 8192 rows; no classic file carries a modern signature,
// so none changes hands the other way. The classic program keeps the
// classic four alone (RegisterStandardDecoders).
void RegisterAllDecoders(DecoderRegistry& registry);

// The file-name patterns of every type RegisterAllDecoders reads, for the
// open dialogs of the modes that use it (the classic dialog keeps its own
// list, as the classic program reads only the classic types).
inline constexpr char kAllPicturePatterns[] =
    "*.jpg;*.jpeg;*.png;*.bmp;*.tif;*.tiff;*.tga;*.ico;*.cur;*.heic;*.heif;*.avif;*.webp;*.jxl";

}  // namespace texcut
