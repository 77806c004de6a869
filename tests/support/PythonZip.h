#pragma once
#include <QString>
#include <QStringList>

// Builds an archive with Python's zipfile, which writes any entry name we ask
// for (names our writer would refuse, symlink entries). script holds Python
// lines run with "z" as the open ZipFile; returns the script's error output.
QString PythonZip(const QString& zipName, const QStringList& script);
