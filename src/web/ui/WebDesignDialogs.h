#pragma once
// Joins the web design option dialogs to the web design editor: its Options
// commands open them, and opening or creating a design refills the open ones.

#include "FrmWebDesigner.h"

class TWebOptionDialog;

// Installs the editor's hooks for the dialogs (before the editor is created).
void InstallWebDesignDialogs();
// Creates the dialog on first use (owned by the editor) and shows it, modeless.
TWebOptionDialog* ShowWebDesignDialog(TFormWebDesigner& editor, WebDesignDialog dialog);
// Every open option dialog fills its controls again.
void RefreshWebDesignDialogs();
