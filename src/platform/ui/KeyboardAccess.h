#pragma once
// Reaching every window from the keyboard: Alt letters that are unique among
// what a window shows at once, and F1 opening the help page of the window the
// focus is in.

#include <QChar>
#include <QString>

class QApplication;
class QMenu;
class QWidget;

// The Alt letter of a caption ("S&tatus:" gives 't'; "&&" is no letter), lower case; null when none.
QChar MnemonicOf(const QString& text);
// The caption with its Alt letter moved to the given position of the plain text
// (-1 removes the letter); "&&" stays as it is.
QString WithMnemonicAt(const QString& text, qsizetype plainIndex);

// Gives Alt letters to a window: its menu bar's menus and every labelled field
// (a label with a buddy, a check box, a radio button) that has none, and a new
// letter to one whose letter another control already uses among what can be
// visible at the same time (the pages of a tab or stack are never visible
// together). Letters already there are kept: first those marked as given (the
// widget property "givenMnemonic"), then the menu bar's, then the fields'; a
// control that loses its letter to one of these gets a free one. A label
// without a buddy is given the
// control beside it in its layout. Menus are done the same way, each on its own.
void AssignMnemonics(QWidget* window);
void AssignMenuMnemonics(QMenu* menu);

// Sets the Tab order of a window or panel to its reading order: the cells of
// each grid row by row, form rows, boxes in their order, a tab widget's tab
// bar and then its pages, group boxes and scroll areas from the inside.
void SetTabOrderByLayout(QWidget* container);

// The help context of a widget: the "helpContext" property of the widget or
// the nearest parent in its window that has one, 0 when none (the help's index).
int HelpContextOf(const QWidget* widget);

// Installs, for the whole program, the Alt letters of every window as it is
// shown and every menu as it opens, and F1 opening the help of the focused
// window (ShowHelpContext with its context, else the index).
void InstallKeyboardAccess(QApplication& app);
