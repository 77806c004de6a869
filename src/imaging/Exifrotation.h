#pragma once
// Rewriting the EXIF orientation of a JPEG stream in place.

#include <QByteArray>

// Overwrites the value of the EXIF Orientation tag (274) of the first
// directory, in the header's byte order: 8 for 90 degrees, 3 for 180, 6 for
// 270, 1 for anything else. True when the tag was found.
bool WriteExifOrientation(QByteArray& jpeg, int degrees);
