// The communication optimizer: the set of parameter ids that a read already scheduled or running will deliver,
// so that a request to read one of them is recognised as covered and its command is not sent twice.
//
// Lock order: a caller that holds the HART command service's command lock may call the optimizer (the command
// lock first, then the optimizer's); the optimizer's own work never takes the command lock.
#pragma once

#include "DeviceModel/CommunicationInterfaces.h"

#include "foundation/CriticalSection.h"

#include <cstdint>
#include <set>

class CCommandAssembler;
class CCommandSelector;
class IParameters;

class CCommunicationOptimizer : public ICommunicationOptimizer {
public:
    // The command-based communication may be null: the selector's identifier is then taken without applying its
    // request preset.
    CCommunicationOptimizer(CCommandSelector* selector, CCommandAssembler* assembler, IParameters* parameters,
                            ICommandBasedCommunication* communication);

    void RemoveParameter(int32_t parameterId) override;
    // Only primitive parameters of the selected store are added.
    void AddParameter(int32_t parameterId) override;
    // Registers every parameter the parameter's read command delivers; true when that command still has to be
    // sent. Never throws: any failure (no read command, for one) answers false.
    bool RegisterRead(int32_t parameterId) override;
    void Clear() override;
    // Takes out every parameter the parameter's read command delivers; failures end it silently.
    void InvalidateParameter(int32_t parameterId) override;

    bool Contains(int32_t parameterId);
    size_t GetCount();

private:
    const CTransactionItemList* ReadItemsOf(int32_t parameterId);

    std::set<int32_t> m_covered;
    CCommandSelector* m_selector;
    CCommandAssembler* m_assembler;
    IParameters* m_parameters;
    ICommandBasedCommunication* m_communication;
    Threading::CCriticalSection m_lock;
};
