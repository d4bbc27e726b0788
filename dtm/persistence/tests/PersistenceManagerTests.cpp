/*
 * Checks how a data set travels to and from a COM stream, and how the dirty state, the published
 * image and the counted lock change along the way. Expected streams are composed by a small byte
 * builder, so the real reader and writer have no part in the expectations. Save tests set up a
 * device type, force a state, lock, change values, publish, unlock and save, then inspect the
 * bytes and the counters kept by the fakes. Load tests feed whole, older, cut or corrupt streams
 * and compare snapshots taken before and after. The order counts: a signalling publish needs the
 * lock, a save writes the image published last, and a waiting unlock completes only with a
 * successful save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "PersistenceFakes.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/persistence/StorageHeader.h"
#include "foundation/StringObject.h"

using namespace fakes;

namespace {


// The stream layout written by hand, independent of the stream wrapper.
struct Builder {
    // Read at the end of a call chain on a temporary Builder. The callers copy it within that
    // expression; a reference kept beyond it would dangle, because the chained methods return a
    // reference to the same temporary.
    Bytes bytes;
    // Appends a 32-bit number, lowest byte first, whatever the byte order of the host: 84 becomes
    // 54 00 00 00.
    Builder& Word(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    // Appends two bytes per character, low byte first, with neither a length nor a terminator:
    // L"T2" becomes 54 00 32 00. Used alone it gives a search pattern for text inside a longer
    // entry.
    Builder& Chars(const std::wstring& s) {
        for (wchar_t c : s) {
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        }
        return *this;
    }
    // The prefix counts bytes, not characters, and there is no terminator: L"T2" is stored as the
    // number 4 followed by four bytes.
    Builder& Str(const std::wstring& s) { return Word(static_cast<std::uint32_t>(s.size() * 2)).Chars(s); }
    // 36 characters, hence 72 bytes of text behind a 4-byte length. Together with the version and
    // the entry count this makes the 84 bytes of a header.
    Builder& Marker() { return Str(L"786733B6-1A38-4008-8279-35199C31106C"); }
    // Repository value records: VT_I4 and VT_BSTR.
    Builder& VariantI4(std::int32_t v) {
        // The type takes two bytes, low byte first, and a VT_I4 value follows without a length, so
        // the record has a fixed 6 bytes.
        bytes.push_back(3);
        bytes.push_back(0);
        return Word(static_cast<std::uint32_t>(v));
    }
    // Unlike the plain strings of the stream, a text value counts and stores its two-byte
    // terminator: L"Gas" has the length 3 * 2 + 2 = 8, followed by six bytes of text and two zero
    // bytes.
    Builder& VariantText(const std::wstring& s) {
        bytes.push_back(8);
        bytes.push_back(0);
        Word(static_cast<std::uint32_t>(s.size() * 2 + 2)).Chars(s);
        bytes.push_back(0);
        bytes.push_back(0);
        return *this;
    }
    // Splices in bytes that the other methods cannot produce, such as a type with a malformed
    // value, or a part that was built separately.
    Builder& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// Seeking by zero from the current place moves nothing and yields the position, so a test can ask
// where a load left the stream without disturbing it.
ULONGLONG PositionOf(IStream* stream) {
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER pos;
    stream->Seek(zero, STREAM_SEEK_CUR, &pos);
    return pos.QuadPart;
}


// A stored data set of version 4 as this system writes it: device type "Kavor", data-set state 1,
// modified in device, repository {Address: 5, Name: "Gas"}, entries "T2" and "<DataSet v='2'/>".
Bytes StoredV4(const std::wstring& deviceType = DeviceTypeXml()) {
    // The order is the contract: header, device type, the two status numbers, the count of
    // repository values with their name and value pairs, then the entries in the order of their
    // objects. The entry count of 2 covers only the last two strings, not the device type or the
    // repository.
    return Builder()
        .Marker().Word(4).Word(2)
        .Str(deviceType)
        .Word(1).Word(1)
        .Word(2).Str(L"Address").VariantI4(5).Str(L"Name").VariantText(L"Gas")
        .Str(L"T2").Str(L"<DataSet v='2'/>")
        .bytes;
}

// The apartment is a member of the fixture, so it exists before a test body starts and outlives
// the locals of that body. Objects and streams created in a test are therefore released while COM
// is still initialised.
class PersistenceTest : public ::testing::Test {
protected:
    ComApartment com;
};

// Everything a load may apply, to show that a failed load applied none of it.
struct Snapshot {
    // The constructor's initialisers follow the order of these declarations. A new field has to be
    // added here, in the constructor and in the comparison; left out of the comparison, a change
    // to it would go unnoticed.
    bool deviceTypeEmpty;
    std::int32_t dataSetState;
    bool modifiedInDevice;
    std::uint32_t dirty;
    std::uint32_t size;
    std::wstring tag, device;
    size_t repositoryNames;
    DtmState state;

    explicit Snapshot(DtmPersistence& d)
        : deviceTypeEmpty(d.adapter.IsDeviceTypeEmpty()),
          dataSetState(d.status.dataSetState),
          modifiedInDevice(d.status.modifiedInDevice),
          dirty(d.manager->IsDirty()),
          size(d.manager->GetPublishedSize()),
          tag(d.tag.value),
          device(d.device.value),
          repositoryNames(CountNames(d)),
          state(d.status.GetState()) {}

    // Counts how many of a few known names the repository holds. GetValue throws for a name it
    // does not have, so an exception means absent and is swallowed; a value under a name outside
    // this list does not affect the count.
    static size_t CountNames(DtmPersistence& d) {
        size_t n = 0;
        for (const wchar_t* name : {L"Address", L"Name", L"Old"}) {
            try {
                d.manager->GetRepository().GetValue(name);
                ++n;
            } catch (...) {
            }
        }
        return n;
    }

    // Compares each captured field. The published size and the dirty state are included because a
    // failed load must leave the image for the next save alone as well, not just the visible
    // values.
    bool operator==(const Snapshot& o) const {
        return deviceTypeEmpty == o.deviceTypeEmpty && dataSetState == o.dataSetState &&
               modifiedInDevice == o.modifiedInDevice && dirty == o.dirty && size == o.size && tag == o.tag &&
               device == o.device && repositoryNames == o.repositoryNames && state == o.state;
    }
};

}  // namespace

// The size is 4 + 72 bytes for the marker string plus 4 for the version and 4 for the count, 84 in
// all. The version is not set here: a new header writes 4 by itself.
TEST_F(PersistenceTest, StorageHeaderIs84BytesAndReadsBack) {
    IStream* stream = NewStream();
    CStorageHeader header;
    header.SetEntryCount(3);
    header.Write(stream);
    EXPECT_EQ(Builder().Marker().Word(4).Word(3).bytes, Contents(stream));
    EXPECT_EQ(84u, Contents(stream).size());

    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    CStorageHeader read;
    read.Read(stream);
    EXPECT_EQ(4u, read.GetVersion());
    EXPECT_EQ(3u, read.GetEntryCount());
    stream->Release();

    // A first string that differs from the marker in letter case is no marker: version 0, position kept.
    IStream* other = NewStream(Builder().Str(L"786733b6-1a38-4008-8279-35199c31106c").Word(4).Word(3).bytes);
    CStorageHeader none;
    // Preset to a value that differs from the 3 in the stream, which shows that Read leaves the
    // count alone when it finds no marker.
    none.SetEntryCount(7);
    none.Read(other);
    EXPECT_EQ(0u, none.GetVersion());
    EXPECT_EQ(7u, none.GetEntryCount());
    // The position has to go back to the start because a stream without a header begins with the
    // device type: the string just tested as a marker must be readable again as that text.
    EXPECT_EQ(0u, PositionOf(other));
    other->Release();
}

TEST_F(PersistenceTest, NewObjectIsDirtyWithNothingPublished) {
    DtmPersistence dtm;
    EXPECT_EQ(S_OK, dtm.persist._IsDirty());
    ULARGE_INTEGER size;
    // A value other than the expected one, so that the zero checked below must have been written
    // by the call.
    size.QuadPart = 77;
    EXPECT_EQ(S_OK, dtm.persist._GetSizeMax(&size));
    EXPECT_EQ(0u, size.QuadPart);
    CLSID id;
    EXPECT_EQ(S_OK, dtm.persist._GetClassID(&id));
    EXPECT_EQ(0x12345678u, id.Data1);
}

// InitNew, a change, Save; Load into a new object restores image, device type, status values,
// repository and entries.
TEST_F(PersistenceTest, SaveWritesVersion4AndLoadRestoresEverything) {
    DtmPersistence first;
    ASSERT_EQ(S_OK, first.persist._InitNew());
    EXPECT_EQ(DtmState::NewCreated, first.status.GetState());
    first.InitNewWithDeviceType();
    first.ForceState(DtmState::Configured);
    // Publishing with a save request is refused without the lock, so the lock comes before the
    // changes and is given back only after the publish.
    ASSERT_TRUE(first.manager->LockDataSet());
    first.status.SetDataSetState(1);
    first.status.SetIsModifiedInDevice(true);
    // Name is set before Address, yet the expected stream lists Address first: the stored order
    // does not follow the order of the calls.
    first.manager->GetRepository().SetValue(L"Name", _variant_t(L"Gas"));
    first.manager->GetRepository().SetValue(L"Address", _variant_t(5L));
    first.tag.value = L"T2";
    first.tag.modified = true;
    first.device.value = L"<DataSet v='2'/>";
    first.device.modified = true;
    // The first argument asks the frame for a save, the second forces a new image even if nothing
    // is modified. Without the force it is the modified flags set above that bring the new texts
    // into the image.
    first.manager->Publish(true, false);
    first.manager->UnlockDataSet();
    EXPECT_EQ(1u, first.manager->GetLockCount()) << "the unlock waits for the save";

    ULARGE_INTEGER size;
    // Taken before the save, since a frame uses this size to reserve room. It has to equal the
    // number of bytes written afterwards, not just bound it.
    ASSERT_EQ(S_OK, first.persist._GetSizeMax(&size));
    IStream* stream = NewStream();
    const int changedBefore = first.notification.parameterChanged;
    ASSERT_EQ(S_OK, first.persist._Save(stream, TRUE));
    const Bytes saved = Contents(stream);
    // The device type is taken from the adapter because the image holds the text as the XML parser
    // writes it, whose white space may differ from the input.
    EXPECT_EQ(StoredV4(W(first.adapter.GetDeviceTypeXML())), saved);
    EXPECT_EQ(size.QuadPart, saved.size());
    EXPECT_EQ(S_FALSE, first.persist._IsDirty());
    // The first successful save of changed data reports the change once, clears the dirty state
    // and completes the waiting unlock. The second save below writes the same clean data and must
    // not report again.
    EXPECT_EQ(changedBefore + 1, first.notification.parameterChanged);
    EXPECT_EQ(0u, first.manager->GetLockCount());
    EXPECT_FALSE(first.container.frameHoldsLock);
    // A save sends notice 4 and then 5. The load further down sends 2 and then 3.
    EXPECT_EQ((std::vector<std::uint32_t>{4, 5}), first.callback.events);

    IStream* again = NewStream();
    ASSERT_EQ(S_OK, first.persist._Save(again, TRUE));
    EXPECT_EQ(changedBefore + 1, first.notification.parameterChanged) << "nothing new to report";
    again->Release();

    DtmPersistence second;
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_END, nullptr);  // a stream at its end is read from its start
    ASSERT_EQ(S_OK, second.persist._Load(stream));
    EXPECT_EQ(DtmState::ExistingCreated, second.status.GetState());
    EXPECT_EQ(L"Kavor", W(second.adapter.deviceType.GetVerInfo_Name()));
    EXPECT_EQ(1, second.status.dataSetState);
    EXPECT_TRUE(second.status.modifiedInDevice);
    EXPECT_EQ(5L, static_cast<long>(second.manager->GetRepository().GetValue(L"Address")));
    EXPECT_EQ(L"Gas", W(_bstr_t(second.manager->GetRepository().GetValue(L"Name"))));
    EXPECT_EQ(L"T2", second.tag.value);
    EXPECT_EQ(L"<DataSet v='2'/>", second.device.value);
    EXPECT_EQ(1, second.callback.setDeviceTypeCalls);
    // A first load leaves the object clean, because its contents equal what the frame already has
    // stored. A reload differs: it makes the data set dirty.
    EXPECT_EQ(S_FALSE, second.persist._IsDirty());
    EXPECT_FALSE(second.adapter.IsModified());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), second.callback.events);
    // The loaded bytes become the published image, so the object can be saved again without a
    // publish in between, as the copy below does.
    EXPECT_EQ(saved.size(), second.manager->GetPublishedSize());

    second.ForceState(DtmState::Configured);
    IStream* copy = NewStream();
    ASSERT_EQ(S_OK, second.persist._Save(copy, TRUE));
    EXPECT_EQ(saved, Contents(copy));
    copy->Release();
    stream->Release();
}

// Each stored version reads exactly the fields of its layout.
TEST_F(PersistenceTest, EveryStreamVersionLoads) {
    const std::wstring type = DeviceTypeXml();
    const Bytes repository = Builder().Word(1).Str(L"Address").VariantI4(9).bytes;
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t dataSetState;
        bool modifiedInDevice;
        bool repository;
    };
    const std::vector<Case> cases = {
        {"version 0 (no header)", Builder().Str(type).Str(L"T0").Str(L"D0").bytes, 0, false, false},
        {"version 1", Builder().Marker().Word(1).Word(2).Str(type).Str(L"T0").Str(L"D0").bytes, 0, false, false},
        {"version 2", Builder().Marker().Word(2).Word(2).Str(type).Word(3).Str(L"T0").Str(L"D0").bytes, 3, false,
         false},
        {"version 3",
         Builder().Marker().Word(3).Word(2).Str(type).Word(3).Word(1).Str(L"T0").Str(L"D0").bytes, 3, true, false},
        {"version 4",
         Builder().Marker().Word(4).Word(2).Str(type).Word(3).Word(1).Raw(repository).Str(L"T0").Str(L"D0").bytes,
         3, true, true},
        {"version 9 reads like 4",
         Builder().Marker().Word(9).Word(2).Str(type).Word(3).Word(1).Raw(repository).Str(L"T0").Str(L"D0").bytes,
         3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmPersistence dtm;
        Bytes withTrailer = c.bytes;
        withTrailer.push_back(0xAB);  // data of the frame behind the data set
        IStream* stream = NewStream(withTrailer);
        ASSERT_EQ(S_OK, dtm.persist._Load(stream));
        EXPECT_EQ(c.dataSetState, dtm.status.dataSetState);
        EXPECT_EQ(c.modifiedInDevice, dtm.status.modifiedInDevice);
        // The repository built above holds just Address, so the count is 1 when the repository was
        // read and 0 for the layouts without one.
        EXPECT_EQ(c.repository, Snapshot::CountNames(dtm) == 1);
        EXPECT_EQ(L"T0", dtm.tag.value);
        EXPECT_EQ(L"D0", dtm.device.value);
        // The image is as long as what the load consumed, not as long as the stream: the extra
        // byte behind it belongs to neither the size nor the position.
        EXPECT_EQ(c.bytes.size(), dtm.manager->GetPublishedSize());
        EXPECT_EQ(c.bytes.size(), PositionOf(stream)) << "the stream is left behind the data set";
        stream->Release();
    }
}

TEST_F(PersistenceTest, EntryCountDecidesHowManyObjectsRead) {
    {
        DtmPersistence dtm;
        // One entry for two registered objects. Entries go to the objects by position, so the
        // single text reaches the tag and the device object is not read.
        const Bytes one = Builder().Marker().Word(1).Word(1).Str(DeviceTypeXml()).Str(L"T0").bytes;
        IStream* stream = NewStream(one);
        ASSERT_EQ(S_OK, dtm.persist._Load(stream));
        EXPECT_EQ(L"T0", dtm.tag.value);
        EXPECT_EQ(L"<DataSet/>", dtm.device.value) << "not in the stream: keeps its value";
        stream->Release();
    }
    {
        DtmPersistence dtm;
        // Three entries are announced, but only two objects exist to take them. These bytes are
        // the part that gets used; the third string is appended separately so that its exclusion
        // can be measured.
        const Bytes used = Builder().Marker().Word(1).Word(3).Str(DeviceTypeXml()).Str(L"T0").Str(L"D0").bytes;
        IStream* stream = NewStream(Builder().Raw(used).Str(L"surplus").bytes);
        ASSERT_EQ(S_OK, dtm.persist._Load(stream));
        EXPECT_EQ(used.size(), dtm.manager->GetPublishedSize()) << "the surplus entry is not part of the image";
        EXPECT_EQ(used.size(), PositionOf(stream));
        stream->Release();
    }
}

TEST_F(PersistenceTest, StreamPositionedInsideIsReadFromThere) {
    DtmPersistence dtm;
    const Bytes stored = StoredV4();
    IStream* stream = NewStream(Builder().Word(0xDEADBEEF).Raw(stored).bytes);
    LARGE_INTEGER four;
    // Skips the 4-byte number in front of the data set. A load that rewound here would take that
    // number for the length of the first string; going back to the start applies to a stream
    // standing at its end.
    four.QuadPart = 4;
    stream->Seek(four, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(S_OK, dtm.persist._Load(stream));
    EXPECT_EQ(stored.size(), dtm.manager->GetPublishedSize());
    stream->Release();
}

// A stream cut anywhere fails, and nothing of it is applied.
TEST_F(PersistenceTest, TruncatedStreamsFailWithNothingApplied) {
    const Bytes stored = StoredV4();
    // Tries every length from the empty stream to one byte short of the whole, so the cut falls
    // once inside each prefix, text and number. A new object per cut keeps one failure from hiding
    // another.
    for (size_t cut = 0; cut < stored.size(); ++cut) {
        SCOPED_TRACE(cut);
        DtmPersistence dtm;
        // Taken before the load, while the object has no device type yet, so the comparison also
        // shows that none was left behind.
        const Snapshot before(dtm);
        IStream* stream = NewStream(Bytes(stored.begin(), stored.begin() + cut));
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        EXPECT_TRUE(before == Snapshot(dtm));
        EXPECT_EQ(0, dtm.callback.setDeviceTypeCalls) << "the header tells that entries are missing";
        EXPECT_EQ(3u, dtm.callback.events.back()) << "the end-of-import notice is always sent";
        stream->Release();

        // The object stays usable: the whole stream loads afterwards, registering its objects once.
        IStream* whole = NewStream(stored);
        ASSERT_EQ(S_OK, dtm.persist._Load(whole));
        EXPECT_EQ(L"T2", dtm.tag.value);
        EXPECT_EQ(1, dtm.callback.setDeviceTypeCalls);
        whole->Release();
        dtm.ForceState(DtmState::Configured);
        IStream* out = NewStream();
        ASSERT_EQ(S_OK, dtm.persist._Save(out, TRUE));
        // No publish happened since the load, so the save must give back the loaded image byte for
        // byte, with no trace of the failed attempt before it.
        EXPECT_EQ(stored, Contents(out));
        out->Release();
    }
}

// A first load that fails once the device is set up leaves the object as a new one: no device type,
// no registrations. The frame's retry is a first load again: the device is set up once more, every
// entry is read, and the next Save writes them all.
TEST_F(PersistenceTest, FailedFirstLoadLeavesANewObject) {
    const Bytes stored = StoredV4();
    // Without a header there is no entry count, so a missing entry can be noticed only while the
    // entries are being read, which is after the device has been set up.
    const Bytes noHeader = Builder().Str(DeviceTypeXml()).Str(L"T2").Str(L"<DataSet v='2'/>").bytes;
    // The value has type 1 (VT_NULL) with a length of 2 and two zero bytes. The record is
    // complete, so it is the type that makes the load fail, not a short stream.
    const Bytes nullRecord = Builder().Marker().Word(4).Word(2).Str(DeviceTypeXml()).Word(1).Word(1)
                                 .Word(1).Str(L"Gone").Raw({1, 0}).Word(2).Raw({0, 0})
                                 .Str(L"T2").Str(L"<DataSet v='2'/>").bytes;
    // CutEntry and NullRecord are faults in the bytes, found by reading them. The other two are
    // refusals by the fakes while a sound stream is being applied.
    enum Fault { CutEntry, FailingEntry, FailingStatus, NullRecord };
    struct Case {
        const char* name;
        Fault fault;
        int setUpsOfTheFailure;  // what the stream allowed to decide before the set-up
    };
    const Case cases[] = {
        {"entry missing, no header to tell", CutEntry, 1},
        {"an entry refuses its text", FailingEntry, 1},
        {"the status refuses a value", FailingStatus, 1},
        {"a repository value that cannot be kept", NullRecord, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmPersistence dtm;
        Bytes bad = stored;
        // Dropping the last two bytes removes one character: the last entry still announces 32
        // bytes, but only 30 follow.
        if (c.fault == CutEntry)
            bad.assign(noHeader.begin(), noHeader.end() - 2);
        else if (c.fault == NullRecord)
            bad = nullRecord;
        dtm.device.failRead = c.fault == FailingEntry;
        dtm.adapter.failStatus = c.fault == FailingStatus;
        const Snapshot before(dtm);
        IStream* stream = NewStream(bad);
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        stream->Release();
        // A null value is found while the stream is parsed, before the device is touched, hence 0.
        // The other faults show up after the set-up, hence 1, and that set-up has to be undone.
        EXPECT_EQ(c.setUpsOfTheFailure, dtm.callback.setDeviceTypeCalls);
        EXPECT_TRUE(before == Snapshot(dtm));
        EXPECT_TRUE(dtm.adapter.IsDeviceTypeEmpty());

        dtm.device.failRead = false;
        dtm.adapter.failStatus = false;
        IStream* good = NewStream(c.fault == CutEntry ? noHeader : stored);
        ASSERT_EQ(S_OK, dtm.persist._Load(good));
        good->Release();
        // The counter runs on over both attempts: 1 + 1 = 2 where the failure came after the
        // set-up, 0 + 1 = 1 where it came before.
        EXPECT_EQ(c.setUpsOfTheFailure + 1, dtm.callback.setDeviceTypeCalls) << "the retry is a first load";
        EXPECT_EQ(L"T2", dtm.tag.value);
        EXPECT_EQ(L"<DataSet v='2'/>", dtm.device.value);
        EXPECT_EQ(S_FALSE, dtm.persist._IsDirty());

        dtm.ForceState(DtmState::Configured);
        // Forced, so a new image is built from the registered objects although nothing is
        // modified, and silent, so no lock is needed. An object still registered from the failed
        // load would appear as an extra entry and shift the texts read by the copy below.
        dtm.manager->Publish(false, true);
        IStream* out = NewStream();
        ASSERT_EQ(S_OK, dtm.persist._Save(out, TRUE));
        const Bytes saved = Contents(out);
        out->Release();
        DtmPersistence copy;
        IStream* in = NewStream(saved);
        ASSERT_EQ(S_OK, copy.persist._Load(in));
        in->Release();
        EXPECT_EQ(L"T2", copy.tag.value) << "each entry is saved once, in its place";
        EXPECT_EQ(L"<DataSet v='2'/>", copy.device.value);
    }
}

// The flag of a case tells how far the load got. Where a header gives the entry count, a bad entry
// length is found before the begin notice; without one, the same length of 0x7FFFFFF0 is found
// only after the device type was accepted. The lower-case marker counts as no header, so its text
// is taken for a device type and fails as XML.
TEST_F(PersistenceTest, CorruptStreamsFailWithNothingApplied) {
    const std::wstring type = DeviceTypeXml();
    struct Case {
        const char* name;
        Bytes bytes;
        bool beginNotice;  // the device type was accepted
    };
    const std::vector<Case> cases = {
        {"empty stream", Bytes(), false},
        {"marker in lower case", Builder().Str(L"786733b6-1a38-4008-8279-35199c31106c").Word(4).Word(2).Str(type)
                                     .bytes, false},
        {"device type is no XML", Builder().Marker().Word(4).Word(2).Str(L"<fdt:DtmDeviceType").bytes, false},
        {"device type element missing", Builder().Marker().Word(4).Word(2).Str(L"<other/>").bytes, false},
        {"unsupported device type", Builder().Marker().Word(1).Word(2).Str(DeviceTypeXml(L"Other")).Str(L"T").Str(L"D")
                                        .bytes, false},
        {"repository text of refused length",
         Builder().Marker().Word(4).Word(2).Str(type).Word(1).Word(0).Word(1).Str(L"A").Raw({8, 0}).Word(1)
             .Str(L"T").Str(L"D").bytes, false},
        {"repository null value",
         Builder().Marker().Word(4).Word(2).Str(type).Word(1).Word(0).Word(1).Str(L"A").Raw({1, 0}).Word(2)
             .Raw({0, 0}).Str(L"T").Str(L"D").bytes, false},
        {"repository object value",
         Builder().Marker().Word(4).Word(2).Str(type).Word(1).Word(0).Word(1).Str(L"A").Raw({13, 0})
             .Raw(Bytes(16, 0)).Str(L"T").Str(L"D").bytes, false},
        {"entry length beyond the end", Builder().Marker().Word(1).Word(2).Str(type).Str(L"T").Word(0x7FFFFFF0).bytes,
         false},
        {"entry length beyond the end, no header", Builder().Str(type).Str(L"T").Word(0x7FFFFFF0).bytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmPersistence dtm;
        const Snapshot before(dtm);
        IStream* stream = NewStream(c.bytes);
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        EXPECT_TRUE(before == Snapshot(dtm));
        // Notice 2 marks the beginning of an import and is sent only once the device type has been
        // accepted, while 3 is the last notice even if 2 was never sent.
        const bool begun = std::find(dtm.callback.events.begin(), dtm.callback.events.end(), 2u) !=
                           dtm.callback.events.end();
        EXPECT_EQ(c.beginNotice, begun);
        EXPECT_EQ(3u, dtm.callback.events.back());
        stream->Release();
    }
}

// A reload into an object that has a device type: the same type reloads (and the data set becomes
// dirty), another type is refused with the object unchanged, a failing entry gives the earlier
// entries back their texts.
TEST_F(PersistenceTest, ReloadChecksTheDeviceTypeAndAppliesAllOrNothing) {
    DtmPersistence dtm;
    IStream* stored = NewStream(StoredV4());
    ASSERT_EQ(S_OK, dtm.persist._Load(stored));
    stored->Release();
    // Zombie allows a reload into an object that already has its device type, whereas a first load
    // in this state is refused.
    dtm.ForceState(DtmState::Zombie);

    // The name is the same and only the id differs, so comparing names alone would wrongly accept
    // this stream.
    const Bytes otherId = Builder().Marker().Word(2).Word(2).Str(DeviceTypeXml(L"Kavor", L"KAVOR-PA")).Word(2)
                              .Str(L"X").Str(L"Y").bytes;
    {
        const Snapshot before(dtm);
        IStream* stream = NewStream(otherId);
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        EXPECT_TRUE(before == Snapshot(dtm));
        EXPECT_EQ(L"KAVOR-HART", W(dtm.adapter.deviceType.GetDtmDevTypeID()));
        stream->Release();
    }
    {
        // The device object is the second entry. By the time it refuses, the tag has already taken
        // "X" and must be given back "T2".
        dtm.device.failRead = true;
        const Snapshot before(dtm);
        IStream* stream = NewStream(Builder().Marker().Word(2).Word(2).Str(DeviceTypeXml()).Word(2).Str(L"X")
                                        .Str(L"Y").bytes);
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        EXPECT_TRUE(before == Snapshot(dtm)) << "the tag entry got its text back";
        stream->Release();
        dtm.device.failRead = false;
    }
    {
        IStream* stream = NewStream(Builder().Marker().Word(2).Word(2).Str(DeviceTypeXml()).Word(2).Str(L"X")
                                        .Str(L"Y").bytes);
        ASSERT_EQ(S_OK, dtm.persist._Load(stream));
        EXPECT_EQ(L"X", dtm.tag.value);
        EXPECT_EQ(2, dtm.status.dataSetState);
        EXPECT_EQ(S_OK, dtm.persist._IsDirty()) << "a reload has to be saved again";
        EXPECT_EQ(1, dtm.callback.setDeviceTypeCalls) << "a reload sets nothing up";
        // A successful reload also leaves Zombie, where a refused one keeps the state, as the
        // snapshots above check.
        EXPECT_EQ(DtmState::ExistingCreated, dtm.status.GetState());
        stream->Release();
    }
}

// A reload refused by one entry, into objects with unsaved changes (the device DTM core's tag and bus
// information): every object keeps its text and its modified flag, the one that refused is not read again, and
// the next unforced publish writes the changes into a new image.
TEST_F(PersistenceTest, ARefusedReloadKeepsTheUnsavedChangesOfEveryObject) {
    // Looks for the text as two-byte characters anywhere in the image, without a length prefix, so
    // it also finds a fragment inside a longer XML entry.
    const auto holds = [](const Bytes& bytes, const std::wstring& text) {
        const Bytes chars = Builder().Chars(text).bytes;
        return std::search(bytes.begin(), bytes.end(), chars.begin(), chars.end()) != bytes.end();
    };
    struct Case {
        const char* name;
        const wchar_t* busEntry;
        bool deviceRefuses;
    };
    const Case cases[] = {
        {"the bus information refuses address 256", L"<BusInformation><SlaveAddress slaveAddress='256'/></BusInformation>",
         false},
        {"the last entry refuses", L"<BusInformation><SlaveAddress slaveAddress='7'/></BusInformation>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DtmPersistence dtm;
        CStringObject tag;
        CSlaveAddressInfo bus;
        // Three objects take the place of the default entries. Their order is the order of the
        // strings in the stream: tag, bus information, data set.
        dtm.callback.entries = {&tag, &bus, &dtm.device};
        tag.SetValue(L"GAS-01");
        bus.SetSlaveAddress(12);
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Zombie);
        // Setting up the device type publishes the first image, which clears the modified flags.
        // Checking this here makes sure that the flags seen later come from the changes below.
        ASSERT_FALSE(tag.IsModified());
        ASSERT_FALSE(bus.IsModified());

        tag.SetValue(L"GAS-02");
        bus.SetSlaveAddress(13);
        dtm.device.value = L"<DataSet unsaved='1'/>";
        // In the first case the device object is unmodified and is never reached, so it must stay
        // unmodified. In the second it is modified and refuses, and must keep its flag as well.
        dtm.device.modified = c.deviceRefuses;
        dtm.device.failRead = c.deviceRefuses;
        // In the first case only the tag has taken its new text when address 256 is refused. In
        // the second the bus object has also changed from 13 to 7, so both have to be put back,
        // with their modified flags.
        IStream* stream = NewStream(Builder().Marker().Word(2).Word(3).Str(DeviceTypeXml()).Word(2).Str(L"GAS-09")
                                        .Str(c.busEntry).Str(L"<DataSet v='9'/>").bytes);
        EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
        stream->Release();

        EXPECT_EQ(L"GAS-02", W(tag.WriteToXML()));
        EXPECT_TRUE(tag.IsModified());
        EXPECT_EQ(13, bus.GetSlaveAddress());
        EXPECT_TRUE(bus.IsModified());
        EXPECT_EQ(L"<DataSet unsaved='1'/>", dtm.device.value);
        EXPECT_EQ(c.deviceRefuses, dtm.device.IsModified());
        EXPECT_EQ(c.deviceRefuses ? 1 : 0, dtm.device.reads) << "the refusing entry is read once, never put back";

        dtm.device.failRead = false;
        // Not forced, so the image is rebuilt only because objects still report changes. Had the
        // failed reload cleared a flag while restoring the text, the change would be missing from
        // the saved bytes.
        dtm.manager->Publish(false, false);
        IStream* out = NewStream();
        ASSERT_EQ(S_OK, dtm.persist._Save(out, TRUE));
        const Bytes saved = Contents(out);
        out->Release();
        EXPECT_TRUE(holds(saved, L"GAS-02")) << "the unsaved tag is in the new image";
        EXPECT_TRUE(holds(saved, L"slaveAddress=\"13\"")) << "the unsaved address is in the new image";
        EXPECT_FALSE(tag.IsModified());
        EXPECT_FALSE(bus.IsModified());
    }
}

TEST_F(PersistenceTest, FirstLoadInZombieIsRefused) {
    DtmPersistence dtm;
    dtm.ForceState(DtmState::Zombie);
    const Snapshot before(dtm);
    IStream* stream = NewStream(StoredV4());
    EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
    EXPECT_TRUE(before == Snapshot(dtm));
    EXPECT_EQ(0, dtm.callback.setDeviceTypeCalls);
    stream->Release();
    IStream* again = NewStream(StoredV4());
    // The COM method reports just E_FAIL. Calling the manager directly shows the exception behind
    // it, with its error code and text.
    try {
        dtm.manager->Load(again);
        FAIL();
    } catch (const CBaseException& e) {
        EXPECT_EQ(525, e.GetErrorCode());
        EXPECT_EQ(L"Reload in state Zombie not allowed!", W(e.GetDetails()));
    }
    again->Release();
}

// In Running, saving, initialising and loading are all refused. The refused save must write no
// byte and leave the data set dirty, so the changes can still be saved in a state that allows it.
TEST_F(PersistenceTest, OperationsRefusedByTheStateLeaveEverythingAlone) {
    DtmPersistence dtm;
    dtm.InitNewWithDeviceType();
    dtm.ForceState(DtmState::Running);
    IStream* stream = NewStream();
    EXPECT_EQ(E_FAIL, dtm.persist._Save(stream, TRUE));
    EXPECT_TRUE(Contents(stream).empty());
    EXPECT_EQ(S_OK, dtm.persist._IsDirty());
    EXPECT_EQ(E_FAIL, dtm.persist._InitNew());
    EXPECT_EQ(E_FAIL, dtm.persist._Load(stream));
    EXPECT_EQ(DtmState::Running, dtm.status.GetState());
    stream->Release();
}

namespace {

// A frame stream that refuses writes or takes only part of them.
class FailingStream : public IStream {
public:
    explicit FailingStream(bool shortWrite) : m_short(shortWrite) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read)
            *read = 0;
        return S_FALSE;
    }
    // Fails in two ways. The refused write returns an error code with 0 bytes written; the short
    // write returns S_OK but takes half, for example 42 of 84 bytes. A writer that looks only at
    // the result code would miss the second.
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG count, ULONG* written) override {
        if (written)
            *written = m_short ? count / 2 : 0;
        return m_short ? S_OK : STG_E_MEDIUMFULL;
    }
    // Reports success at position 0, so that in these tests it is the write that makes the save
    // fail.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER* pos) override {
        if (pos)
            pos->QuadPart = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    bool m_short;
    ULONG m_refs = 1;
};

}  // namespace

// A failed or short write is reported, keeps the data set dirty, keeps the deferred unlock and loses
// nothing: the next Save to a good stream writes the whole image.
TEST_F(PersistenceTest, FailedSaveKeepsDirtyAndTheImage) {
    for (bool shortWrite : {false, true}) {
        SCOPED_TRACE(shortWrite ? "short write" : "refused write");
        DtmPersistence dtm;
        dtm.InitNewWithDeviceType();
        dtm.ForceState(DtmState::Configured);
        ASSERT_TRUE(dtm.manager->LockDataSet());
        dtm.manager->UnlockDataSet();  // dirty: waits for the save
        const std::uint32_t size = dtm.manager->GetPublishedSize();

        FailingStream bad(shortWrite);
        EXPECT_EQ(E_FAIL, dtm.persist._Save(&bad, TRUE));
        EXPECT_EQ(S_OK, dtm.persist._IsDirty());
        EXPECT_EQ(0, dtm.notification.parameterChanged);
        EXPECT_EQ(0, dtm.container.unlockCalls);
        // The count is still 1 although the holder has released: that lock waits for a save, and
        // the failed one must not give it up.
        EXPECT_EQ(1u, dtm.manager->GetLockCount());
        EXPECT_EQ(size, dtm.manager->GetPublishedSize());
        // The closing notice 5 comes after a failed save too, so whoever reacted to 4 is told that
        // the save is over.
        EXPECT_EQ((std::vector<std::uint32_t>{4, 5}), dtm.callback.events);

        IStream* good = NewStream();
        ASSERT_EQ(S_OK, dtm.persist._Save(good, TRUE));
        EXPECT_EQ(size, Contents(good).size());
        EXPECT_EQ(1, dtm.container.unlockCalls);
        EXPECT_EQ(S_FALSE, dtm.persist._IsDirty());
        good->Release();
    }
}

TEST_F(PersistenceTest, PublishNeedsTheLockOnlyWhenItSignals) {
    DtmPersistence dtm;
    dtm.InitNewWithDeviceType();  // forced publish without a lock writes the image
    const std::uint32_t size = dtm.manager->GetPublishedSize();
    EXPECT_GT(size, CStorageHeader::WrittenSize);
    EXPECT_EQ(0, dtm.notification.saveRequests);

    dtm.ForceState(DtmState::Configured);
    IStream* stream = NewStream();
    // The save makes the object clean, so the checks after the refused publish can tell that it
    // neither marked the data set dirty nor touched the image.
    ASSERT_EQ(S_OK, dtm.persist._Save(stream, TRUE));
    stream->Release();

    dtm.tag.value = L"LONGER TAG";
    dtm.tag.modified = true;
    dtm.manager->Publish(true, false);  // no lock: refused
    EXPECT_EQ(size, dtm.manager->GetPublishedSize());
    EXPECT_EQ(S_FALSE, dtm.persist._IsDirty());
    EXPECT_EQ(0, dtm.notification.saveRequests);

    ASSERT_TRUE(dtm.manager->LockDataSet());
    dtm.manager->Publish(true, false);
    // The new tag is 6 characters longer than the old one, at two bytes each: 12 bytes more. The
    // length prefix keeps its 4 bytes.
    EXPECT_EQ(size + 2 * 6, dtm.manager->GetPublishedSize());
    EXPECT_EQ(1, dtm.notification.saveRequests);
    dtm.manager->Publish(true, false);  // nothing changed, but not saved yet: asked again
    EXPECT_EQ(2, dtm.notification.saveRequests);

    dtm.manager->SetLockNotified(true);  // the lock notice makes HasLock false
    dtm.manager->Publish(true, false);
    EXPECT_EQ(2, dtm.notification.saveRequests);
}

// The counted lock: the frame is asked by the first holder only; the last release while dirty waits for
// the next save, and a new holder takes that lock over.
TEST_F(PersistenceTest, CountedLockWithDeferredUnlock) {
    DtmPersistence dtm;
    dtm.InitNewWithDeviceType();
    dtm.ForceState(DtmState::Configured);

    dtm.manager->UnlockDataSet();  // nothing held: nothing happens
    EXPECT_EQ(0, dtm.container.unlockCalls);

    ASSERT_TRUE(dtm.manager->LockDataSet());
    ASSERT_TRUE(dtm.manager->LockDataSet());
    EXPECT_EQ(1, dtm.container.lockCalls);
    EXPECT_EQ(2u, dtm.manager->GetLockCount());
    dtm.manager->UnlockDataSet();
    dtm.manager->UnlockDataSet();  // dirty: deferred, save requested
    EXPECT_EQ(0, dtm.container.unlockCalls);
    // The last release asks for a save instead of unlocking, because giving up the lock with
    // unsaved data would let another user change the stored data set first.
    EXPECT_EQ(1, dtm.notification.saveRequests);
    EXPECT_TRUE(dtm.container.frameHoldsLock);

    ASSERT_TRUE(dtm.manager->LockDataSet());  // takes the waiting lock over
    EXPECT_EQ(1, dtm.container.lockCalls);
    // The waiting lock already counts as 1. The new holder takes that one over instead of adding
    // to it, so the count is 1 and not 2, and a single release is enough again.
    EXPECT_EQ(1u, dtm.manager->GetLockCount());
    dtm.manager->UnlockDataSet();  // deferred again
    EXPECT_EQ(0, dtm.container.unlockCalls);

    IStream* stream = NewStream();
    ASSERT_EQ(S_OK, dtm.persist._Save(stream, TRUE));
    stream->Release();
    // The save finishes the unlock that was waiting. Two releases were deferred, but the frame had
    // granted one lock and gets one unlock.
    EXPECT_EQ(1, dtm.container.unlockCalls);
    EXPECT_FALSE(dtm.container.frameHoldsLock);
    EXPECT_EQ(0u, dtm.manager->GetLockCount());

    ASSERT_TRUE(dtm.manager->LockDataSet());  // clean: the last unlock releases at once
    dtm.manager->UnlockDataSet();
    EXPECT_EQ(2, dtm.container.lockCalls);
    EXPECT_EQ(2, dtm.container.unlockCalls);

    dtm.container.grantLock = false;
    EXPECT_FALSE(dtm.manager->LockDataSet());
    // A refused request must leave no count behind; otherwise a later release would unlock
    // something the frame never granted.
    EXPECT_EQ(0u, dtm.manager->GetLockCount());
}

// The frame refuses to release its lock: the DTM reports it and keeps track of the lock the frame
// still holds; the next holder takes it without asking, and termination releases it.
TEST_F(PersistenceTest, RefusedUnlockKeepsTrackOfTheFramesLock) {
    DtmPersistence dtm;
    dtm.InitNewWithDeviceType();
    dtm.ForceState(DtmState::Configured);
    IStream* stream = NewStream();
    // Saved first so that the data set is clean: the release below then goes straight to the frame
    // instead of waiting for a save.
    ASSERT_EQ(S_OK, dtm.persist._Save(stream, TRUE));
    stream->Release();

    ASSERT_TRUE(dtm.manager->LockDataSet());
    dtm.container.grantUnlock = false;
    dtm.manager->UnlockDataSet();
    ASSERT_EQ(1u, dtm.notification.errors.size());
    EXPECT_EQ(L"DataSet cannot be unlocked. Please ask the administrator to clean up the database.",
              dtm.notification.errors[0]);
    EXPECT_TRUE(dtm.container.frameHoldsLock);
    // The holders are gone, so the count is 0, while the frame's lock remains. The two facts are
    // tracked apart, which lets the next holder go on without a second request.
    EXPECT_EQ(0u, dtm.manager->GetLockCount());

    ASSERT_TRUE(dtm.manager->LockDataSet());
    EXPECT_EQ(1, dtm.container.lockCalls) << "the frame still holds the lock";
    dtm.container.grantUnlock = true;
    dtm.manager->UnlockDataSet();
    EXPECT_FALSE(dtm.container.frameHoldsLock);

    // Termination with the frame's lock still held (a holder never released it).
    ASSERT_TRUE(dtm.manager->LockDataSet());
    dtm.manager->ReleaseHeldLock();
    EXPECT_FALSE(dtm.container.frameHoldsLock);
    EXPECT_EQ(0u, dtm.manager->GetLockCount());
    dtm.manager->ReleaseHeldLock();  // nothing held any more
    // The three calls are the refused unlock, the granted one and the one made by the first
    // ReleaseHeldLock. The second ReleaseHeldLock finds nothing and does not call the frame.
    EXPECT_EQ(3, dtm.container.unlockCalls);
}

// Real frames save synchronously: inside the save request and inside UnlockDataSet they call Save on the
// same thread, while the DTM still holds its lock.
TEST_F(PersistenceTest, FrameSavesSynchronouslyInsideTheLockSequence) {
    DtmPersistence dtm;
    dtm.InitNewWithDeviceType();
    dtm.ForceState(DtmState::Configured);
    std::vector<Bytes> saves;
    // Stands in for the frame and re-enters Save while a publish or unlock is still on the call
    // stack. The manager must therefore have its image, count and dirty state in order before it
    // calls out. The captures are references, so the callbacks are valid only as long as this
    // test's locals.
    auto frameSaves = [&dtm, &saves] {
        IStream* stream = NewStream();
        EXPECT_EQ(S_OK, dtm.persist._Save(stream, TRUE));
        saves.push_back(Contents(stream));
        stream->Release();
    };
    dtm.notification.onSaveRequest = frameSaves;
    dtm.container.insideUnlock = frameSaves;

    ASSERT_TRUE(dtm.manager->LockDataSet());
    dtm.tag.value = L"NEW";
    dtm.tag.modified = true;
    dtm.manager->Publish(true, false);  // save request: the frame saves, the lock stays (count 1)
    EXPECT_EQ(1u, saves.size());
    EXPECT_EQ(1u, dtm.manager->GetLockCount());
    // The save inside the publish has already made the data set clean, so this release goes to the
    // frame at once. The frame saves from within that call, and the second image must equal the
    // first.
    dtm.manager->UnlockDataSet();  // clean now: the frame's unlock saves once more, then releases
    EXPECT_EQ(2u, saves.size());
    EXPECT_EQ(1, dtm.container.unlockCalls);
    EXPECT_EQ(0u, dtm.manager->GetLockCount());
    EXPECT_FALSE(dtm.container.frameHoldsLock);
    EXPECT_EQ(saves[0], saves[1]);

    // Dirty at the last unlock: the save request saves and releases from inside the unlock.
    dtm.notification.onSaveRequest = frameSaves;
    ASSERT_TRUE(dtm.manager->LockDataSet());
    // Marks the data set dirty without a changed value, so the release takes the deferred path.
    // The save request then saves at once, and that nested save performs the unlock; the total of
    // 2 shows that the outer call does not unlock again.
    dtm.manager->SetDirty();
    dtm.manager->UnlockDataSet();
    EXPECT_EQ(2, dtm.container.unlockCalls);
    EXPECT_EQ(0u, dtm.manager->GetLockCount());
    EXPECT_FALSE(dtm.container.frameHoldsLock);
    EXPECT_EQ(S_FALSE, dtm.persist._IsDirty());
}

// Null streams give E_FAIL and leave state and dirty flag as they were; null output pointers of
// the two query methods give E_POINTER instead.
TEST_F(PersistenceTest, NullPointersFail) {
    DtmPersistence dtm;
    EXPECT_EQ(E_FAIL, dtm.persist._Load(nullptr));
    EXPECT_EQ(DtmState::Up, dtm.status.GetState());
    dtm.InitNewWithDeviceType();
    dtm.ForceState(DtmState::Configured);
    EXPECT_EQ(E_FAIL, dtm.persist._Save(nullptr, TRUE));
    EXPECT_EQ(S_OK, dtm.persist._IsDirty());
    EXPECT_EQ(E_POINTER, dtm.persist._GetSizeMax(nullptr));
    EXPECT_EQ(E_POINTER, dtm.persist._GetClassID(nullptr));
}
