// The image-properties text of the analysis window, built from an image's
// information block: the long form for the "Image Properties" balloon, the
// short form drawn over the image. Lines end in "\r\n".
#pragma once

#include "formats/imageinfo.h"

#include <string>

std::string ImageInfoText(const ImageInfo& info, bool longForm);
