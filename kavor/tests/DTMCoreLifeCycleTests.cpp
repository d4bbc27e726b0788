// Kavor.DTMCore through COM: the device type set-up, its functions, the frame's parameter documents (tag rules,
// bus address) and the data set that a new DTM loads.

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DtmComShapeChecks.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "comkit/comkit.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace {

const wchar_t kUserInformation[] =
    L"<FDT xmlns=\"x-schema:FDTUserInformationSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">"
    L"<UserInformation userLevel=\"planningEngineer\" name=\"Bench\" administrator=\"0\" oemService=\"0\"/></FDT>";

std::wstring DeviceType(const wchar_t* name) {
    return std::wstring(L"<fdt:DtmDeviceType xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" dtmDevTypeID=\"KAVOR-HART\">"
                        L"<fdt:VersionInformation name=\"") +
           name + L"\" vendor=\"Strevix\" version=\"1.0.1.296\" date=\"2013-01-01\"/></fdt:DtmDeviceType>";
}

// A parameter document of the frame: the tag (none: no attribute) and the bus address (none: no element).
std::wstring ParameterDocument(const wchar_t* tag, const wchar_t* address) {
    std::wstring device = L"<DtmDevice";
    if (tag != nullptr)
        device += std::wstring(L" fdt:tag=\"") + tag + L"\"";
    device += L">";
    if (address != nullptr)
        device += std::wstring(L"<BusInformation><SlaveAddress slaveAddress=\"") + address + L"\"/></BusInformation>";
    device += L"</DtmDevice>";
    return L"<FDT xmlns=\"x-schema:DTMParameterSchema.xml\" xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\">" + device +
           L"</FDT>";
}

void Pump(DWORD milliseconds) {
    const DWORD start = ::GetTickCount();
    do {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::Sleep(1);
    } while (::GetTickCount() - start < milliseconds);
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

size_t Occurrences(const std::wstring& text, const std::wstring& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The bytes of a stream, and a fresh stream over bytes.
std::string BytesOf(IStream* stream) {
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
comkit::ComPtr<IStream> StreamOver(const std::string& bytes) {
    comkit::ComPtr<IStream> stream;
    ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf());
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return stream;
}
// How often a text stands in the bytes as UTF-16 (the form of the data set's entries).
size_t Occurrences(const std::string& bytes, const wchar_t* text) {
    std::string wide;
    for (const wchar_t* c = text; *c != 0; ++c) {
        wide += static_cast<char>(*c & 0xFF);
        wide += static_cast<char>((*c >> 8) & 0xFF);
    }
    size_t count = 0;
    for (size_t at = bytes.find(wide); at != std::string::npos; at = bytes.find(wide, at + wide.size()))
        ++count;
    return count;
}

class KavorDtm : public ::testing::Test {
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
        Release(dtm_);
        container_ = nullptr;
        ::CoUninitialize();
    }

    void Create(comkit::ComPtr<IDtm>& dtm) {
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_DTMCore, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDtm),
                                           reinterpret_cast<void**>(dtm.GetAddressOf())));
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
    VARIANT_BOOL InitNew(const wchar_t* name) {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->InitNew(_bstr_t(DeviceType(name).c_str()), &result));
        return result;
    }
    VARIANT_BOOL Config() {
        VARIANT_BOOL result = VARIANT_FALSE;
        EXPECT_EQ(S_OK, dtm_->Config(_bstr_t(kUserInformation), &result));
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
        Create(dtm_);
        ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
        ASSERT_EQ(VARIANT_TRUE, Environment());
        ASSERT_EQ(VARIANT_TRUE, InitNew(L"Kavor"));
        ASSERT_EQ(VARIANT_TRUE, Config());
    }
    std::string Save() {
        comkit::ComPtr<IStream> stream;
        EXPECT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
        EXPECT_EQ(S_OK, Face<IPersistStreamInit>()->Save(stream.Get(), TRUE));
        return BytesOf(stream.Get());
    }
    void Release(comkit::ComPtr<IDtm>& dtm) {
        if (dtm == nullptr)
            return;
        VARIANT_BOOL result = VARIANT_FALSE;
        dtm->PrepareToRelease(&result);
        Pump(20);
        dtm = nullptr;
    }

    bench::FrameLog log_;
    bench::FrameContainerPtr container_;
    comkit::ComPtr<IDtm> dtm_;
};

}  // namespace

TEST_F(KavorDtm, DeviceTypeSetUpRefusesOtherTypesAndRegistersTheFunctions) {
    Create(dtm_);
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    EXPECT_EQ(VARIANT_FALSE, InitNew(L"Other"));
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnErrorMessage").size());
    EXPECT_EQ(VARIANT_TRUE, InitNew(L"Kavor"));
    ASSERT_EQ(VARIANT_TRUE, Config());
    const std::wstring functions = GetFunctions();
    for (const wchar_t* id : {L"functionId=\"2\"", L"functionId=\"10\""})
        EXPECT_NE(std::wstring::npos, functions.find(id)) << Narrow(functions);
    // The tag is the device type's name; the address 0.
    const std::wstring parameters = GetParameters();
    EXPECT_NE(std::wstring::npos, parameters.find(L"fdt:tag=\"Kavor\"")) << Narrow(parameters);
    EXPECT_NE(std::wstring::npos, parameters.find(L"slaveAddress=\"0\"")) << Narrow(parameters);
}

TEST_F(KavorDtm, ParameterDocumentsOfTheFrame) {
    CreateConfigured();
    const struct {
        const char* name;
        const wchar_t* tag;
        const wchar_t* address;
        VARIANT_BOOL expected;
        const wchar_t* tagAfter;
        const wchar_t* addressAfter;
    } cases[] = {
        {"8 characters", L"TAG_1234", L"3", VARIANT_TRUE, L"TAG_1234", L"3"},
        {"9 characters", L"TAG_12345", L"4", VARIANT_FALSE, L"TAG_1234", L"3"},
        {"grave accent", L"A`B", L"4", VARIANT_FALSE, L"TAG_1234", L"3"},
        {"brace", L"A{B", L"4", VARIANT_FALSE, L"TAG_1234", L"3"},
        {"tilde", L"A~B", L"4", VARIANT_FALSE, L"TAG_1234", L"3"},
        {"above 127", L"A\x00E4", L"4", VARIANT_FALSE, L"TAG_1234", L"3"},
        {"lower case and underscore", L"ab_c", L"3", VARIANT_TRUE, L"ab_c", L"3"},
        {"repeated document", L"ab_c", L"3", VARIANT_TRUE, L"ab_c", L"3"},
        {"new address", L"ab_c", L"7", VARIANT_TRUE, L"ab_c", L"7"},
        {"address 256", L"NEW", L"256", VARIANT_FALSE, L"ab_c", L"7"},
        {"no tag, no bus information", nullptr, nullptr, VARIANT_TRUE, L"ab_c", L"7"},
        {"empty tag", L"", L"7", VARIANT_TRUE, L"", L"7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, SetParameters(ParameterDocument(c.tag, c.address)));
        const std::wstring parameters = GetParameters();
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"fdt:tag=\"") + c.tagAfter + L"\""))
            << Narrow(parameters);
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"slaveAddress=\"") + c.addressAfter + L"\""))
            << Narrow(parameters);
    }
}

TEST_F(KavorDtm, DataSetCarriesTagAndAddressIntoANewDtm) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    comkit::ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->Save(stream.Get(), TRUE));
    Release(dtm_);

    Create(dtm_);
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->Load(stream.Get()));
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    const std::wstring parameters = GetParameters();
    EXPECT_NE(std::wstring::npos, parameters.find(L"fdt:tag=\"GAS-01\"")) << Narrow(parameters);
    EXPECT_NE(std::wstring::npos, parameters.find(L"slaveAddress=\"12\"")) << Narrow(parameters);
}

TEST_F(KavorDtm, InformationDocumentCarriesTheDeviceIcon) {
    CreateConfigured();
    comkit::ComPtr<IDtmInformation> information = Face<IDtmInformation>();
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, information->GetInformation(&text));
    const std::wstring document = text != nullptr ? text : L"";
    ::SysFreeString(text);
    EXPECT_NE(std::wstring::npos, document.find(L"Kavor.ico")) << Narrow(document);
    EXPECT_NE(std::wstring::npos, document.find(L"KAVOR-HART")) << Narrow(document);
}

TEST_F(KavorDtm, FailedFirstLoadThenAGoodOneSetsTheDeviceUpOnce) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    const std::string good = Save();
    Release(dtm_);
    ASSERT_EQ(1u, Occurrences(good, L"<BusInformation"));
    // The same data set with a bus information entry that is no XML: it fails after the device set-up.
    std::string broken = good;
    std::string marker;
    for (const wchar_t* c = L"<BusInformation"; *c != 0; ++c) {
        marker += static_cast<char>(*c & 0xFF);
        marker += static_cast<char>((*c >> 8) & 0xFF);
    }
    broken[broken.find(marker)] = '!';

    Create(dtm_);
    EXPECT_EQ(E_FAIL, Face<IPersistStreamInit>()->Load(StreamOver(broken).Get()));
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->Load(StreamOver(good).Get()));
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    // One function set.
    const std::wstring functions = GetFunctions();
    EXPECT_EQ(1u, Occurrences(functions, L"functionId=\"2\"")) << Narrow(functions);
    EXPECT_EQ(1u, Occurrences(functions, L"functionId=\"10\"")) << Narrow(functions);
    const std::wstring parameters = GetParameters();
    EXPECT_NE(std::wstring::npos, parameters.find(L"fdt:tag=\"GAS-01\"")) << Narrow(parameters);
    EXPECT_NE(std::wstring::npos, parameters.find(L"slaveAddress=\"12\"")) << Narrow(parameters);
    // The next data set holds each entry once: the same bytes as the one it was loaded from.
    const std::string again = Save();
    EXPECT_EQ(1u, Occurrences(again, L"<BusInformation"));
    EXPECT_EQ(Occurrences(good, L"GAS-01"), Occurrences(again, L"GAS-01"));
    EXPECT_EQ(good.size(), again.size());
}

// ---------------------------------------------------------------------------------------------------
// The COM shape every DTM object of the project has

TEST_F(KavorDtm, ComShapeQueryInterfaceTable) {
    Create(dtm_);
    bench::CheckQueryInterfaceTable(dtm_.Get(), __uuidof(IDTMCore));
}

TEST_F(KavorDtm, ComShapeLateBoundEnvironment) {
    Create(dtm_);
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    bench::CheckLateBoundEnvironment(dtm_.Get(), container_.Get());
}

TEST_F(KavorDtm, ComShapeAggregation) {
    bench::AggregatingOuter outer;
    bench::CheckAggregation(CLSID_DTMCore, container_.Get(), outer);
    EXPECT_EQ(1u, log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").size());
    outer.DropInner();
    Pump(20);
}

TEST_F(KavorDtm, ComShapeReleasedDtm) {
    CreateConfigured();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(S_OK, dtm_->PrepareToRelease(&result));
    const DWORD start = ::GetTickCount();
    while (log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty() && ::GetTickCount() - start < 5000)
        Pump(5);
    ASSERT_FALSE(log_.EntriesStartingWith(L"IDtmEvents::OnPreparedToRelease").empty());
    bench::CheckReleasedDtm(dtm_.Get(), container_.Get(), kUserInformation, CLSID_DTMCore);
    dtm_ = nullptr;
}
