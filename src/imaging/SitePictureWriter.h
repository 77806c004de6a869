#pragma once
// The site picture writer of this library's picture code (see SitePictures.h).

#include "SitePictures.h"

SitePictureWriter* LinkedSitePictureWriter();
