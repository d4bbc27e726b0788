#pragma once
// Runs one piece of work on a short-lived thread of its own, so that the caller (typically the frame's
// user-interface thread inside a call from a control) returns at once.

// A unit of work whose Execute runs later, on another thread.
class IDecoupledFunctionObject {
public:
    virtual ~IDecoupledFunctionObject() {}
    virtual void Execute() = 0;
};

class CInvokeDecoupler {
public:
    virtual ~CInvokeDecoupler() {}

    // Hands the work to a new thread (single-threaded apartment) and returns true; false when the object
    // is null or no thread could be started. The decoupler owns the object from the call on: it is
    // destroyed after Execute (also when Execute fails, which is logged) or at once when no thread runs.
    // The thread keeps the module that holds this code loaded until it has ended.
    bool Invoke(IDecoupledFunctionObject* functionObject);
};
