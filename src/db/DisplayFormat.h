#pragma once
// Number display formats of the "0.## %" kind: '0' a digit always shown, '#' a
// digit shown when significant, ',' in the integer part groups thousands, and
// any other text is copied. A ';' separates the pattern for negative numbers.

#include <QString>

QString FormatFloat(const QString& format, double value);
