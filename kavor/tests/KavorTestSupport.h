#pragma once
// Documents and data-set bytes of the device DTM core's tests.

#include <windows.h>
#include <objidl.h>

#include <ocidl.h>

#include <string>

#include <gtest/gtest.h>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "UiBench.h"
#include "comkit/comkit.h"
#include "corlane_services.h"
#include "fdt100.h"

namespace kavortest {

// The frame's user information of a planning engineer.
inline const wchar_t* UserInformation() {
    return L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
           L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";
}

// A device type document of the frame with the name.
inline std::wstring DeviceType(const wchar_t* name) {
    return std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
                        L"<fdt:VersionInformation name=\"") +
           name + L"\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/></fdt:DtmDeviceType>";
}

// A parameter document of the frame: the tag (none: no attribute), the bus address (none: no element) and the
// exported variable "descriptor" (none: no section).
inline std::wstring ParameterDocument(const wchar_t* tag, const wchar_t* address,
                                      const wchar_t* descriptor = nullptr) {
    std::wstring device = L"<DtmDevice";
    if (tag != nullptr)
        device += std::wstring(L" fdt:tag=\"") + tag + L"\"";
    device += L">";
    if (address != nullptr)
        device += std::wstring(L"<BusInformation><SlaveAddress slaveAddress=\"") + address + L"\"/></BusInformation>";
    if (descriptor != nullptr)
        device += std::wstring(L"<ExportedVariables><fdt:DtmVariables name=\"DTM Variables\">"
                               L"<fdt:DtmVariable name=\"descriptor\"><fdt:Value><fdt:Variant><fdt:StringData string=\"") +
                  descriptor + L"\"/></fdt:Variant></fdt:Value></fdt:DtmVariable></fdt:DtmVariables></ExportedVariables>";
    device += L"</DtmDevice>";
    return L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" + device +
           L"</FDT>";
}

// Dispatches the calling thread's messages for the time.
inline void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::Sleep(1);
    } while (::GetTickCount() - start < milliseconds);
}

inline std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

inline size_t Occurrences(const std::wstring& text, const std::wstring& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The bytes of a stream, and a fresh stream over bytes.
inline std::string BytesOf(IStream* stream) {
    STATSTG status = {};
    stream->Stat(&status, STATFLAG_NONAME);
    std::string bytes(static_cast<size_t>(status.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}
inline comkit::ComPtr<IStream> StreamOver(const std::string& bytes) {
    comkit::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}

// A text as the data set's entries hold it (UTF-16).
inline std::string Utf16(const wchar_t* text) {
    std::string wide;
    for (const wchar_t* c = text; *c != 0; ++c) {
        wide += static_cast<char>(*c & 0xFF);
        wide += static_cast<char>((*c >> 8) & 0xFF);
    }
    return wide;
}
// How often a text stands in the bytes as UTF-16, and where it stands first (npos: nowhere).
inline size_t Occurrences(const std::string& bytes, const wchar_t* text) {
    const std::string wide = Utf16(text);
    size_t count = 0;
    for (size_t at = bytes.find(wide); at != std::string::npos; at = bytes.find(wide, at + wide.size()))
        ++count;
    return count;
}
inline size_t Position(const std::string& bytes, const wchar_t* text) { return bytes.find(Utf16(text)); }

// After the device data, the data set holds the tag, the bus information and the device model's data set, each
// once and in that order.
inline void ExpectTheThreeEntries(const std::string& bytes, const wchar_t* tag) {
    EXPECT_EQ(1u, Occurrences(bytes, L"<BusInformation"));
    EXPECT_EQ(1u, Occurrences(bytes, L"<DeviceModel"));
    EXPECT_LT(Position(bytes, tag), Position(bytes, L"<BusInformation"));
    EXPECT_LT(Position(bytes, L"<BusInformation"), Position(bytes, L"<DeviceModel"));
}

// A DTM object of Kavor.DTMCore under the bench's frame: by default created from Kavor.dll (registered for the
// test), or built in the test program (CreateObject). The DTM's life-cycle calls, its parameter documents, its
// data set, and recording controls on this thread registered through IDTMBaseServices.
class KavorFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::wstring bin = FrameTypeLibraryFolderOfProcess();
        ASSERT_TRUE(SUCCEEDED(RegisterFrameTypeLibraries(bin)));
        bench::RunRegsvr32(bin + L"\\CorlaneSatellite_01.dll");
        ASSERT_EQ(0, bench::RunRegsvr32(bin + L"\\Kavor.dll"));
        ASSERT_EQ(S_OK, bench::CFrameContainer::Create(&log_, container_));
    }
    void TearDown() override {
        Release();
        container_ = nullptr;
        controls_.ReleaseAll();
        ::CoUninitialize();
    }

    virtual HRESULT CreateObject() {
        return ::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                  reinterpret_cast<void**>(dtm_.GetAddressOf()));
    }
    virtual void Create() { ASSERT_EQ(S_OK, CreateObject()); }
    // PrepareToRelease, the frame's messages for a while, the last reference.
    virtual void Release() {
        if (dtm_ == nullptr)
            return;
        VARIANT_BOOL result = VARIANT_FALSE;
        dtm_->PrepareToRelease(&result);
        Pump(20);
        dtm_ = nullptr;
    }
    // PrepareToRelease accepted, then the frame's messages until OnPreparedToRelease (at most 5 s): the DTM is
    // released and the frame still holds it.
    bool PrepareToReleaseAndWait() {
        VARIANT_BOOL result = VARIANT_FALSE;
        if (dtm_->PrepareToRelease(&result) != S_OK || result != VARIANT_TRUE)
            return false;
        const DWORD start = ::GetTickCount();
        while (log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty() && ::GetTickCount() - start < 5000)
            Pump(5);
        return !log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty();
    }
    template <class I>
    comkit::ComPtr<I> Face() {
        comkit::ComPtr<I> face;
        EXPECT_EQ(S_OK, dtm_->QueryInterface(__uuidof(I), reinterpret_cast<void**>(face.GetAddressOf())));
        return face;
    }
    VARIANT_BOOL Environment() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Environment(_bstr_t(L"DTM_1"), container_.Get(), &result));
        return result;
    }
    VARIANT_BOOL InitNew(const wchar_t* name = L"Kavor") {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->InitNew(_bstr_t(DeviceType(name).c_str()), &result));
        return result;
    }
    VARIANT_BOOL Config() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Config(_bstr_t(UserInformation()), &result));
        return result;
    }
    VARIANT_BOOL SetParameters(const std::wstring& document) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, Face<IDtmParameter>()->SetParameters(_bstr_t(L""), _bstr_t(document.c_str()), &result));
        return result;
    }
    std::wstring GetParameters() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, Face<IDtmParameter>()->GetParameters(_bstr_t(L""), &text));
        const std::wstring result = text != nullptr ? text : L"";
        ::SysFreeString(text);
        return result;
    }
    std::wstring GetFunctions() {
        BSTR text = nullptr;
        EXPECT_EQ(S_OK, dtm_->GetFunctions(
                            _bstr_t(L"<FDT xmlns='x-schema:FDTOperationPhaseSchema.xml' operationPhase='engineering'/>"),
                            &text));
        const std::wstring result = text != nullptr ? text : L"";
        ::SysFreeString(text);
        return result;
    }
    void CreateConfigured() {
        Create();
        ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew());
        ASSERT_EQ(VARIANT_TRUE, Config());
    }
    std::string Save() {
        comkit::ComPtr<IStream> stream;
        EXPECT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
        EXPECT_EQ(S_OK, Face<IPersistStreamInit>()->Save(stream.Get(), TRUE));
        return BytesOf(stream.Get());
    }
    HRESULT Load(const std::string& bytes) { return Face<IPersistStreamInit>()->Load(StreamOver(bytes).Get()); }
    // The data set with its bus information entry made no XML: a load fails after the device set-up.
    static std::string WithBrokenBusInformation(const std::string& bytes) {
        std::string broken = bytes;
        broken[Position(broken, L"<BusInformation")] = '!';
        return broken;
    }

    // A control on this thread registered under the ProgID and the invoke id (by default the ProgID), recording
    // its notices.
    void RegisterControl(const wchar_t* progId, const wchar_t* invokeId = nullptr) {
        if (invokeId == nullptr)
            invokeId = progId;
        uibench::ControlSetup setup;
        setup.name = invokeId;
        setup.journal = &journal_;
        IUnknown* control = uibench::CreateControl(nullptr, true, setup, nullptr);
        ASSERT_NE(nullptr, control);
        controls_.Keep(nullptr, control);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(S_OK, Face<IDTMBaseServices>()->RegisterActiveXControl(_bstr_t(progId), _bstr_t(invokeId), control,
                                                                         VARIANT_FALSE, &result));
        ASSERT_EQ(VARIANT_TRUE, result);
    }
    // The recorded notices with the code.
    size_t Notices(long code) {
        size_t count = 0;
        for (const uibench::Update& update : journal_.Updates())
            count += update.code == code ? 1 : 0;
        return count;
    }

    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<IDtm> dtm_;
    uibench::UpdateJournal journal_;
    uibench::ControlHolder controls_;
};

}  // namespace kavortest
