#pragma once
// The TIFF 6.0 and EXIF 2.2 tags of the main, EXIF and interoperability
// directories, with the value texts of the EXIF 2.2 standard.

#include "QvExifFormat_Tag.h"

#include <span>

constexpr quint16 TagOrientation = 0x0112;
constexpr quint16 TagMake = 0x010F;
constexpr quint16 TagModel = 0x0110;
constexpr quint16 TagExifIfd = 0x8769;
constexpr quint16 TagGpsIfd = 0x8825;
constexpr quint16 TagInteropIfd = 0xA005;
constexpr quint16 TagMakerNote = 0x927C;
constexpr quint16 TagIptcNaa = 0x83BB;

std::span<const TTagDef> GeneralTags();
std::span<const TTagDef> InteropTags();
