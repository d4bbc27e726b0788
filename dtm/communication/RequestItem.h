#pragma once
// The record of one request to the frame's communication channel and of its outcome.

#include <cstdint>

#include <comutil.h>

enum class RequestKind : std::int32_t {
    Connect = 0,
    Disconnect = 1,
    Transaction = 2,
    Any = 3,  // the kind of a fresh record; in a query: any kind
};

class RequestItem {
public:
    // A fresh record: empty texts, not failed, kind Any, not kept.
    RequestItem();
    // The record of a pending request.
    RequestItem(RequestKind kind, const _bstr_t& invokeId, bool keep);
    RequestItem(const RequestItem& other);
    RequestItem& operator=(const RequestItem& other);
    virtual ~RequestItem() {}

    _bstr_t GetInvokeId() const { return m_invokeId; }
    void SetInvokeId(const _bstr_t& invokeId) { m_invokeId = invokeId; }
    _bstr_t GetResponse() const { return m_response; }
    bool IsFailed() const { return m_failed; }
    RequestKind GetKind() const { return m_kind; }
    void SetKind(RequestKind kind) { m_kind = kind; }
    bool IsKept() const { return m_keep; }

    // Stores the response; the record no longer counts as failed.
    void SetResponse(const _bstr_t& response);
    // The request ended without a response: empty response, failed.
    void MarkFailed();
    // True when this record answers the query: a query without invoke id and of kind Any takes every
    // record; otherwise the invoke id must be equal (letter case counts), or the query's kind (not Any)
    // must be this record's kind.
    bool Matches(const RequestItem& query) const;
    void CopyTo(RequestItem& target) const;

private:
    _bstr_t m_invokeId;
    _bstr_t m_response;
    bool m_failed;
    RequestKind m_kind;
    bool m_keep;
};
