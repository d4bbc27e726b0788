// Kavor.DTMCore through COM: the device type set-up, its functions, the frame's parameter documents (tag rules,
// bus address) and the data set that a new DTM loads.

#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DtmComShapeChecks.h"
#include "KavorTestSupport.h"
#include "testkit/Wait.h"
#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Kavor.h"
#include "Registration.h"
#include "comkit/comkit.h"
#include "fdt100.h"
#include "lumaro_satellite.h"

namespace {

using namespace kavortest;
// Drives the DTM through its COM interfaces as a frame would and checks the answers in the
// documents it returns. A new DTM is first given its state by InitNew or by Load from a stream,
// then its environment, then its configuration; without a stored data set the device type is set
// between the last two. What one DTM saves is loaded into another, unchanged or patched, to show
// what the data set carries and what a load refuses. The last tests hand the object to shared
// checks of its COM behaviour, from creation to release.
const wchar_t* const kUserInformation = UserInformation();

// Kavor.DTMCore from Kavor.dll.
class KavorDtm : public KavorFrameTest {};

}  // namespace

TEST_F(KavorDtm, DeviceTypeSetUpRefusesOtherTypesAndRegistersTheFunctions) {
    Create();
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    ASSERT_EQ(VARIANT_TRUE, Environment());
    // A refused type must not use up the set-up: the same DTM has to accept its own type two lines
    // further down.
    EXPECT_EQ(VARIANT_FALSE, InitNew(L"Other"));
    // Counted before the accepted call, so the one message belongs to the refusal.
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
    // The rows run in order on one DTM, so each starts from what the row before left. A document
    // is taken whole or not at all: "9 characters" also brings address 4, yet 3 stays, and
    // "address 256" brings the acceptable tag NEW, yet ab_c stays. A missing tag keeps the old
    // one, while an empty tag replaces it.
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
        // Searched with both quotes, so that a longer value can't pass for the expected one:
        // TAG_12345 would not match "TAG_1234". It also makes the empty tag a real check, for
        // fdt:tag="".
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"fdt:tag=\"") + c.tagAfter + L"\""))
            << Narrow(parameters);
        EXPECT_NE(std::wstring::npos, parameters.find(std::wstring(L"slaveAddress=\"") + c.addressAfter + L"\""))
            << Narrow(parameters);
    }
}

TEST_F(KavorDtm, DataSetCarriesTagAddressAndModelIntoANewDtm) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    comkit::ComPtr<IStream> stream;
    // TRUE ties the memory to the stream, which this test holds past the end of the first DTM.
    ASSERT_EQ(S_OK, ::CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()));
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->Save(stream.Get(), TRUE));
    // The first DTM goes before the second is created, so the values found later can only have
    // come through the stream.
    Release();
    // After the device data: the tag, the bus information, the device model's data set, each once.
    const std::string bytes = BytesOf(stream.Get());
    ExpectTheThreeEntries(bytes, L"GAS-01");

    Create();
    LARGE_INTEGER zero = {};
    // Load reads from the stream's current position, and saving has moved that to the end of the
    // data.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    // Load takes the place of both InitNew calls: the device type is not set again before the
    // configuration.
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
    // Copied before the BSTR is freed, because the checks and their messages still need the text.
    // A wstring can't be built from a null pointer, hence the empty text instead.
    const std::wstring document = text != nullptr ? text : L"";
    ::SysFreeString(text);
    EXPECT_NE(std::wstring::npos, document.find(L"Kavor.ico")) << Narrow(document);
    EXPECT_NE(std::wstring::npos, document.find(L"KAVOR-HART")) << Narrow(document);
}

// The retry happens on the same object. The broken data set fails only once the device is set up,
// so the second Load finds that work done and must not repeat it.
TEST_F(KavorDtm, FailedFirstLoadThenAGoodOneSetsTheDeviceUpOnce) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"12")));
    const std::string good = Save();
    Release();
    // With a single bus information entry in the data set, the one that gets broken is the one
    // that Load reads.
    ASSERT_EQ(1u, Occurrences(good, L"<BusInformation"));
    // The same data set with a bus information entry that is no XML: it fails after the device set-up.
    const std::string broken = WithBrokenBusInformation(good);

    Create();
    EXPECT_EQ(E_FAIL, Load(broken));
    ASSERT_EQ(S_OK, Load(good));
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    // One function set.
    const std::wstring functions = GetFunctions();
    // A repeated set-up would list each function twice and give 2 here.
    EXPECT_EQ(1u, Occurrences(functions, L"functionId=\"2\"")) << Narrow(functions);
    EXPECT_EQ(1u, Occurrences(functions, L"functionId=\"10\"")) << Narrow(functions);
    const std::wstring parameters = GetParameters();
    EXPECT_NE(std::wstring::npos, parameters.find(L"fdt:tag=\"GAS-01\"")) << Narrow(parameters);
    EXPECT_NE(std::wstring::npos, parameters.find(L"slaveAddress=\"12\"")) << Narrow(parameters);
    // The next data set holds each entry once: the same bytes as the one it was loaded from.
    const std::string again = Save();
    EXPECT_EQ(1u, Occurrences(again, L"<BusInformation"));
    // Compared with the first data set and not with a fixed number, so the check doesn't depend on
    // how often a data set names the tag.
    EXPECT_EQ(Occurrences(good, L"GAS-01"), Occurrences(again, L"GAS-01"));
    // An entry written twice or left out would change the length.
    EXPECT_EQ(good.size(), again.size());
}

// A stored data set whose bus address lies above 255: the load refuses it where the address is read (it would
// load and then keep SetCommunication from ever succeeding) and leaves the DTM as it was: the good data set loads.
TEST_F(KavorDtm, AStoredAddressAbove255IsRefusedByTheLoad) {
    CreateConfigured();
    ASSERT_EQ(VARIANT_TRUE, SetParameters(ParameterDocument(L"GAS-01", L"100")));
    const std::string good = Save();
    Release();
    std::string above = good;
    // The data set is searched as raw bytes, so the pattern needs the same UTF-16 form as the
    // stored text.
    const std::string written = Utf16(L"slaveAddress=\"100\"");
    const size_t at = above.find(written);
    // Must stop the test here: replace would throw on npos.
    ASSERT_NE(std::string::npos, at);
    // Three digits replace three, so the data set keeps its length and only the value of the
    // address can be the reason for the refusal.
    above.replace(at, written.size(), Utf16(L"slaveAddress=\"300\""));

    Create();
    EXPECT_EQ(E_FAIL, Load(above));
    // Goes to the object that has just refused the other data set, not to a new one.
    ASSERT_EQ(S_OK, Load(good));
    ASSERT_EQ(VARIANT_TRUE, Environment());
    ASSERT_EQ(VARIANT_TRUE, Config());
    const std::wstring parameters = GetParameters();
    EXPECT_NE(std::wstring::npos, parameters.find(L"slaveAddress=\"100\"")) << Narrow(parameters);
}

// ---------------------------------------------------------------------------------------------------
// The COM shape every DTM object of the project has

TEST_F(KavorDtm, ComShapeQueryInterfaceTable) {
    // No InitNew or environment first: the interfaces are queried on a DTM that has only been
    // created.
    Create();
    bench::CheckQueryInterfaceTable(dtm_.Get(), __uuidof(IDTMCore));
}

TEST_F(KavorDtm, ComShapeLateBoundEnvironment) {
    Create();
    ASSERT_EQ(S_OK, Face<IPersistStreamInit>()->InitNew());
    bench::CheckLateBoundEnvironment(dtm_.Get(), container_.Get());
}

TEST_F(KavorDtm, ComShapeAggregation) {
    bench::AggregatingOuter outer;
    // Creates its own DTM from the class id inside the outer object, so the fixture's Create is
    // not used here.
    bench::CheckAggregation(CLSID_DTMCore, container_.Get(), outer);
    // The signal may arrive after the check has returned, so it is waited for; the next line then
    // makes sure that it came once.
    ASSERT_TRUE(testkit::WaitUntil([&] { return PreparedToReleaseSignals(log_) > 0; }, "OnPreparedToRelease"));
    EXPECT_EQ(1u, PreparedToReleaseSignals(log_));
    // The inner object is let go only after it has signalled that it is ready. Messages still
    // queued are then dispatched while the outer object exists.
    outer.DropInner();
    testkit::DispatchMessages();
}

TEST_F(KavorDtm, ComShapeReleasedDtm) {
    CreateConfigured();
    // The release has to be complete before the check, which calls a DTM that is released but
    // still held through dtm_.
    ASSERT_TRUE(PrepareToReleaseAndWait());
    bench::CheckReleasedDtm(dtm_.Get(), container_.Get(), kUserInformation, CLSID_DTMCore);
    // The release sequence has already run, so only the reference is left to drop.
    dtm_ = nullptr;
}
