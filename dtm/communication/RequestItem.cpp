/*
 * A record serves both as a request's outcome and as the query that looks for one. Matches
 * compares the two roles, and CopyTo then turns the query into a copy of the record found.
 */
#include "dtm/communication/RequestItem.h"

#include <cwchar>

namespace {
bool SameText(const _bstr_t& a, const _bstr_t& b) {
    const unsigned int length = a.length();
    if (length != b.length())
        return false;
    // Comparing by length includes embedded null characters. Two empty texts are equal without
    // touching their pointers, which may be null.
    return length == 0 || std::wmemcmp(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b), length) == 0;
}
}  // namespace

RequestItem::RequestItem()
    : m_invokeId(L""), m_response(L""), m_failed(false), m_kind(RequestKind::Any), m_keep(false) {}

RequestItem::RequestItem(RequestKind kind, const _bstr_t& invokeId, bool keep)
    : m_invokeId(invokeId), m_response(L""), m_failed(false), m_kind(kind), m_keep(keep) {}

RequestItem::RequestItem(const RequestItem& other) : RequestItem() { other.CopyTo(*this); }

RequestItem& RequestItem::operator=(const RequestItem& other) {
    if (this != &other)
        other.CopyTo(*this);
    return *this;
}

void RequestItem::SetResponse(const _bstr_t& response) {
    m_response = response;
    m_failed = false;
}

void RequestItem::MarkFailed() {
    m_response = L"";
    m_failed = true;
}

bool RequestItem::Matches(const RequestItem& query) const {
    const bool queryHasId = query.m_invokeId.length() > 0;
    if (!queryHasId && query.m_kind == RequestKind::Any)
        return true;
    if (queryHasId && SameText(query.m_invokeId, m_invokeId))
        return true;
    // Either criterion is enough: a query for kind Connect with id "8" also takes a Connect record
    // with id "7". To search by id alone, the query's kind must be Any.
    if (query.m_kind != RequestKind::Any && query.m_kind == m_kind)
        return true;
    return false;
}

void RequestItem::CopyTo(RequestItem& target) const {
    target.m_invokeId = m_invokeId;
    target.m_response = m_response;
    target.m_failed = m_failed;
    target.m_kind = m_kind;
    target.m_keep = m_keep;
}
