#include "dtm/DTMBaseImplMembers.h"

#include "dtm/DTMBaseImpl.h"

// Provisional: the parameter document, the user information, the linked-DTM list and the FDT version
// extenders join here as they become available.

void CDTMBaseImplMemberDeleter::operator()(CDTMParameterDocumentImpl*) const {}
void CDTMBaseImplMemberDeleter::operator()(CUserInfo*) const {}
void CDTMBaseImplMemberDeleter::operator()(CLinkedDTMListImpl*) const {}

CDTMParameterDocumentImpl* NewParameterDocument() { return nullptr; }
CUserInfo* NewUserInfo() { return nullptr; }
CLinkedDTMListImpl* NewLinkedDTMList() { return nullptr; }

void AttachLinkedDTMList(CLinkedDTMListImpl*, IContainerServices*) {}
void InitializeParameterDocument(CDTMParameterDocumentImpl*, IDTMBaseCallback*) {}
void LoadUserInfo(CUserInfo*, const _bstr_t&) {}

std::shared_ptr<CFdtVersionExtenderBase> MakeFdtVersionExtender(std::int32_t, IDTMStatus*) { return nullptr; }
std::int32_t ExtenderVersion(CFdtVersionExtenderBase&) { return 0; }
bool ExtenderAllowsFrameCall(CFdtVersionExtenderBase&, FdtFrameCall) { return true; }
_bstr_t ExtenderFrameCallText(CFdtVersionExtenderBase&, FdtFrameCall) { return _bstr_t(L""); }
