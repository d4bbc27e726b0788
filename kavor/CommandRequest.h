#pragma once
// The request record of the device DTM core's command worker queue, and the two predicates by which waiting
// requests are taken off the queue.
//
// Request types:
//   0 upload the parameters from the device (text: the invoke id)
//   1 download the parameters to the device (text: the invoke id)
//   2 not used
//   3 an edit-session action (context, subAction, data, tag)
//   4 a documentation (print) request
//   5 run a device method (data: the method's name, caller: the calling control's ProgID)
//   6 bind the frame's communication interface to the worker thread
//   7 release that binding
//   8 close the connection
//   9 publish the data set

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/WorkerQueue.h"

class CommandRequest {
public:
    enum Type : std::int32_t {
        Upload = 0,
        Download = 1,
        IdentityCheck = 2,
        EditSession = 3,
        Print = 4,
        Method = 5,
        BindCommunication = 6,
        ReleaseCommunication = 7,
        CloseConnection = 8,
        PublishDataSet = 9,
    };

    // Types 0, 1, 4, 6, 7, 8 and 9.
    CommandRequest(std::int32_t type, const std::wstring& text) : type(type), text(text) {}
    // Edit-session requests (type 3).
    CommandRequest(std::int32_t type, std::int32_t context, std::int32_t subAction, const std::wstring& data,
                   const std::wstring& tag, const std::wstring& caller)
        : type(type), data(data), context(context), subAction(subAction), caller(caller), tag(tag) {}
    // Method requests (type 5).
    CommandRequest(std::int32_t type, const std::wstring& text, const std::wstring& data, const std::wstring& caller)
        : type(type), text(text), data(data), caller(caller) {}
    virtual ~CommandRequest() {}

    std::int32_t type;
    std::wstring text;
    std::wstring data;
    std::int32_t context = 0;
    std::int32_t subAction = 0;
    std::wstring caller;
    std::wstring tag;
};

// Names a request in the log: its type and its text (an invoke id, a method's name).
inline std::wstring DescribeCommandRequest(const CommandRequest& request) {
    return L"request " + std::to_wstring(request.type) + (request.text.empty() ? L"" : L" (" + request.text + L")");
}

// Matches every request. It keeps a copy of each request it matched, so that the caller can end them (a transfer
// that will not run still tells the frame) once the queue's locks are released.
class CFlushPredicate : public Threading::CPredicateBase<CommandRequest> {
public:
    bool operator()(CommandRequest* request) const override {
        m_removed.push_back(*request);
        return true;
    }
    const std::vector<CommandRequest>& Removed() const { return m_removed; }

private:
    mutable std::vector<CommandRequest> m_removed;
};

// Matches waiting edit-session requests of one sub-action, and, when asked, only those whose tag equals a text.
class CManageEditSessionPredicate : public Threading::CPredicateBase<CommandRequest> {
public:
    explicit CManageEditSessionPredicate(std::int32_t subAction) : m_subAction(subAction) {}
    // all: every request of the sub-action, whatever its tag; otherwise only those tagged with the text.
    CManageEditSessionPredicate(std::int32_t subAction, const std::wstring& text, bool all)
        : m_subAction(subAction), m_text(text), m_matchText(!all) {}

    bool operator()(CommandRequest* request) const override {
        return request->type == m_type && request->subAction == m_subAction && (!m_matchText || request->tag == m_text);
    }

private:
    std::int32_t m_type = CommandRequest::EditSession;
    std::int32_t m_subAction;
    std::wstring m_text;
    bool m_matchText = false;
};
