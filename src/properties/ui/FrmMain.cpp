#include "FrmMain.h"

TFormMain* FormMain = nullptr;

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) { FormMain = this; }

TFormMain::~TFormMain()
{
    if (FormMain == this)
        FormMain = nullptr;
}
