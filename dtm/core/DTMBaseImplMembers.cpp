/*
 * Builds, deletes and forwards calls to the parameter document, the user information, the
 * linked-DTM list and the version extenders, so that code holding only forward declarations of
 * these classes can work with them. The New functions return raw owning pointers meant for
 * CDTMBaseImplMemberDeleter, while MakeFdtVersionExtender returns shared ownership. The remaining
 * functions borrow what they are given and do not test it for null.
 */
#include "dtm/core/DTMBaseImplMembers.h"

#include "dtm/core/DTMBaseImpl.h"
#include "dtm/documents/DTMParameterDocument.h"
#include "dtm/documents/FdtVersionExtender.h"
#include "dtm/IDTMBaseCallback.h"
#include "dtm/channels/LinkedDTM.h"
#include "dtm/documents/UserInfo.h"

// delete must see the complete class to run its destructor, so these bodies have to stay behind
// the includes above.
void CDTMBaseImplMemberDeleter::operator()(CDTMParameterDocumentImpl* document) const { delete document; }
void CDTMBaseImplMemberDeleter::operator()(CUserInfo* userInfo) const { delete userInfo; }
void CDTMBaseImplMemberDeleter::operator()(CLinkedDTMListImpl* list) const { delete list; }

CDTMParameterDocumentImpl* NewParameterDocument() { return new CDTMParameterDocumentImpl(); }
CUserInfo* NewUserInfo() { return new CUserInfo(); }
CLinkedDTMListImpl* NewLinkedDTMList() { return new CLinkedDTMListImpl(); }

void AttachLinkedDTMList(CLinkedDTMListImpl* list, IContainerServices* containerServices)
{
    list->SetContainerServices(containerServices);
}

void InitializeParameterDocument(CDTMParameterDocumentImpl* document, IDTMBaseCallback* callback)
{
    // The owner is the generic DTM class, which implements the document's owner face beside the hooks.
    document->Initialize(dynamic_cast<IDTMParameterDocumentOwner*>(callback), _bstr_t(L""));
}
void LoadUserInfo(CUserInfo* userInfo, const _bstr_t& userInformation) { userInfo->LoadFromXML(userInformation); }

// Version 1 gives the 1.2.1 extender; any other value, say 0 or 7, gives the 1.2 one.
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
