#pragma once
// Where the desktop keeps things for this program. All paths use "/" and carry
// no trailing "/".

#include <QString>

// The user's application-data folder (XDG data home).
QString UserAppDataShellFolder();
// The user's local (not roaming) application-data folder; on Linux the same
// folder as UserAppDataShellFolder().
QString LocalAppDataShellFolder();
// Linux has no all-users application-data folder that every user may write, so
// the shell reports none: the per-machine "commonappdata" value decides, else
// the user's own data folder stands in (see the general options).
QString CommonAppDataShellFolder();
// The user's documents folder.
QString DocumentsFolder();
// The installation folder: the one that holds the shipped data ("Database
// Definitions", "Original Print Templates", "System", ...). It is "system"
// beside the executable; VORN_SYSTEM_DIR overrides it (tests, run from source).
QString InstallationFolder();
