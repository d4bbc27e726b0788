#pragma once
// Helpers of the stream tests: byte dumps of memory streams and a stream whose reads and writes can be
// made to fail or fall short.

#include "TestSupport.h"

#include "foundation/StreamWrapper.h"

#include <comdef.h>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A memory stream released at scope end.
struct MemoryStream
{
    IStream* p;
    MemoryStream() : p(CStreamWrapper::CreateMemoryStream()) {}
    explicit MemoryStream(const Bytes& bytes) : p(CStreamWrapper::CreateMemoryStream())
    {
        ULONG written = 0;
        if (!bytes.empty())
            p->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        Rewind();
    }
    ~MemoryStream() { p->Release(); }
    void Rewind()
    {
        LARGE_INTEGER zero{};
        p->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    ULONGLONG Position()
    {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER pos{};
        p->Seek(zero, STREAM_SEEK_CUR, &pos);
        return pos.QuadPart;
    }
    // Every byte of the stream, independent of its position.
    Bytes All()
    {
        STATSTG stat{};
        p->Stat(&stat, STATFLAG_NONAME);
        HGLOBAL memory = nullptr;
        GetHGlobalFromStream(p, &memory);
        Bytes bytes(static_cast<size_t>(stat.cbSize.QuadPart));
        if (!bytes.empty())
        {
            void* data = GlobalLock(memory);
            memcpy(bytes.data(), data, bytes.size());
            GlobalUnlock(memory);
        }
        return bytes;
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

// A stream over a memory stream that can refuse or shorten its reads and writes.
class CFaultyStream : public IStream
{
public:
    HRESULT readResult = S_OK;
    HRESULT writeResult = S_OK;
    ULONG maxRead = 0xFFFFFFFF;   // bytes delivered per Read at most
    ULONG maxWrite = 0xFFFFFFFF;  // bytes accepted per Write at most
    MemoryStream inner;

    CFaultyStream() {}
    explicit CFaultyStream(const Bytes& bytes) : inner(bytes) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream)
        {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; } // lives on the test's stack
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override
    {
        ULONG got = 0;
        HRESULT hr = inner.p->Read(pv, cb < maxRead ? cb : maxRead, &got);
        if (read)
            *read = got;
        return FAILED(hr) ? hr : readResult;
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* written) override
    {
        if (FAILED(writeResult))
        {
            if (written)
                *written = 0;
            return writeResult;
        }
        return inner.p->Write(pv, cb < maxWrite ? cb : maxWrite, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override
    {
        return inner.p->Seek(move, origin, pos);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override { return inner.p->Stat(stat, flags); }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

private:
    ULONG m_refs = 1;
};
