#pragma once
// The toolbar icons shipped in the program's Icons folder: vectors, drawn
// sharp at every scale factor. Their dark outlines are drawn light when the
// palette is dark, so that they stay visible there.

#include <QIcon>
#include <QPalette>
#include <QString>

// name without ".svg"; a null icon when the file is missing.
QIcon BundledIcon(const QString& name, const QPalette& palette);
