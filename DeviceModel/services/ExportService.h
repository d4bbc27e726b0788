// The ExportedVariables section of the FDT parameter document: the DTM variables this DTM publishes to the frame
// and to other DTMs. Writing builds the section from the offline store (store 1); reading applies the writable
// variables of a received document to store 1.
#pragma once

#include "DeviceModel/DeviceModelServices.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct IXMLDOMDocument2;
class CBaseLibraryInterfaces;
class CNumericParameter;
class CParameters;
class CPrimitiveParameter;
class ICommandBasedCommunication;
class ICommonServices;
class IDTMBaseAccess;

// The texts of one range limit of a numeric parameter, formatted like shown values; an unset limit gives the
// type's own bound (as the minimum and maximum texts do for the first range).
std::wstring NumericLowerLimitText(CNumericParameter& parameter, double limit);
std::wstring NumericUpperLimitText(CNumericParameter& parameter, double limit);
// True when the range limits differ from the unset markers.
bool IsCountingRange(double lower, double upper);

class CExportServiceBase : public IExportService {
public:
    CExportServiceBase(ICommonServices* commonServices, CParameters* parameters, IAuditTrailSink* auditTrailSink,
                       IDTMBaseAccess* dtmBase);
    ~CExportServiceBase() override;

    bool AddExportedParameter(int32_t parameterId) override;
    void WriteExportedVariables(IXMLDOMDocument2* document) override;
    void ReadExportedParameters(IXMLDOMDocument2* document) override;

protected:
    void Log(int level, const std::wstring& message, const std::wstring& details);

    ICommonServices* m_commonServices;
    CParameters* m_parameters;
    IAuditTrailSink* m_auditTrailSink;
    IDTMBaseAccess* m_dtmBase;
    std::set<int32_t> m_exported;
    std::vector<int32_t> m_exportOrder;
};

class CHARTExportService : public CExportServiceBase {
public:
    CHARTExportService(ICommonServices* commonServices, CParameters* parameters, IAuditTrailSink* auditTrailSink,
                       IDTMBaseAccess* dtmBase, int32_t creationArgument, ICommandBasedCommunication* communication);

private:
    int32_t m_creationArgument;
    ICommandBasedCommunication* m_communication;
};
