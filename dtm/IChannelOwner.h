#pragma once
// What a channel object needs of the DTM that owns it: the state checks, the tags, the frame's container
// services (for child DTMs), error messages to the frame, and the data set (its repository, its lock and
// publishing). The generic DTM class implements it; the channel holds it as a plain pointer until the DTM
// detaches the channel when it terminates.

#include <comutil.h>

#include "dtm/core/DTMStateMachine.h"

class IContainerServices;
class IRepository;

class IChannelOwner {
public:
    virtual ~IChannelOwner() {}
    // Returns when the DTM state allows the condition; otherwise throws CBaseException 525.
    virtual bool VerifyCondition(DtmCondition condition) = 0;
    // The DTM's tag (the context of log entries) and its system tag in the frame project.
    virtual _bstr_t GetTag() = 0;
    virtual _bstr_t GetSystemTag() = 0;
    // The frame's container services of the DTM (not owned; null when the DTM has none).
    virtual IContainerServices* GetContainerServices() = 0;
    // Sends the text to the frame as an error message; never throws.
    virtual void SignalError(const _bstr_t& text) = 0;
    // The data-set repository that is saved with the DTM's data set.
    virtual IRepository& GetRepository() = 0;
    // The counted data-set lock: true when granted; every granted lock is released by one UnlockDataSet.
    virtual bool LockDataSet() = 0;
    virtual void UnlockDataSet() = 0;
    // Locks the data set, publishes it and unlocks it again.
    virtual void LockPublishUnlockSequence() = 0;
};
