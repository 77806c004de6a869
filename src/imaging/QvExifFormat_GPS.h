#pragma once
// The GPS tags of EXIF 2.2 and their value texts.

#include "QvExifFormat_Tag.h"

#include <QList>

#include <span>

struct TEXIFTag;

std::span<const TTagDef> GPSTags();
// Joins the reference tags to the values they qualify once the whole GPS
// directory is read: latitude "North"/"South", longitude "East"/"West",
// speed and distance units.
void CompleteGPSTexts(QList<TEXIFTag>& gpsTags);
