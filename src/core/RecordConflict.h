#pragma once
// What a save says when another copy saved the same row first. One text for
// the edited property and the other editors that meet the same conflict.

#include <QString>

inline QString RecordChangedByAnotherUser()
{
    return QStringLiteral("The record you are trying to edit has been changed by another user. Your database will now be refreshed.");
}
