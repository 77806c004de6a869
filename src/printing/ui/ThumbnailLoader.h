#pragma once
#include <QString>

class QLabel;

// Shows a picture file in a picture control, fitted into the control's box
// (never enlarged) and sharpened. A missing file or one that is not a picture
// leaves the control as it was.
void LoadThumbnail(QLabel* Image, const QString& FileName);
