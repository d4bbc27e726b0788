#include "dtm/DTMBaseImplMembers.h"

#include "dtm/DTMBaseImpl.h"
#include "dtm/FdtVersionExtender.h"
#include "dtm/UserInfo.h"

// The parameter document and the linked-DTM list join here when their classes are available; until then the
// implementation object has neither.

void CDTMBaseImplMemberDeleter::operator()(CDTMParameterDocumentImpl*) const {}
void CDTMBaseImplMemberDeleter::operator()(CUserInfo* userInfo) const { delete userInfo; }
void CDTMBaseImplMemberDeleter::operator()(CLinkedDTMListImpl*) const {}

CDTMParameterDocumentImpl* NewParameterDocument() { return nullptr; }
CUserInfo* NewUserInfo() { return new CUserInfo(); }
CLinkedDTMListImpl* NewLinkedDTMList() { return nullptr; }

void AttachLinkedDTMList(CLinkedDTMListImpl*, IContainerServices*) {}
void InitializeParameterDocument(CDTMParameterDocumentImpl*, IDTMBaseCallback*) {}
void LoadUserInfo(CUserInfo* userInfo, const _bstr_t& userInformation) { userInfo->LoadFromXML(userInformation); }

std::shared_ptr<CFdtVersionExtenderBase> MakeFdtVersionExtender(std::int32_t version, IDTMStatus* status)
{
    if (version == 1)
        return std::make_shared<CFdtVersionExtender_1_2_1>(status);
    return std::make_shared<CFdtVersionExtender_1_2>(status);
}

std::int32_t ExtenderVersion(CFdtVersionExtenderBase& extender) { return extender.GetFdtVersion(); }

bool ExtenderAllowsFrameCall(CFdtVersionExtenderBase& extender, FdtFrameCall frameCall)
{
    return extender.IsConditionSupported(frameCall);
}

_bstr_t ExtenderFrameCallText(CFdtVersionExtenderBase& extender, FdtFrameCall frameCall)
{
    return extender.GetConditionName(frameCall);
}
