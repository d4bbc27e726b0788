// The worker-side handlers of the user-interface requests (edit-session actions, print requests, device
// methods) and the ending of such a request that does not run. Until the user-interface access interfaces are
// built, nothing produces these requests: the handlers do nothing.

#include "kavor/DTMCoreImpl.h"

void CDTMCoreImpl::ExecuteManageEditSession(const CommandRequest&) {}

void CDTMCoreImpl::HandlePrintRequest(const CommandRequest&) {}

bool CDTMCoreImpl::ExecuteMethodRequest(const std::wstring&, const std::wstring&) { return false; }

void CDTMCoreImpl::EndUnrunUserInterfaceRequest(const CommandRequest&) {}
