/*
 * Drives the bench's frame container through the COM interfaces a DTM would call and compares the
 * answers and the recorded log with what was scripted. The fixture makes a log and a container
 * that writes into it. A test changes Script() or attaches a DTM, calls through an interface
 * pointer, then reads back the log, the saved data set or the echoed lines. The container lives in
 * the test thread's single-threaded apartment, so a call from another thread has to be marshalled
 * and arrives only while this thread pumps messages.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FrameContainer.h"
#include "FrameTypeLibraries.h"
#include "Registration.h"
#include "testkit/Wait.h"

using bench::CFrameContainer;
using bench::FrameLog;
using comkit::ComPtr;

namespace {

// A DTM's persistence face that writes a fixed payload and counts its saves.
class CFakePersist : public comkit::ObjectRoot<CFakePersist>, public IPersistStreamInit {
public:
    using Interfaces = comkit::InterfaceMap<IPersistStreamInit>;
    // Counts attempts, not successes: it goes up before saveResult is looked at.
    int saves = 0;
    // A failure code here makes Save return it with nothing written; a success code lets the write
    // go ahead.
    HRESULT saveResult = S_OK;

    STDMETHODIMP GetClassID(CLSID* id) override { *id = GUID_NULL; return S_OK; }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream*) override { return S_OK; }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        ++saves;
        if (FAILED(saveResult)) return saveResult;
        ULONG written = 0;
        // Four bytes without the terminator, the same size GetSizeMax reports.
        return stream->Write("DATA", 4, &written);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { size->QuadPart = 4; return S_OK; }
    STDMETHODIMP InitNew() override { return S_OK; }
};

class FrameContainerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // S_OK is demanded rather than mere success: S_FALSE would mean that an earlier test left
        // this thread's apartment open.
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, CFrameContainer::Create(&log, container));
    }
    void TearDown() override
    {
        // The container is a COM object, so its reference has to go before the apartment is
        // closed.
        container = nullptr;
        CoUninitialize();
    }

    // Declared before the container because members are destroyed in reverse order; the container
    // was given this log's address and must not outlive it.
    FrameLog log;
    bench::FrameContainerPtr container;
};

TEST_F(FrameContainerTest, RecordsEveryCallWithItsArgumentsInOrder)
{
    _bstr_t tag(L"HART_1");
    IDtmEvents* events = container.Get();
    IFdtContainer* fdt = container.Get();
    VARIANT_BOOL result = VARIANT_FALSE;
    events->OnProgress(tag, _bstr_t(L"Upload"), 40, VARIANT_TRUE);
    fdt->LockDataSet(tag, &result);
    events->OnOnlineStateChanged(tag, VARIANT_FALSE);
    // Null strings and a negative percentage are recorded as they came: null appears without
    // quotes, so it can't be mistaken for an empty string.
    events->OnProgress(nullptr, nullptr, -1, VARIANT_FALSE);

    auto entries = log.Entries();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(L"IDtmEvents::OnProgress(\"HART_1\", \"Upload\", 40, TRUE)", entries[0]);
    // The entry shows the tag but leaves out the result pointer.
    EXPECT_EQ(L"IFdtContainer::LockDataSet(\"HART_1\")", entries[1]);
    EXPECT_EQ(L"IDtmEvents::OnOnlineStateChanged(\"HART_1\", FALSE)", entries[2]);
    EXPECT_EQ(L"IDtmEvents::OnProgress(null, null, -1, FALSE)", entries[3]);
    EXPECT_EQ(2u, log.EntriesStartingWith(L"IDtmEvents::OnProgress").size());
}

TEST_F(FrameContainerTest, AnswersFromTheScript)
{
    IFdtContainer* fdt = container.Get();
    IFdtDialog* dialog = container.Get();
    // Starts as true so that the refusal below has to overwrite it.
    VARIANT_BOOL result = VARIANT_TRUE;

    // A refusal is an answer, not a failure: the call still returns S_OK and the result carries
    // VARIANT_FALSE. A missing result pointer does fail, with E_POINTER.
    container->Script().acceptLock = false;
    EXPECT_EQ(S_OK, fdt->LockDataSet(nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    container->Script().acceptLock = true;
    EXPECT_EQ(S_OK, fdt->LockDataSet(nullptr, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(E_POINTER, fdt->LockDataSet(nullptr, nullptr));

    container->Script().schemaPath = L"C:\\Schemas\\";
    BSTR path = nullptr;
    EXPECT_EQ(S_OK, fdt->GetXMLSchemaPath(&path));
    EXPECT_STREQ(L"C:\\Schemas\\", path);
    SysFreeString(path);

    container->Script().dialogAnswers = {L"<Answer>yes</Answer>", L"<Answer>no</Answer>"};
    container->Script().defaultDialogAnswer = L"<Answer>cancel</Answer>";
    // Two scripted answers but four calls: the first two use them up in order, and the third and
    // fourth both get the default.
    const wchar_t* expected[] = {L"<Answer>yes</Answer>", L"<Answer>no</Answer>", L"<Answer>cancel</Answer>",
                                 L"<Answer>cancel</Answer>"};
    for (const wchar_t* want : expected) {
        BSTR answer = nullptr;
        EXPECT_EQ(S_OK, dialog->UserDialog(nullptr, _bstr_t(L"<Message/>"), &answer));
        EXPECT_STREQ(want, answer);
        // The caller owns the returned string and frees it on each pass.
        SysFreeString(answer);
    }
}

TEST_F(FrameContainerTest, UnlockSavesTheDtmInsideTheCallAsRealFramesDo)
{
    ComPtr<comkit::Object<CFakePersist>> dtm;
    ASSERT_EQ(S_OK, comkit::Object<CFakePersist>::Create(dtm));
    container->AttachDtm(static_cast<IPersistStreamInit*>(dtm.Get()));
    IFdtContainer* fdt = container.Get();
    VARIANT_BOOL result = VARIANT_FALSE;

    // No message is pumped between this call and the count below, so the save must have happened
    // before UnlockDataSet returned.
    EXPECT_EQ(S_OK, fdt->UnlockDataSet(nullptr, &result));
    EXPECT_EQ(VARIANT_TRUE, result);
    EXPECT_EQ(1, dtm->saves);
    // Fatal on failure, because the read below goes through this pointer.
    ASSERT_NE(nullptr, container->DataSet().Get());
    // Larger than the payload, so a read of exactly 4 shows that the stream holds nothing more and
    // is positioned at its start.
    char bytes[8] = {};
    ULONG read = 0;
    container->DataSet()->Read(bytes, sizeof(bytes), &read);
    EXPECT_EQ(4u, read);
    EXPECT_EQ(std::string("DATA"), std::string(bytes, read));

    // A refused unlock saves nothing; a failing save keeps the frame's last good copy.
    container->Script().acceptUnlock = false;
    EXPECT_EQ(S_OK, fdt->UnlockDataSet(nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    EXPECT_EQ(1, dtm->saves);
    dtm->saveResult = E_FAIL;
    EXPECT_EQ(S_OK, fdt->SaveRequest(nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
    // The fake has now been asked twice, yet the frame counts one save: a failed attempt doesn't
    // add to SaveCount.
    EXPECT_EQ(1, container->SaveCount());

    // With no DTM attached there is nothing to save; the request still returns S_OK but answers
    // false.
    container->AttachDtm(nullptr);
    EXPECT_EQ(S_OK, fdt->SaveRequest(nullptr, &result));
    EXPECT_EQ(VARIANT_FALSE, result);
}

// What the demo prints of the calls: a reader's line shortens a long document, --verbose (the raw echo) prints
// every call whole, as recorded; a save the frame makes inside the DTM's call is the frame calling the DTM.
TEST_F(FrameContainerTest, AReadersLineShortensADocumentTheVerboseOneShowsItWhole)
{
    // Begins with 5 characters and grows by 21 a turn: 14 parameters give 299, so a fifteenth
    // makes 320, and the closing tag brings it to 326. That is well past the 120 characters a
    // readable line keeps.
    std::wstring document = L"<FDT>";
    while (document.size() < 300) document += L"<Parameter name=\"x\"/>";
    document += L"</FDT>";
    IDtmEvents* events = container.Get();
    const std::wstring whole = L"IDtmEvents::OnParameterChanged(\"HART_1\", \"" + document + L"\")";

    log.SetEcho(FrameLog::Echo::Readable);
    events->OnParameterChanged(_bstr_t(L"HART_1"), _bstr_t(document.c_str()));
    // Taking the lines empties the echo, which is why the raw call below again yields exactly one;
    // the recorded entries stay.
    std::vector<std::wstring> lines = log.TakeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"frame <- IDtmEvents::OnParameterChanged(\"HART_1\", \"" + document.substr(0, 120) + L"...\")", lines[0]);

    log.SetEcho(FrameLog::Echo::Raw);
    events->OnParameterChanged(_bstr_t(L"HART_1"), _bstr_t(document.c_str()));
    lines = log.TakeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"frame <- " + whole, lines[0]);
    ASSERT_EQ(2u, log.Entries().size());
    // Recorded while the echo was Readable and still whole: shortening touches the printed line,
    // not the entry.
    EXPECT_EQ(whole, log.Entries()[0]);

    ComPtr<comkit::Object<CFakePersist>> dtm;
    ASSERT_EQ(S_OK, comkit::Object<CFakePersist>::Create(dtm));
    container->AttachDtm(static_cast<IPersistStreamInit*>(dtm.Get()));
    VARIANT_BOOL result = VARIANT_FALSE;
    log.SetEcho(FrameLog::Echo::Readable);
    EXPECT_EQ(S_OK, static_cast<IFdtContainer*>(container.Get())->SaveRequest(_bstr_t(L"HART_1"), &result));
    lines = log.TakeLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"frame <- IFdtContainer::SaveRequest(\"HART_1\")", lines[0]);
    EXPECT_EQ(L"DTM <- IPersistStreamInit::Save: the frame saves the data set", lines[1]);
    EXPECT_EQ(3u, log.Entries().size());  // the save is no call into the frame
    // Detached before the local dtm goes out of scope, as the container lives on until TearDown.
    container->AttachDtm(nullptr);
}

TEST_F(FrameContainerTest, CallsFromAnotherApartmentArriveOnTheFrameThread)
{
    ASSERT_EQ(S_OK, RegisterFrameTypeLibraries(FrameTypeLibraryFolderOfProcess()));
    IGlobalInterfaceTable* git = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&git)));
    DWORD cookie = 0;
    IDtmEvents* events = container.Get();
    // An interface pointer of this apartment must not be used directly on another thread. The
    // global interface table gives a cookie that can cross, and the worker trades it for a pointer
    // valid in its own apartment.
    ASSERT_EQ(S_OK, git->RegisterInterfaceInGlobal(events, IID_IDtmEvents, &cookie));

    HRESULT workerResult = E_FAIL;
    bool wasProxy = false;
    // Manual-reset and initially unset, so it stays signalled once the worker is done.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IGlobalInterfaceTable* table = nullptr;
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                         reinterpret_cast<void**>(&table));
        IDtmEvents* remote = nullptr;
        workerResult = table->GetInterfaceFromGlobal(cookie, IID_IDtmEvents, reinterpret_cast<void**>(&remote));
        if (SUCCEEDED(workerResult)) {
            // A pointer equal to the original would mean that the call ran directly on the
            // worker's thread, without marshalling.
            wasProxy = remote != events;
            workerResult = remote->OnUploadFinished(_bstr_t(L"invoke-7"), VARIANT_TRUE);
            remote->Release();
        }
        table->Release();
        CoUninitialize();
        // Signalled last, so this side keeps pumping while the worker calls, releases the proxy
        // and leaves its apartment.
        SetEvent(done);
    });
    // Pump the frame thread's messages until the worker is done, so the marshalled call can come in.
    EXPECT_TRUE(testkit::WaitForHandle(done, "the worker's call into the frame"));
    // Joining before the pumped wait would deadlock: this thread would stop taking messages while
    // the worker waited for its call to return.
    worker.join();
    CloseHandle(done);
    // The table holds its own reference to the container, which has to be given up before TearDown
    // closes the apartment.
    git->RevokeInterfaceFromGlobal(cookie);
    git->Release();

    EXPECT_EQ(S_OK, workerResult);
    EXPECT_TRUE(wasProxy);
    ASSERT_EQ(1u, log.Entries().size());
    EXPECT_EQ(L"IDtmEvents::OnUploadFinished(\"invoke-7\", TRUE)", log.Entries()[0]);
}

}  // namespace
