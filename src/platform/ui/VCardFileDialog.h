#pragma once
// The file dialog of the contact sources: one or more ".vcf" files.

#include <QString>
#include <QStringList>

class QWidget;

// Empty when the user cancelled.
QStringList ChooseVCardFiles(QWidget* parent, const QString& caption);
// Makes ChooseVCardFiles the contact sources' dialog (at start-up).
void InstallVCardFileDialog();
