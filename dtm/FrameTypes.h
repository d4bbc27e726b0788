#pragma once
// Forward declarations of the frame's COM interfaces and of the document classes that the framework
// interfaces pass around, so that their headers need not pull in the generated interface definitions.

struct IFdtContainer;
struct IFdtCommunication;
struct IDtmEvents;
struct IDtmEvents2;
struct IDtmAuditTrailEvents;
struct IDtmScanEvents;
struct IXMLDOMDocument;

class CDeviceType;
class CDTMInformationDocumentImpl;
class CDTMParameterDocumentImpl;
