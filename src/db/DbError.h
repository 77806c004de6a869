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
    // Set when the user was asked whether to wait for another copy's lock
    // and answered No: the kind stays Locked for callers that act on it, but
    // no second question and no error box follows.
    bool alreadyAnswered() const noexcept override { return answered_; }
    void markAnswered() { answered_ = true; }

private:
    Kind kind_;
    int engineCode_;
    bool answered_ = false;
};

// A silent stop: the operation was abandoned and the user was already told
// (or needs no message). Callers that show errors skip it.
class EAbort : public VornException {
public:
    EAbort() : VornException(QStringLiteral("Operation aborted"), QStringLiteral("EAbort")) {}
};
