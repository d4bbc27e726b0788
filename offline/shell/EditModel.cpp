#include "shell/EditModel.h"

void CEditModelBase::Initialize(IUIController* controller, ITextResource* texts, IUnknown* dtm,
                                const _bstr_t& invokeId, const _bstr_t& progId)
{
    controller_ = controller;
    texts_ = texts;
    invokeId_ = invokeId;
    progId_ = progId;
    extendedServices_ = nullptr;
    baseServices_ = nullptr;
    if (dtm) {
        extendedServices_.QueryFrom(dtm);
        baseServices_.QueryFrom(dtm);
    }
}

void CEditModelBase::EndSession()
{
    extendedServices_ = nullptr;
    baseServices_ = nullptr;
}
