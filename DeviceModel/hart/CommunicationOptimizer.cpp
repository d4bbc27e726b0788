/*
 * Keeps the set of parameter ids that a registered read is going to bring, so that one command's
 * reply can serve several read requests. RegisterRead finds the parameter's read command through
 * ReadItemsOf and adds what its reply delivers, while InvalidateParameter walks the same reply to
 * take those ids out again. The set is touched only under m_lock, which ReadItemsOf does not take
 * itself because both of its callers already hold it.
 */
#include "DeviceModel/hart/CommunicationOptimizer.h"

#include "DeviceModel/hart/CommandData.h"
#include "DeviceModel/hart/CommandSelector.h"
#include "DeviceModel/parameters/ParameterBase.h"
#include "DeviceModel/parameters/Parameters.h"

#include "foundation/AutoLock.h"

CCommunicationOptimizer::CCommunicationOptimizer(CCommandSelector* selector, CCommandAssembler* assembler,
                                                 IParameters* parameters, ICommandBasedCommunication* communication)
    : m_selector(selector), m_assembler(assembler), m_parameters(parameters), m_communication(communication)
{
}

void CCommunicationOptimizer::RemoveParameter(int32_t parameterId)
{
    CAutoLock lock(&m_lock);
    m_covered.erase(parameterId);
}

void CCommunicationOptimizer::AddParameter(int32_t parameterId)
{
    CAutoLock lock(&m_lock);
    try {
        IVirtualMemory* store = m_parameters ? m_parameters->GetSelectedVirtualMemory() : nullptr;
        // Without m_parameters, a selected store or a known parameter the set stays as it is; an
        // exception ends the call just as quietly.
        CParameterBase* parameter = store ? store->GetParameterUnchecked(parameterId) : nullptr;
        if (parameter && parameter->GetKind() == KindPrimitive) m_covered.insert(parameterId);
    } catch (...) {
    }
}

void CCommunicationOptimizer::Clear()
{
    CAutoLock lock(&m_lock);
    m_covered.clear();
}

bool CCommunicationOptimizer::Contains(int32_t parameterId)
{
    CAutoLock lock(&m_lock);
    return m_covered.count(parameterId) != 0;
}

size_t CCommunicationOptimizer::GetCount()
{
    CAutoLock lock(&m_lock);
    return m_covered.size();
}

// The response items of the parameter's read command; throws when there is none.
const CTransactionItemList* CCommunicationOptimizer::ReadItemsOf(int32_t parameterId)
{
    CCommandIdentifier identifier = m_communication
                                        ? m_communication->GetCommandIdentifierForParameterRead(parameterId)
                                        : m_selector->GetCommandIdentifierForParameter(parameterId, DirectionRead);
    // An unknown command or transaction gives null, which RegisterRead answers with false. The
    // list belongs to the transaction, so the caller only borrows it.
    CCommand* command = m_assembler ? m_assembler->GetCommand(identifier.GetCommandNumber()) : nullptr;
    CTransaction* transaction = command ? command->GetTransaction(identifier.GetTransactionNumber()) : nullptr;
    return transaction ? &transaction->GetResponseItems() : nullptr;
}

bool CCommunicationOptimizer::RegisterRead(int32_t parameterId)
{
    CAutoLock lock(&m_lock);
    try {
        const CTransactionItemList* items = ReadItemsOf(parameterId);
        if (!items) return false;
        IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
        bool toSend = false;
        for (const auto& item : *items) {
            switch (item->kind) {
            case ItemParameter:
                // insert reports true only for an id not yet in the set. With 10 and 11 covered, a
                // reply of 10, 11 and 12 has to be sent because of 12; registering it again finds
                // all three and answers false. The loop goes on after the first new id so that the
                // whole reply gets covered.
                if (m_covered.insert(item->parameterId).second) toSend = true;
                break;
            case ItemIndexedParameter: {
                CParameterBase* element = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
                if (element && element->GetKind() == KindPrimitive) {
                    if (m_covered.insert(element->GetId()).second) toSend = true;
                } else {
                    // Without a primitive element there is no id to record as covered, so the
                    // command is sent rather than taken as already scheduled.
                    toSend = true;
                }
                break;
            }
            case ItemConstant:
                break;
            default:
                toSend = true;
                break;
            }
        }
        return toSend;
    } catch (...) {
        return false;
    }
}

void CCommunicationOptimizer::InvalidateParameter(int32_t parameterId)
{
    CAutoLock lock(&m_lock);
    try {
        const CTransactionItemList* items = ReadItemsOf(parameterId);
        if (!items) return;
        IVirtualMemory* store = m_parameters->GetSelectedVirtualMemory();
        for (const auto& item : *items) {
            if (item->kind == ItemParameter) {
                m_covered.erase(item->parameterId);
            } else if (item->kind == ItemIndexedParameter) {
                CParameterBase* element = ResolveIndexedParameter(store, item->parameterId, item->indexList.get());
                if (element && element->GetKind() == KindPrimitive) m_covered.erase(element->GetId());
            }
        }
    } catch (...) {
    }
}
