// The stored data set is the same bytes whichever flavour writes it (32-bit deliverable or 64-bit test build):
// every field has a fixed width and byte order. The fixture below was laid out by hand from the stream format;
// a build of either bitness must write exactly these bytes and read them back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "PersistenceFakes.h"

using namespace fakes;

namespace {

const char* const kFixtureHex[] = {
    // header: marker, version 4, 2 entries
    "48000000370038003600370033003300420036002d0031004100330038002d0034003000300038002d00380032003700",
    "39002d003300350031003900390043003300310031003000360043000400000002000000",
    // device type: stored as the XML parser writes it (see WithDeviceType)
    // data-set state 1, modified in device
    "0100000001000000",
    // repository: 17 values
    "11000000",
    // A01: VT_I1 -5
    "060000004100300031001000fb",
    // A02: VT_UI1 200
    "060000004100300032001100c8",
    // A03: VT_I2 -2
    "060000004100300033000200feff",
    // A04: VT_UI2 0xBEEF
    "060000004100300034001200efbe",
    // A05: VT_BOOL true
    "060000004100300035000b00ffff",
    // A06: VT_I4 -100000
    "0600000041003000360003006079feff",
    // A07: VT_UI4 0xDEADBEEF
    "060000004100300037001300efbeadde",
    // A08: VT_R4 1.5
    "0600000041003000380004000000c03f",
    // A09: VT_INT -7
    "060000004100300039001600f9ffffff",
    // A10: VT_UINT 7
    "06000000410031003000170007000000",
    // A11: VT_ERROR E_FAIL
    "060000004100310031000a0005400080",
    // A12: VT_I8 -0x123456789
    "0600000041003100320014007798badcfeffffff",
    // A13: VT_UI8 0x0123456789ABCDEF
    "060000004100310033001500efcdab8967452301",
    // A14: VT_R8 -2.25
    "06000000410031003400050000000000000002c0",
    // A15: VT_CY 1.2345
    "0600000041003100350006003930000000000000",
    // A16: VT_DATE 45000.5
    "0600000041003100360007000000000010f9e540",
    // A17: VT_BSTR L"\u00C4\u20AC" with its terminator
    "06000000410031003700080006000000c400ac200000",
    // entries: tag, device data set
    "0400000054003200200000003c004400610074006100530065007400200076003d002700320027002f003e00",
};

const size_t kHeaderBytes = 84;

Bytes Fixture() {
    Bytes bytes;
    for (const char* piece : kFixtureHex)
        for (size_t i = 0; piece[i] && piece[i + 1]; i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(piece + i, 2), nullptr, 16)));
    return bytes;
}

// The device type is stored as the XML text the parser gives back for it, whose white space is the parser's
// own (Wine's adds line breaks and tabs): it goes into the fixture as a length-prefixed UTF-16 text.
Bytes WithDeviceType(const Bytes& fixture, const std::wstring& deviceType) {
    Bytes text;
    const std::uint32_t length = static_cast<std::uint32_t>(deviceType.size() * 2);
    for (int shift = 0; shift < 32; shift += 8)
        text.push_back(static_cast<unsigned char>(length >> shift));
    for (wchar_t c : deviceType) {
        text.push_back(static_cast<unsigned char>(c & 0xFF));
        text.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
    }
    Bytes bytes = fixture;
    bytes.insert(bytes.begin() + kHeaderBytes, text.begin(), text.end());
    return bytes;
}

// A VARIANT of a fixed-width type whose value bytes are the low bytes of `raw` (little-endian).
_variant_t Raw(VARTYPE type, std::int64_t raw) {
    _variant_t value;
    value.vt = type;
    value.llVal = raw;
    return value;
}

std::int64_t Bits(double value) {
    std::int64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

std::int32_t Bits(float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct Stored {
    const wchar_t* name;
    _variant_t value;
};

std::vector<Stored> RepositoryValues() {
    return {
        {L"A01", Raw(VT_I1, -5)},
        {L"A02", Raw(VT_UI1, 200)},
        {L"A03", Raw(VT_I2, -2)},
        {L"A04", Raw(VT_UI2, 0xBEEF)},
        {L"A05", Raw(VT_BOOL, VARIANT_TRUE)},
        {L"A06", Raw(VT_I4, -100000)},
        {L"A07", Raw(VT_UI4, 0xDEADBEEF)},
        {L"A08", Raw(VT_R4, Bits(1.5f))},
        {L"A09", Raw(VT_INT, -7)},
        {L"A10", Raw(VT_UINT, 7)},
        {L"A11", Raw(VT_ERROR, static_cast<std::int32_t>(E_FAIL))},
        {L"A12", Raw(VT_I8, -0x123456789LL)},
        {L"A13", Raw(VT_UI8, 0x0123456789ABCDEFLL)},
        {L"A14", Raw(VT_R8, Bits(-2.25))},
        {L"A15", Raw(VT_CY, 12345)},
        {L"A16", Raw(VT_DATE, Bits(45000.5))},
        {L"A17", _variant_t(L"\u00C4\u20AC")},
    };
}

// The bytes a value occupies in the stream record, for comparison after a load.
std::int64_t ValueBits(const _variant_t& value, ULONG width) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &value.llVal, width);
    return bits;
}

ULONG WidthOf(VARTYPE type) {
    switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    default: return 4;
    }
}

}  // namespace

TEST(DataSetLayout, SaveWritesTheFixtureBytesAndLoadReadsThemBack) {
    ComApartment com;
    ASSERT_EQ(824u - 4 - 2 * DeviceTypeXml().size(), Fixture().size());

    DtmPersistence writer;
    ASSERT_EQ(S_OK, writer.persist._InitNew());
    writer.InitNewWithDeviceType();
    writer.ForceState(DtmState::Configured);
    ASSERT_TRUE(writer.manager->LockDataSet());
    writer.status.SetDataSetState(1);
    writer.status.SetIsModifiedInDevice(true);
    for (const Stored& stored : RepositoryValues())
        writer.manager->GetRepository().SetValue(stored.name, stored.value);
    writer.tag.value = L"T2";
    writer.tag.modified = true;
    writer.device.value = L"<DataSet v='2'/>";
    writer.device.modified = true;
    writer.manager->Publish(true, false);
    writer.manager->UnlockDataSet();

    const Bytes fixture = WithDeviceType(Fixture(), W(writer.adapter.GetDeviceTypeXML()));
    IStream* saved = NewStream();
    ASSERT_EQ(S_OK, writer.persist._Save(saved, TRUE));
    EXPECT_EQ(fixture, Contents(saved)) << "the stored layout differs from the fixture";
    saved->Release();

    DtmPersistence reader;
    IStream* stream = NewStream(fixture);
    ASSERT_EQ(S_OK, reader.persist._Load(stream));
    stream->Release();
    EXPECT_EQ(1, reader.status.dataSetState);
    EXPECT_TRUE(reader.status.modifiedInDevice);
    EXPECT_EQ(L"T2", reader.tag.value);
    EXPECT_EQ(L"<DataSet v='2'/>", reader.device.value);
    for (const Stored& stored : RepositoryValues()) {
        SCOPED_TRACE(W(_bstr_t(stored.name)));
        _variant_t loaded = reader.manager->GetRepository().GetValue(stored.name);
        ASSERT_EQ(stored.value.vt, loaded.vt);
        if (loaded.vt == VT_BSTR) {
            EXPECT_EQ(W(_bstr_t(stored.value.bstrVal)), W(_bstr_t(loaded.bstrVal)));
        } else {
            EXPECT_EQ(ValueBits(stored.value, WidthOf(loaded.vt)), ValueBits(loaded, WidthOf(loaded.vt)));
        }
    }

    reader.ForceState(DtmState::Configured);
    IStream* again = NewStream();
    ASSERT_EQ(S_OK, reader.persist._Save(again, TRUE));
    EXPECT_EQ(fixture, Contents(again)) << "a loaded data set is saved unchanged";
    again->Release();
}
