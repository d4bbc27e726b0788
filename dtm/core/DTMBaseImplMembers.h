#pragma once
// The implementation object's calls into the members that other parts of the layer provide (parameter
// document, user information, linked-DTM list, FDT version extenders), kept in one place.

#include <cstdint>
#include <memory>

#include <comutil.h>

#include "dtm/IDTMStatus.h"

class IContainerServices;
class IDTMBaseCallback;
class CUserInfo;
class CDTMParameterDocumentImpl;
class CLinkedDTMListImpl;
class CFdtVersionExtenderBase;

CDTMParameterDocumentImpl* NewParameterDocument();
CUserInfo* NewUserInfo();
CLinkedDTMListImpl* NewLinkedDTMList();

// The list fills itself through the container services' GetLinkedDTMs.
void AttachLinkedDTMList(CLinkedDTMListImpl* list, IContainerServices* containerServices);
// The owner is the DTM class when the callback is one; the document loads its built-in template.
void InitializeParameterDocument(CDTMParameterDocumentImpl* document, IDTMBaseCallback* callback);
void LoadUserInfo(CUserInfo* userInfo, const _bstr_t& userInformation);

// version 0: FDT 1.2, 1: FDT 1.2.1.
std::shared_ptr<CFdtVersionExtenderBase> MakeFdtVersionExtender(std::int32_t version, IDTMStatus* status);
std::int32_t ExtenderVersion(CFdtVersionExtenderBase& extender);
bool ExtenderAllowsFrameCall(CFdtVersionExtenderBase& extender, FdtFrameCall frameCall);
_bstr_t ExtenderFrameCallText(CFdtVersionExtenderBase& extender, FdtFrameCall frameCall);
