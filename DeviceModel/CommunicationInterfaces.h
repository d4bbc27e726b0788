// The faces of the device model's communication layer that the command model, the optimizer and the device
// model's start-up work with: the parameter communication service, its command-based face, the communication
// optimizer and the synchronous HART access of the DTM (the outcome of one HART transaction is the HART access's
// own CDataExchangeStatus).
#pragma once

#include "DeviceModel/hart/HartCommand.h"
#include "dtm/communication/HART/DataExchangeStatus.h"

#include <cstdint>
#include <string>
#include <vector>

class CBaseLibraryInterfaces;
class CCommandAssembler;
class CCommandSelector;

class ICommunicationOptimizer {
public:
    virtual ~ICommunicationOptimizer() = default;
    virtual void RemoveParameter(int32_t parameterId) = 0;
    virtual void AddParameter(int32_t parameterId) = 0;
    virtual bool RegisterRead(int32_t parameterId) = 0;
    virtual void Clear() = 0;
    virtual void InvalidateParameter(int32_t parameterId) = 0;
};

// The ids of a list that are to be read, in list order: with an optimizer only those whose reads it registers now
// (each also added to it), as a read registered already belongs to another request; without one, all of them.
inline std::vector<int32_t> RegisterReads(ICommunicationOptimizer* optimizer, const std::vector<int32_t>& ids)
{
    if (!optimizer) return ids;
    std::vector<int32_t> reads;
    for (int32_t id : ids)
        if (optimizer->RegisterRead(id)) {
            reads.push_back(id);
            optimizer->AddParameter(id);
        }
    return reads;
}

// A request that the device DTM core queues for the command worker: 0 read a parameter, 1 write a parameter,
// 2 run a command (second text: a "CommandIdentifier" document).
struct CCommunicationRequest {
    void InitParameterRequest(int32_t kind_, int32_t parameterId_, const std::wstring& text)
    {
        kind = kind_;
        parameterId = parameterId_;
        firstText = text;
        secondText.clear();
    }
    void InitTextRequest(int32_t kind_, const std::wstring& textA, const std::wstring& textB)
    {
        kind = kind_;
        secondText = textA;
        firstText = textB;
    }
    int32_t kind = 0;
    std::wstring firstText;
    std::wstring secondText;
    int32_t parameterId = 0;
};

class ICommunication {
public:
    virtual ~ICommunication() = default;
    virtual void ReadParameter(int32_t parameterId) = 0;
    virtual void WriteParameter(int32_t parameterId, bool readDependants) = 0;
    virtual void HandleCommunicationRequest(CCommunicationRequest* request) = 0;
    virtual ICommunicationOptimizer* GetCommunicationOptimizer() = 0;
    // Takes ownership; frees the optimizer held so far.
    virtual void SetCommunicationOptimizer(ICommunicationOptimizer* optimizer) = 0;
    virtual void SetBaseLibraryInterfaces(CBaseLibraryInterfaces* interfaces) = 0;
    // How many transfers have passed with a warning reply so far: a transfer that counts more at its end than at
    // its start ended with a warning (the device's data were taken, the reply's code was reported).
    virtual uint32_t GetWarningCount() { return 0; }
};

class ICommandBasedCommunication {
public:
    virtual ~ICommandBasedCommunication() = default;
    virtual CCommandAssembler* GetCommandAssembler() = 0;
    virtual CCommandSelector* GetCommandSelector() = 0;
    virtual void ExecuteReadCommand(const CCommandIdentifier& identifier) = 0;
    virtual void ExecuteWriteCommand(const CCommandIdentifier& identifier) = 0;
    // The identifier that reads (writes) the parameter, its request preset already applied to the selected
    // store. The communication optimizer calls the read form while it holds its own lock, and the device DTM core
    // holds the command lock around the optimizer: an implementation takes no command lock here (lock order:
    // the command lock before the optimizer's, never the reverse).
    virtual CCommandIdentifier GetCommandIdentifierForParameterRead(int32_t parameterId) = 0;
    virtual CCommandIdentifier GetCommandIdentifierForParameterWrite(int32_t parameterId) = 0;
};


// The synchronous HART access of the device DTM as the device model uses it: the frame-communication layer's
// HART access object implements it, and a direct adapter to a simulated device can stand in for it. Failures
// are thrown as CBaseException (528 without a provider, 555 for a reply to another command, 568 and 578 for
// failed waits and connections).
class IHartAccess {
public:
    virtual ~IHartAccess() = default;
    // Takes the re-entrant access lock; true when obtained within the time-out.
    virtual bool ObtainOwnership(uint32_t timeoutMs) = 0;
    // Releases one obtain.
    virtual void ReleaseOwnership() = 0;
    virtual bool IsConnected() = 0;
    virtual void ConnectWithStoredParameters() = 0;
    // Sends one transaction (request data as hexadecimal text), fills the status and returns the reply data as
    // hexadecimal text.
    virtual std::wstring DataExchange(uint8_t commandByte, CDataExchangeStatus& status,
                                      const std::wstring& requestHex) = 0;
    virtual void Abort() = 0;
};
