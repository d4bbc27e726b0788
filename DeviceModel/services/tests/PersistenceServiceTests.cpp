// The device model's data set: written and read back, version and image checks before any store changes, and
// the existing persistence manager refusing a whole load (and keeping its image) when the data set fails.
#include "ModelTestSupport.h"
#include "PersistenceFakes.h"

#include "DeviceModel/services/PersistenceService.h"

#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

struct DataSet : CDescriptionFixture {
    DataSet()
    {
        offline.CreateWorkingBuffer();
        // The two images differ in each byte, so a data set that swapped or mixed them would be
        // noticed. The offline bytes appear in the stored text as 090807060504, which a later test
        // looks for.
        SetImageBytes(online, 2, {1, 2, 3, 4, 5, 6});
        SetImageBytes(offline, 2, {9, 8, 7, 6, 5, 4});
        // Setting up the image must not count as a change; the tests start from an unmodified
        // store.
        offline.ResetModified();
    }
    std::wstring Write() { return ToWString(service.WriteToXML()); }
    std::wstring Online() { return online.GetBuffer(false)->ToHexString(); }
    // False selects the applied image, the one that is written to the data set; true selects the
    // working buffer with pending edits.
    std::wstring Offline() { return offline.GetBuffer(false)->ToHexString(); }
    std::wstring OfflineWorking() { return offline.GetBuffer(true)->ToHexString(); }
    // The written text with one element's or attribute's text replaced.
    std::wstring With(const std::wstring& text, const std::wstring& from, const std::wstring& to)
    {
        // Replaces the first occurrence only. If the text is not found the test fails, since
        // otherwise a case would read the unchanged, valid data set.
        std::wstring changed = text;
        const size_t at = changed.find(from);
        EXPECT_NE(std::wstring::npos, at) << ToWString(_bstr_t(from.c_str()));
        if (at != std::wstring::npos) changed.replace(at, from.size(), to);
        return changed;
    }
    bool ReadThrows(const std::wstring& text)
    {
        // Only a CBaseException counts as a refused read; another exception type passes through
        // and fails the test.
        try {
            service.ReadFromXML(_bstr_t(text.c_str()));
            return false;
        } catch (const CBaseException&) {
            return true;
        }
    }

    CTestApartment apartment;
    TestDescription::CTestNotification notification;
    CPersistenceService service{&services, &parameters, &notification};
};

TEST_F(DataSet, WritesBothAppliedImagesAndReadsThemBack)
{
    const std::wstring onlineHex = Online(), offlineHex = Offline();
    const std::wstring text = Write();
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetNullNamespaceManager());
    EXPECT_EQ(L"1", ToWString(CXMLUtilities::GetAttributeValue(document, L"/DeviceModel", L"version", true)));
    auto elementText = [&](const wchar_t* xpath) {
        IXMLDOMNodePtr node;
        document->selectSingleNode(_bstr_t(xpath), &node);
        BSTR raw = nullptr;
        if (node) node->get_text(&raw);
        // A missing element gives (none) and an empty one an empty text, so the check on TestData
        // below proves that the element is there.
        return node ? ToWString(_bstr_t(raw, false)) : std::wstring(L"(none)");
    };
    EXPECT_EQ(onlineHex, elementText(L"//OnlineData"));
    EXPECT_EQ(offlineHex, elementText(L"//OfflineData"));
    EXPECT_EQ(L"", elementText(L"//TestData"));
    // No additional object is registered in this test, so the element has no children.
    EXPECT_EQ(0u, CXMLUtilities::SelectNodes(document, L"//AdditionalData/*").size());

    // Pending edits and other values are overwritten by the read; the modified flag ends cleared.
    SetImageBytes(online, 2, {0, 0, 0, 0, 0, 0});
    SetImageBytes(offline, 2, {0, 0, 0, 0, 0, 1});
    std::wstring error;
    // Leaves an edit in the working buffer without applying it. The read must discard it, which is
    // why the working image is compared as well as the applied one.
    ASSERT_TRUE(offline.GetPrimitiveParameter(148)->SetFromEngineeringValue(L"4711", error));
    EXPECT_TRUE(offline.HasUnappliedChanges());
    service.ReadFromXML(_bstr_t(text.c_str()));
    EXPECT_EQ(onlineHex, Online());
    EXPECT_EQ(offlineHex, Offline());
    EXPECT_EQ(offlineHex, OfflineWorking());
    EXPECT_FALSE(service.IsModified());
    EXPECT_TRUE(notification.errors.empty());
    // Makes the same edit again after the read and applies it, to show that the flag cleared by
    // the read still reacts to later changes.
    ASSERT_TRUE(offline.GetPrimitiveParameter(148)->SetFromEngineeringValue(L"4711", error));
    offline.ApplyWorkingBuffer();
    EXPECT_TRUE(service.IsModified()) << "applied edits";
}

TEST_F(DataSet, OnlyAWholeFittingDataSetChangesTheStores)
{
    const std::wstring good = Write();
    const std::wstring onlineHex = Online(), offlineHex = Offline();
    // Two digits make one byte, so shorter lacks a whole byte, while odd lacks a single digit and
    // ends in half a byte.
    const std::wstring shorter = offlineHex.substr(2), odd = offlineHex.substr(1);
    const struct {
        const char* name;
        std::wstring text;
        const wchar_t* signalled;
    } cases[] = {
        {"empty text", L"", L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"template version 0", With(good, L"version=\"1\"", L"version=\"0\""),
         L"##PERSISTENCE_SERVICE_ERROR_DATA_VERSION_MISMATCH"},
        {"version not a number", With(good, L"version=\"1\"", L"version=\"x\""), L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"offline image one byte short", With(good, offlineHex, shorter), L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"offline image one byte long", With(good, offlineHex, offlineHex + L"00"),
         L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"offline image an odd digit count", With(good, offlineHex, odd), L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"offline image not hexadecimal", With(good, offlineHex, L"ZZ" + offlineHex.substr(2)),
         L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"online image empty", With(good, onlineHex, L""), L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
        {"no offline element", With(good, L"<OfflineData>", L"<Other>"), L"##PERSISTENCE_SERVICE_ERROR_LOADING_DATA"},
    };
    // The stores must differ from the good data set. Several cases contain a valid online image
    // beside a bad offline one, and applying that half would go unnoticed if the values were
    // equal.
    SetImageBytes(online, 2, {7, 7, 7, 7, 7, 7});
    SetImageBytes(offline, 2, {6, 6, 6, 6, 6, 6});
    offline.ResetModified();
    const std::wstring onlineBefore = Online(), offlineBefore = Offline();
    for (const auto& c : cases) {
        // Cleared for each case, because the last check expects exactly one error, the one of this
        // case.
        notification.errors.clear();
        EXPECT_TRUE(ReadThrows(c.text)) << c.name;
        EXPECT_EQ(onlineBefore, Online()) << c.name;
        EXPECT_EQ(offlineBefore, Offline()) << c.name;
        EXPECT_EQ(offlineBefore, OfflineWorking()) << c.name;
        EXPECT_FALSE(service.IsModified()) << c.name;
        EXPECT_EQ(std::vector<std::wstring>{c.signalled}, notification.errors) << c.name;
    }
    // The version is compared as a number, not as text. This accepted read also shows that the
    // refusals above came from the changed parts and not from the rest of the text.
    EXPECT_FALSE(ReadThrows(With(good, L"version=\"1\"", L"version=\"01\""))) << "01 is version 1";
    EXPECT_EQ(onlineHex, Online());
}

TEST_F(DataSet, AdditionalDataIsRegisteredOnceByNameAndTravelsWithTheDataSet)
{
    fakes::FakeEntry first(L"alpha"), second(L"beta");
    service.RegisterAdditionalData(&first, L"Extra");
    // The name is already taken, so this second registration is ignored and the first object
    // stays, as the next check shows.
    service.RegisterAdditionalData(&second, L"Extra");
    EXPECT_EQ(&first, service.GetAdditionalData(L"Extra"));
    EXPECT_EQ(nullptr, service.GetAdditionalData(L"Other"));
    const std::wstring text = Write();
    // Changed after writing, so that the read has something to bring back: the data set still
    // holds alpha.
    first.value = L"changed";
    service.ReadFromXML(_bstr_t(text.c_str()));
    EXPECT_EQ(L"alpha", first.value);

    // A failing additional object fails the read and leaves the stores as they were.
    first.failRead = true;
    // Values that differ from those in the text, so a store changed before the additional object
    // failed would be noticed.
    SetImageBytes(offline, 2, {3, 3, 3, 3, 3, 3});
    offline.ResetModified();
    const std::wstring before = Offline();
    EXPECT_TRUE(ReadThrows(text));
    EXPECT_EQ(before, Offline());
    EXPECT_EQ(before, OfflineWorking());
}

TEST_F(DataSet, ARefusedReadLeavesEveryAdditionalObjectAsItWas)
{
    // Objects are read in name order: the first takes the document, the second refuses it.
    fakes::FakeEntry first(L"alpha"), second(L"beta");
    service.RegisterAdditionalData(&first, L"A");
    service.RegisterAdditionalData(&second, L"B");
    const std::wstring text = Write();
    first.value = L"edited";
    second.failRead = true;
    // Confirms that the edit raised the flag; without this the flag check after the refusal would
    // prove nothing.
    ASSERT_TRUE(first.IsModified());
    EXPECT_TRUE(ReadThrows(text));
    EXPECT_EQ(L"edited", first.value) << "the object read before the refusal is put back";
    EXPECT_TRUE(first.IsModified()) << "with its unsaved change";
    EXPECT_EQ(L"beta", second.value);
}

namespace {
// Refuses one text and takes every other, as an object that checks what it reads.
class CCheckingEntry : public fakes::FakeEntry {
public:
    CCheckingEntry(const wchar_t* text, const wchar_t* refused) : FakeEntry(text), m_refused(refused) {}
    void ReadFromXML(const _bstr_t& text) override
    {
        if (std::wstring(static_cast<const wchar_t*>(text)) == m_refused) {
            // Refused reads are counted too, which lets the test tell one attempt from a second
            // one made to put the old text back.
            ++reads;
            throw CBaseException(KAVOR_LOCATION(L"CCheckingEntry::ReadFromXML"), ERR_INVALID_XML_FORMAT);
        }
        FakeEntry::ReadFromXML(text);
    }

private:
    std::wstring m_refused;
};
} // namespace

TEST_F(DataSet, TheObjectThatRefusesKeepsItsUnsavedChangeAndItsFlag)
{
    fakes::FakeEntry first(L"alpha");
    // Refuses the text beta, which is also its own starting value. Write puts beta into the data
    // set, so the later read is bound to be refused.
    CCheckingEntry second(L"beta", L"beta");
    service.RegisterAdditionalData(&first, L"A");
    service.RegisterAdditionalData(&second, L"B");
    const std::wstring text = Write();
    // The two objects get opposite flags, so undoing the read must restore each one's own flag;
    // setting or clearing both alike would fail a check below.
    first.modified = false;
    second.value = L"unsaved";
    second.modified = true;
    EXPECT_TRUE(ReadThrows(text));
    // The object still holds its old value after refusing. Reading the old text into it again
    // would raise the count to 2.
    EXPECT_EQ(1, second.reads) << "a refused read is not followed by a read of the old text";
    EXPECT_EQ(L"unsaved", second.value);
    EXPECT_TRUE(second.IsModified());
    EXPECT_EQ(L"alpha", first.value);
    EXPECT_FALSE(first.IsModified());
}

// The device model's data set inside the DTM's persisted stream, through the existing persistence manager.
class CModelCallback : public fakes::FakeCallback {
public:
    std::vector<IPersistence*> objects;
    void Callback_SetDeviceType(CDeviceType& type) override
    {
        FakeCallback::Callback_SetDeviceType(type);
        // Adds the extra objects after the base class has done its own part, each time the device
        // type is set. The manager pointer must be valid by then.
        for (IPersistence* object : objects) manager->AddPersistenceObject(object);
    }
};

struct DtmWithModel {
    explicit DtmWithModel(IPersistence* model)
    {
        dtm.callback.entries = {&dtm.tag};
        callback.manager = dtm.manager.get();
        callback.entries = {&dtm.tag};
        callback.objects = {model};
        // Replaces the manager that came with the fake DTM and destroys it. The callback must
        // therefore be given the new pointer in the next line, before Initialize.
        dtm.manager.reset(new CPersistenceManager());
        callback.manager = dtm.manager.get();
        dtm.manager->Initialize(&dtm.status, &dtm.notification, &dtm.container, &callback, &dtm.adapter);
        dtm.persist.Initialize(&dtm.status, &callback, dtm.manager.get());
    }
    // What IDtm::InitNew does: the device type, the set-up of the device core and the first image.
    void InitNew()
    {
        // The order matters: setting the device type through the callback registers the model's
        // data set with the manager, and only then does Publish make the first image, so that the
        // image contains it.
        CDeviceType type(_bstr_t(fakes::DeviceTypeXml().c_str()), &dtm.status);
        dtm.adapter.SetDeviceType(type);
        callback.Callback_SetDeviceType(type);
        dtm.manager->Publish(false, true);
        dtm.ForceState(DtmState::Configured);
    }
    fakes::DtmPersistence dtm;
    CModelCallback callback;
};

fakes::Bytes Saved(DtmWithModel& d)
{
    // The stream arrives with a reference that this function owns. The bytes are copied out before
    // it is released.
    IStream* stream = fakes::NewStream();
    EXPECT_EQ(S_OK, d.dtm.persist._Save(stream, TRUE));
    fakes::Bytes bytes = fakes::Contents(stream);
    stream->Release();
    return bytes;
}

// Replaces UTF-16 text inside the stored bytes (same length).
void Patch(fakes::Bytes& bytes, const std::wstring& from, const std::wstring& to)
{
    // Equal lengths keep the rest of the stored bytes in place, so the load meets a bad image and
    // not a shifted stream.
    ASSERT_EQ(from.size(), to.size());
    std::vector<unsigned char> needle, replacement;
    // Each character becomes two bytes, the low one first: the digit 0 turns into 30 00 in
    // hexadecimal.
    for (wchar_t c : from) { needle.push_back(c & 0xFF); needle.push_back((c >> 8) & 0xFF); }
    for (wchar_t c : to) { replacement.push_back(c & 0xFF); replacement.push_back((c >> 8) & 0xFF); }
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_TRUE(at != bytes.end());
    std::copy(replacement.begin(), replacement.end(), at);
}

TEST_F(DataSet, ThroughThePersistenceManagerABadImageFailsTheWholeLoad)
{
    DtmWithModel saving(&service);
    saving.InitNew();
    const fakes::Bytes good = Saved(saving);
    const std::wstring offlineHex = Offline();

    // A fresh DTM over stores with other values loads the stored data set.
    SetImageBytes(offline, 2, {0, 0, 0, 0, 0, 0});
    offline.ResetModified();
    {
        // InitNew is not called on this DTM, so the load alone has to bring the model's data set
        // in. The block ends its life before the next DTM uses the same service.
        DtmWithModel loading(&service);
        IStream* stream = fakes::NewStream(good);
        EXPECT_EQ(S_OK, loading.dtm.persist._Load(stream));
        stream->Release();
        EXPECT_EQ(offlineHex, Offline());
    }
    // A corrupted image: the load fails as a whole, the tag keeps its text and the stores stay.
    fakes::Bytes bad = good;
    // These are the six offline bytes 9 to 4. The last, 04, becomes ZZ, which has the right length
    // but is not hexadecimal.
    Patch(bad, L"090807060504", L"0908070605ZZ");
    SetImageBytes(offline, 2, {0, 0, 0, 0, 0, 0});
    offline.ResetModified();
    const std::wstring before = Offline();
    {
        DtmWithModel loading(&service);
        // A text that differs from the stored one, so a tag that was read before the model refused
        // would give itself away.
        loading.dtm.tag.value = L"UNCHANGED";
        IStream* stream = fakes::NewStream(bad);
        EXPECT_NE(S_OK, loading.dtm.persist._Load(stream));
        stream->Release();
        EXPECT_EQ(L"UNCHANGED", loading.dtm.tag.value);
        EXPECT_EQ(before, Offline());
    }
}

TEST_F(DataSet, AFailingWriteKeepsThePreviousPublishedImage)
{
    DtmWithModel d(&service);
    d.InitNew();
    // The size stands for the published image here; it must be above 0 for the comparison after
    // the failed write to mean something.
    const uint32_t size = d.dtm.manager->GetPublishedSize();
    ASSERT_GT(size, 0u);

    // Throws a standard exception rather than a CBaseException, yet Publish below has to fail with
    // a CBaseException: the error is converted on the way out.
    struct CFailingWrite : IPersistence {
        void ReadFromXML(const _bstr_t&) override {}
        _bstr_t WriteToXML() override { throw std::runtime_error("cannot write"); }
        bool IsModified() override { return true; }
        void ResetModified() override {}
        void SetModified() override {}
    } broken;
    // Registered after InitNew, so the first image was published without it and only the second
    // Publish fails.
    service.RegisterAdditionalData(&broken, L"Broken");
    notification.errors.clear();
    EXPECT_THROW(d.dtm.manager->Publish(false, true), CBaseException);
    EXPECT_EQ(size, d.dtm.manager->GetPublishedSize());
    EXPECT_EQ(std::vector<std::wstring>{L"##PERSISTENCE_SERVICE_ERROR_SAVING_DATA"}, notification.errors);
}

} // namespace
