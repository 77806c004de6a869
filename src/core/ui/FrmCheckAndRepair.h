#pragma once
// Runs the database check and repair behind its progress window.

class QWidget;
class TDataMod;

// Shows "Database Check and Repair" with a total and a sub-step bar while the
// sequence runs; returns its result. The caller reopens the database.
bool RunCheckAndRepairDatabase(TDataMod& dm, QWidget* parent = nullptr);
