#pragma once
// Dollar tags of template text ("$VornName Arg=value$"), shared by the page
// templates and the enquiry response texts. Pure text functions.

#include <QString>

// The first whole dollar tag that begins with start (letter case ignored, a
// trailing "$" of start ignored so arguments may follow); empty when none.
QString FindTag(const QString& text, const QString& start);
// The value of argumentName=value in the tag (a quoted value without its
// quotes); empty when absent. Raises "No argument found." for an unquoted
// value without an end.
QString GetTagArgument(const QString& tagText, const QString& argumentName);
