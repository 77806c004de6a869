#pragma once
// Writing a file whose name is free, without a name beside it to rename: for
// output no earlier run made, that nobody can rely on yet.

#include <QByteArray>
#include <QString>

struct stat;

// As SaveGeneratedFile for a file no earlier run made: written in place when the
// name is free, missing folders made (a symbolic link takes the name). False, with
// nothing written, when the name is taken; raises VornException when it cannot be written.
bool SaveNewGeneratedFile(const QString& fileName, const QByteArray& bytes);

// Writes all of bytes to fd, again where a signal cut a write short; false with
// errno set (EIO when the file took nothing).
bool WriteAllBytes(int fd, const QByteArray& bytes);

// Writes bytes to path (native) through a descriptor opened with flags (O_CREAT and
// the like), mode 0644 whatever the umask; false with errno set and nothing left
// behind. written: the file's status once written.
bool WriteNewFile(const QByteArray& path, const QByteArray& bytes, int flags, struct stat& written);
