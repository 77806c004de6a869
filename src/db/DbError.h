#pragma once
// Database failures, sorted by what the caller can do about them.

#include "VornException.h"

class EDatabaseError : public VornException {
public:
    enum Kind {
        General,    // any other engine error (syntax, constraint, ...)
        Locked,     // busy or locked by another running copy after the busy time-out
        Changed,    // optimistic check: the row was changed by another user
        Deleted,    // optimistic check: the row is gone
        ReadOnly,   // the file or the connection does not allow writing
        Corrupt,    // not a database, or a damaged one
        Missing,    // the database file does not exist
    };
    EDatabaseError(Kind kind, const QString& message, int engineCode = 0)
        : VornException(message, QStringLiteral("EDatabaseError")), kind_(kind), engineCode_(engineCode) {}
    Kind kind() const { return kind_; }
    int engineCode() const { return engineCode_; }

private:
    Kind kind_;
    int engineCode_;
};

// A silent stop: the operation was abandoned and the user was already told
// (or needs no message). Callers that show errors skip it.
class EAbort : public VornException {
public:
    EAbort() : VornException(QStringLiteral("Operation aborted"), QStringLiteral("EAbort")) {}
};
