/*
 * Pins the byte layout, stream positions and error codes of CStreamWrapper, CopyStream and
 * CRepository. Expected bytes are spelled out with small builders and compared with what a write
 * leaves in a memory stream; the same bytes are then read back to check the value and the final
 * position. Failure cases feed truncated, malformed or refused data and expect code 522, mostly
 * together with proof that the target value, stream or repository is unchanged. The repository
 * tests come last because their blocks are made of the string and variant records that the earlier
 * tests establish.
 */
#include "StreamTestSupport.h"

#include "foundation/Repository.h"

#include <stdexcept>
#include <string>

namespace
{
// The casts keep the low eight bits of each shifted value, lowest byte first: 0x100000 becomes 00
// 00 10 00.
Bytes Le32(unsigned long v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Joins the parts in order. In the callers, braces such as {8, 0} list two bytes, while
// parentheses such as Bytes(16, 0x41) mean sixteen copies of one byte.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Gives the write a fresh stream and returns its whole content from the start, wherever the write
// left the position. An exception from the write passes through to the caller, and the stream is
// still released.
Bytes Written(const std::function<void(CStreamWrapper&)>& write)
{
    MemoryStream stream;
    CStreamWrapper wrapper(stream.p);
    write(wrapper);
    return stream.All();
}

// Sets the type tag and lets the caller fill the matching union member, so the variant holds
// exactly that pair, including a BSTR that is null rather than empty.
_variant_t MakeVariant(VARTYPE vt, const std::function<void(VARIANT&)>& fill)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    fill(v);
    _variant_t result;
    // Attach takes over the contents without copying, so v must not be cleared afterwards; that
    // would free the same data twice.
    result.Attach(v);
    return result;
}
} // namespace

TEST(StreamWrapper, WordsAndStringsAreLittleEndianWithByteCount)
{
    EXPECT_EQ(Bytes({0x78, 0x56, 0x34, 0x12}), Written([](CStreamWrapper& w) { w.WriteDWORD(0x12345678); }));
    // The count word holds bytes, not characters, and no terminator is stored: two UTF-16 units
    // give 4.
    EXPECT_EQ(Bytes({4, 0, 0, 0, 0x41, 0, 0x42, 0}), Written([](CStreamWrapper& w) { w.WriteString(L"AB"); }));
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Written([](CStreamWrapper& w) { w.WriteString(L""); }));
    // A null _bstr_t is written just like an empty one, so the two cannot be told apart after
    // reading.
    EXPECT_EQ(Bytes({0, 0, 0, 0}), Written([](CStreamWrapper& w) { w.WriteString(_bstr_t()); }));

    // Three records stand back to back, so each read must consume exactly its own bytes for the
    // next one to start in the right place.
    MemoryStream stream(Cat({Le32(0xCAFEBABE), {4, 0, 0, 0, 0x41, 0, 0x42, 0}, Le32(0)}));
    CStreamWrapper reader(stream.p);
    EXPECT_EQ(0xCAFEBABEul, reader.ReadDWORD());
    EXPECT_EQ(std::wstring(L"AB"), std::wstring(reader.ReadString()));
    EXPECT_EQ(0u, reader.ReadString().length());
}

// A record is a two-byte VARTYPE followed by the value in its own width. Text has a four-byte
// count between them, and unlike WriteString that count includes the two-byte terminator: "AB"
// gives 4 + 2 = 6.
TEST(StreamWrapper, VariantRecordsHaveTheDocumentedLayout)
{
    struct Case
    {
        const char* name;
        _variant_t value;
        Bytes bytes;
    };
    // A null BSTR has count 0 and no terminator, whereas an empty variant carries count 2 and just
    // a terminator. Numbers are the raw little-endian memory of the union member: the currency
    // value 15000 is 0x3A98 and starts with 98 3A, and E_FAIL, 0x80004005, becomes 05 40 00 80.
    const Case cases[] = {
        {"bstr", _variant_t(L"AB"), {0x08, 0, 6, 0, 0, 0, 0x41, 0, 0x42, 0, 0, 0}},
        {"null bstr", MakeVariant(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), {0x08, 0, 0, 0, 0, 0}},
        {"empty", _variant_t(), {0, 0, 2, 0, 0, 0, 0, 0}},
        {"i4", MakeVariant(VT_I4, [](VARIANT& v) { v.lVal = 5; }), {3, 0, 5, 0, 0, 0}},
        {"bool true", _variant_t(true), {0x0B, 0, 0xFF, 0xFF}},
        {"bool false", _variant_t(false), {0x0B, 0, 0, 0}},
        {"ui1", MakeVariant(VT_UI1, [](VARIANT& v) { v.bVal = 0xAB; }), {0x11, 0, 0xAB}},
        {"i1", MakeVariant(VT_I1, [](VARIANT& v) { v.cVal = -2; }), {0x10, 0, 0xFE}},
        {"i2", MakeVariant(VT_I2, [](VARIANT& v) { v.iVal = -2; }), {2, 0, 0xFE, 0xFF}},
        {"ui2", MakeVariant(VT_UI2, [](VARIANT& v) { v.uiVal = 0x1234; }), {0x12, 0, 0x34, 0x12}},
        {"ui4", MakeVariant(VT_UI4, [](VARIANT& v) { v.ulVal = 0x01020304; }), {0x13, 0, 4, 3, 2, 1}},
        {"int", MakeVariant(VT_INT, [](VARIANT& v) { v.intVal = -1; }), {0x16, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint", MakeVariant(VT_UINT, [](VARIANT& v) { v.uintVal = 7; }), {0x17, 0, 7, 0, 0, 0}},
        {"error", MakeVariant(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }), {0x0A, 0, 5, 0x40, 0, 0x80}},
        {"r4", MakeVariant(VT_R4, [](VARIANT& v) { v.fltVal = 1.0f; }), {4, 0, 0, 0, 0x80, 0x3F}},
        {"r8", MakeVariant(VT_R8, [](VARIANT& v) { v.dblVal = 1.0; }), {5, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"i8", MakeVariant(VT_I8, [](VARIANT& v) { v.llVal = -2; }), {0x14, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ui8", MakeVariant(VT_UI8, [](VARIANT& v) { v.ullVal = 0x0102030405060708ull; }), {0x15, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"cy", MakeVariant(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 15000; }), {6, 0, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
        {"date", MakeVariant(VT_DATE, [](VARIANT& v) { v.date = 2.0; }), {7, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes bytes = Written([&](CStreamWrapper& w) { w.WriteVariant(c.value); });
        EXPECT_EQ(c.bytes, bytes);

        MemoryStream stream(bytes);
        CStreamWrapper reader(stream.p);
        _variant_t back;
        reader.ReadVariant(&back);
        EXPECT_EQ(c.value.vt, back.vt);
        if (c.value.vt == VT_BSTR)
        {
            // SysStringLen returns 0 for a null BSTR as well as for an empty one, so the length
            // check below could not notice one turning into the other.
            EXPECT_EQ(c.value.bstrVal == nullptr, back.bstrVal == nullptr);
            EXPECT_EQ(SysStringLen(c.value.bstrVal), SysStringLen(back.bstrVal));
        }
        else if (c.value.vt != VT_EMPTY)
        {
            // The union members share one address, so comparing from llVal works for each
            // fixed-size type. The record size less the two type bytes is the value's width: "i1"
            // has 3 bytes, so 1 is compared and the rest of the union is ignored.
            EXPECT_EQ(0, memcmp(&c.value.llVal, &back.llVal, bytes.size() - 2));
        }
        // The reader must stop exactly at the end of the record, or whatever follows it in a
        // longer stream would be misread.
        EXPECT_EQ(bytes.size(), stream.Position());
    }
}

TEST(StreamWrapper, DecimalTravelsAsTextAndComesBackAsDecimal)
{
    _variant_t value(L"12345.678");
    // Converts in place. The test stops here on failure, since the later checks would otherwise
    // run on a string variant.
    ASSERT_EQ(S_OK, VariantChangeType(&value, &value, 0, VT_DECIMAL));
    Bytes bytes = Written([&](CStreamWrapper& w) { w.WriteVariant(value); });
    // Six bytes are the type word plus the count word, which also makes the two index accesses
    // below valid.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(VT_DECIMAL, bytes[0] | (bytes[1] << 8));

    MemoryStream stream(bytes);
    CStreamWrapper reader(stream.p);
    _variant_t back;
    reader.ReadVariant(&back);
    ASSERT_EQ(VT_DECIMAL, back.vt);
    // Compares by numeric value, because a decimal rebuilt from text may have another internal
    // scale than the original and still be equal.
    EXPECT_EQ(VARCMP_EQ, VarCmp(&value, &back, LOCALE_USER_DEFAULT, 0));
}

TEST(StreamWrapper, VariantTextCountLimit)
{
    // Exactly 1 MiB (terminator included) is read; one byte more, or a count of 1, is refused.
    Bytes atLimit = Cat({{8, 0}, Le32(0x100000), Bytes(0x100000, 0x41)});
    MemoryStream stream(atLimit);
    CStreamWrapper reader(stream.p);
    _variant_t back;
    reader.ReadVariant(&back);
    ASSERT_EQ(VT_BSTR, back.vt);
    // The last two bytes are dropped as the terminator, leaving 524287 characters. They are 0x41
    // here and not zero, so the length has to come from the count and not from a search for a
    // terminator.
    EXPECT_EQ((0x100000u - 2) / 2, SysStringLen(back.bstrVal));

    // A count of 1 cannot hold even the two-byte terminator. Sixteen bytes follow it, so there the
    // refusal comes from the count itself and not from missing data.
    for (unsigned long count : {0x100001ul, 1ul, 0xFFFFFFFFul})
    {
        SCOPED_TRACE(count);
        MemoryStream bad(Cat({{8, 0}, Le32(count), Bytes(16, 0x41)}));
        CStreamWrapper badReader(bad.p);
        _variant_t v;
        EXPECT_EQ(522, CodeOf([&] { badReader.ReadVariant(&v); }));
    }

    // A text that the reader would refuse is not written either.
    std::wstring big((0x100000 - 2) / 2 + 1, L'x');
    MemoryStream target;
    CStreamWrapper writer(target.p);
    // One character above the limit: 524288 characters take 0x100000 bytes, and the terminator
    // makes it 0x100002.
    EXPECT_EQ(522, CodeOf([&] { writer.WriteVariant(_variant_t(big.c_str())); }));
    // The size has to be checked before the type word goes out; otherwise a refused text would
    // leave half a record in the stream.
    EXPECT_EQ(0u, target.All().size());
    std::wstring fits((0x100000 - 2) / 2, L'x');
    // The refusal leaves the writer usable, and the largest permitted text goes through the same
    // one.
    writer.WriteVariant(_variant_t(fits.c_str()));
    EXPECT_EQ(2u + 4u + 0x100000u, target.All().size());
}

TEST(StreamWrapper, RecordsThatCannotBeStoredOrReadAre522AndChangeNothing)
{
    // Object records are neither read (the stream would name a class to create) nor written.
    Bytes objectRecord = Cat({{0x0D, 0}, Bytes(16, 0)});
    Bytes dispatchRecord = Cat({{0x09, 0}, Bytes(16, 0)});
    // The type word is 0x2003, VT_ARRAY combined with VT_I4, so the array flag has to be noticed
    // although the base type is a supported one.
    Bytes arrayType = Cat({{0x03, 0x20}, Le32(4), {0x31, 0, 0, 0}});
    // VT_R8 needs eight bytes after the type word, but three are present.
    Bytes truncatedFixed = {0x05, 0, 1, 2, 3};
    // The count promises six bytes and two follow.
    Bytes truncatedText = Cat({{8, 0}, Le32(6), {0x41, 0}});
    Bytes truncatedType = {0x03};
    Bytes badNumber = Cat({{0x0E, 0}, Le32(6), {0x41, 0, 0x42, 0, 0, 0}}); // VT_DECIMAL stored as text "AB"
    // Types the writer refuses are refused when read, too: VT_NULL, VT_VARIANT, VT_RECORD, a reference.
    Bytes nullRecord = Cat({{0x01, 0}, Le32(2), {0, 0}});
    // Like the VT_NULL record above, this has the same well-formed count and terminator as a
    // stored empty variant, so the type word alone must cause the refusal.
    Bytes variantRecord = Cat({{0x0C, 0}, Le32(2), {0, 0}});
    Bytes recordRecord = Cat({{0x24, 0}, Le32(2), {0, 0}});
    // The type word is 0x4003, VT_BYREF combined with VT_I4.
    Bytes byRefRecord = Cat({{0x03, 0x40}, Le32(2), {0, 0}});
    for (const Bytes* record : {&objectRecord, &dispatchRecord, &arrayType, &truncatedFixed, &truncatedText,
                                &truncatedType, &badNumber, &nullRecord, &variantRecord, &recordRecord,
                                &byRefRecord})
    {
        MemoryStream stream(*record);
        CStreamWrapper reader(stream.p);
        // Starts with a recognisable value: a failed read must leave the caller's variant as it
        // was, so nothing may be assigned to it before the whole record has proved good.
        _variant_t kept(42L);
        EXPECT_EQ(522, CodeOf([&] { reader.ReadVariant(&kept); }));
        EXPECT_EQ(VT_I4, kept.vt);
        EXPECT_EQ(42, kept.lVal);
    }

    IUnknown* object = nullptr;
    // The stream serves merely as some COM object. The cast works because IStream derives from
    // IUnknown through single inheritance, so both pointers have the same value.
    CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(&object));
    // Passing false skips AddRef: the variant takes over the one reference from the creation call
    // and releases it at scope end.
    _variant_t unknown(object, false);
    _variant_t null;
    null.ChangeType(VT_NULL);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT arrayValue;
    VariantInit(&arrayValue);
    arrayValue.vt = VT_ARRAY | VT_I4;
    arrayValue.parray = array;
    _variant_t arrayHolder;
    // The holder now owns the array and destroys it, so neither array nor arrayValue may be freed
    // separately.
    arrayHolder.Attach(arrayValue);
    for (const _variant_t* value : {&unknown, &null, &arrayHolder})
    {
        MemoryStream target;
        CStreamWrapper writer(target.p);
        EXPECT_EQ(522, CodeOf([&] { writer.WriteVariant(*value); }));
        // Not even the type word may be written before the type is found to be storable.
        EXPECT_EQ(0u, target.All().size());
    }
}

TEST(StreamWrapper, ShortAndRefusedReadsAndWritesAre522)
{
    std::wstring details;
    {
        // A memory stream answers S_OK to a read past its end: the short read must still be noticed.
        MemoryStream stream(Bytes{1, 2});
        CStreamWrapper reader(stream.p);
        EXPECT_EQ(522, CodeOf([&] { reader.ReadDWORD(); }));
    }
    {
        MemoryStream stream(Cat({Le32(8), {0x41, 0, 0x42, 0}}));
        CStreamWrapper reader(stream.p);
        EXPECT_EQ(522, CodeOf([&] { reader.ReadString(); }));
    }
    {
        // A VARIANT text that cannot be read in full steps back over its count word from where the read
        // stopped: at the end of the data, or where a stream that delivers less stood.
        MemoryStream shortText(Cat({{8, 0}, Le32(6), {0x41, 0}}));
        CStreamWrapper reader(shortText.p);
        _variant_t v;
        EXPECT_EQ(522, CodeOf([&] { reader.ReadVariant(&v); }));
        // Type word, count word and the two available bytes bring the position to 2 + 4 + 2 = 8;
        // stepping back four gives 4, which is not the start of the record.
        EXPECT_EQ(4u, shortText.Position());

        CFaultyStream partial(Cat({{8, 0}, Le32(6), {0x41, 0, 0x42, 0, 0, 0}}));
        // Four bytes per read let the type and count words through whole and cut only the six-byte
        // text.
        partial.maxRead = 4;
        CStreamWrapper partialReader(&partial);
        EXPECT_EQ(522, CodeOf([&] { partialReader.ReadVariant(&v); }));
        // The read stops at 2 + 4 + 4 = 10 and steps back to 6. The missing two bytes were still
        // in the stream, so this also shows that a short read counts as a failure and is not
        // continued.
        EXPECT_EQ(6u, partial.inner.Position());
    }
    {
        // A corrupted count far beyond the data ends in 522, not in an allocation of 4 GiB.
        MemoryStream stream(Cat({Le32(0xFFFFFFF0), {0x41, 0}}));
        CStreamWrapper reader(stream.p);
        EXPECT_EQ(522, CodeOf([&] { reader.ReadString(); }));
    }
    {
        CFaultyStream faulty(Le32(7));
        // The four bytes are delivered in full here, so only the result differs: a success code
        // other than S_OK is refused too.
        faulty.readResult = S_FALSE;
        CStreamWrapper reader(&faulty);
        EXPECT_EQ(522, CodeOf([&] { reader.ReadDWORD(); }, &details));
        // The details text is the HRESULT in decimal, and S_FALSE is 1.
        EXPECT_EQ(L"1", details);
    }
    {
        CFaultyStream faulty;
        faulty.writeResult = STG_E_MEDIUMFULL;
        CStreamWrapper writer(&faulty);
        EXPECT_EQ(522, CodeOf([&] { writer.WriteDWORD(1); }, &details));
        // Failure codes appear as signed numbers, so the expected text is negative; the cast to
        // long keeps an unsigned form from being compared.
        EXPECT_EQ(std::to_wstring(static_cast<long>(STG_E_MEDIUMFULL)), details);
        EXPECT_EQ(522, CodeOf([&] { writer.WriteString(L"x"); }));
        EXPECT_EQ(522, CodeOf([&] { writer.WriteVariant(_variant_t(1L)); }));
    }
    {
        CFaultyStream faulty;
        // The inner stream reports S_OK for the three bytes it took, so the written count is the
        // sole sign of the loss.
        faulty.maxWrite = 3;
        CStreamWrapper writer(&faulty);
        EXPECT_EQ(522, CodeOf([&] { writer.WriteDWORD(1); }));
    }
}

// Without a stream, three kinds of error are told apart: code 528 from the plain calls, 522 from
// the variant calls, and a _com_error with E_POINTER from ResetSeekPointer, GetDataSizeInBytes and
// CopyStream.
TEST(StreamWrapper, WithoutStream)
{
    CStreamWrapper empty(nullptr);
    _variant_t v;
    const std::pair<const char*, std::function<void()>> notInitialized[] = {
        {"StoreSeekPointer", [&] { empty.StoreSeekPointer(); }},
        {"RestoreSeekPointer", [&] { empty.RestoreSeekPointer(); }},
        {"ReadDWORD", [&] { empty.ReadDWORD(); }},
        {"WriteDWORD", [&] { empty.WriteDWORD(1); }},
        {"ReadString", [&] { empty.ReadString(); }},
        {"WriteString", [&] { empty.WriteString(L"a"); }},
        {"FindInitialReadPosition", [&] { empty.FindInitialReadPosition(); }},
    };
    for (const auto& c : notInitialized)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(528, CodeOf(c.second));
    }
    EXPECT_EQ(522, CodeOf([&] { empty.ReadVariant(&v); }));
    // v is still empty after the failed read, and an empty variant is storable, so the refusal
    // comes from the missing stream and not from the value.
    EXPECT_EQ(522, CodeOf([&] { empty.WriteVariant(v); }));

    // Returns S_OK when nothing is thrown, which makes the E_POINTER checks fail. Exceptions of
    // other types are not caught here and fail the test.
    auto comError = [](const std::function<void()>& f) -> HRESULT {
        try
        {
            f();
        }
        catch (_com_error& e)
        {
            return e.Error();
        }
        return S_OK;
    };
    MemoryStream stream;
    EXPECT_EQ(E_POINTER, comError([&] { empty.ResetSeekPointer(); }));
    EXPECT_EQ(E_POINTER, comError([&] { CStreamWrapper::GetDataSizeInBytes(nullptr); }));
    EXPECT_EQ(E_POINTER, comError([&] { CopyStream(nullptr, stream.p, 4); }));
    EXPECT_EQ(E_POINTER, comError([&] { CopyStream(stream.p, nullptr, 4); }));
}

TEST(StreamWrapper, SeekPointers)
{
    MemoryStream stream(Bytes(12, 0x11));
    CStreamWrapper wrapper(stream.p);
    wrapper.ReadDWORD();
    EXPECT_EQ(4u, wrapper.StoreSeekPointer());
    // The result is 4 and not the stream's 12 bytes; the current and the stored position are both
    // 4 at this point.
    EXPECT_EQ(4u, wrapper.GetDataSize());
    wrapper.ReadDWORD();
    // The second read moved the position to 8, so returning to 4 proves that the stored value is
    // used.
    wrapper.RestoreSeekPointer();
    EXPECT_EQ(4u, stream.Position());
    wrapper.ResetSeekPointer();
    EXPECT_EQ(0u, stream.Position());
}

TEST(StreamWrapper, FindInitialReadPosition)
{
    // At 0: nothing moves. At the end: rewound. Elsewhere: stays, and the position is kept.
    {
        MemoryStream stream(Bytes(8, 1));
        CStreamWrapper wrapper(stream.p);
        wrapper.FindInitialReadPosition();
        EXPECT_EQ(0u, stream.Position());
    }
    {
        MemoryStream stream(Bytes(8, 1));
        LARGE_INTEGER end{};
        // An offset of zero from the end puts the position at 8, just behind the last byte.
        stream.p->Seek(end, STREAM_SEEK_END, nullptr);
        CStreamWrapper wrapper(stream.p);
        wrapper.FindInitialReadPosition();
        EXPECT_EQ(0u, stream.Position());
    }
    {
        MemoryStream stream(Bytes(8, 1));
        LARGE_INTEGER three{};
        three.QuadPart = 3;
        stream.p->Seek(three, STREAM_SEEK_SET, nullptr);
        CStreamWrapper wrapper(stream.p);
        wrapper.FindInitialReadPosition();
        EXPECT_EQ(3u, stream.Position());
        wrapper.ReadDWORD();
        // The read moves from 3 to 7. No StoreSeekPointer call was made, so returning to 3 shows
        // that FindInitialReadPosition itself stored the position.
        wrapper.RestoreSeekPointer();
        EXPECT_EQ(3u, stream.Position());
    }
}

TEST(CopyStreamTest, CopiesFromAndToTheCurrentPositions)
{
    MemoryStream source(Bytes{1, 2, 3, 4, 5, 6});
    MemoryStream target(Bytes{9, 9});
    LARGE_INTEGER pos{};
    pos.QuadPart = 2;
    source.p->Seek(pos, STREAM_SEEK_SET, nullptr);
    pos.QuadPart = 1;
    target.p->Seek(pos, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(3u, CopyStream(source.p, target.p, 3));
    // Copying starts at the 3 in the source and at the second 9 in the target: that 9 is
    // overwritten, the target grows by two bytes, and its first byte stays.
    EXPECT_EQ(Bytes({9, 3, 4, 5}), target.All());
    // A count of zero is valid and gives 0 instead of an error.
    EXPECT_EQ(0u, CopyStream(source.p, target.p, 0));
}

TEST(CopyStreamTest, RefusedOrShortTransfersAre522)
{
    {
        MemoryStream source(Bytes{1, 2});
        MemoryStream target;
        EXPECT_EQ(522, CodeOf([&] { CopyStream(source.p, target.p, 4); })); // source holds too little
    }
    {
        MemoryStream source(Bytes{1, 2, 3, 4});
        CFaultyStream target;
        target.writeResult = STG_E_MEDIUMFULL;
        EXPECT_EQ(522, CodeOf([&] { CopyStream(source.p, &target, 4); }));
    }
    {
        MemoryStream source(Bytes{1, 2, 3, 4});
        CFaultyStream target;
        // Two of the four bytes are accepted with S_OK, so CopyStream has to compare the written
        // count and not just the result.
        target.maxWrite = 2;
        EXPECT_EQ(522, CodeOf([&] { CopyStream(source.p, &target, 4); }));
    }
    {
        CFaultyStream source(Bytes{1, 2, 3, 4});
        // The faulty stream still hands over the four bytes along with E_FAIL, so the result must
        // be checked even when the byte count is right.
        source.readResult = E_FAIL;
        MemoryStream target;
        EXPECT_EQ(522, CodeOf([&] { CopyStream(&source, target.p, 4); }));
    }
}

TEST(Repository, SavesEntriesInNameOrder)
{
    CRepository repository;
    repository.SetValue(L"b", _variant_t(2L));
    repository.SetValue(L"a", _variant_t(1L));
    Bytes bytes = Written([&](CStreamWrapper& w) { repository.Save(w); });
    // A block is the entry count followed by name and variant for each entry. Here that is 2
    // entries, then name length 2, "a", VT_I4 and 1, then the same for "b" with 2, although "b"
    // was set first.
    Bytes expected = Cat({Le32(2), Le32(2), {0x61, 0}, {3, 0}, Le32(1), Le32(2), {0x62, 0}, {3, 0}, Le32(2)});
    EXPECT_EQ(expected, bytes);
    EXPECT_TRUE(repository.IsModified()); // saving does not clear it

    // Code-unit order with the prefix first.
    CRepository ordered;
    for (const wchar_t* name : {L"b", L"ab", L"a", L"B"})
        ordered.SetValue(name, _variant_t(name));
    MemoryStream stream;
    CStreamWrapper writer(stream.p);
    ordered.Save(writer);
    stream.Rewind();
    EXPECT_EQ(4u, writer.ReadDWORD());
    std::wstring names;
    for (int i = 0; i < 4; ++i)
    {
        names += std::wstring(writer.ReadString()) + L",";
        _variant_t v;
        // The value is not checked, but it has to be read to bring the stream to the next name.
        writer.ReadVariant(&v);
    }
    // Upper case sorts first because "B" is 0x42 and "a" is 0x61; a locale-aware or
    // case-insensitive order would change the stored bytes.
    EXPECT_EQ(L"B,a,ab,b,", names);
}

TEST(Repository, ModifiedFlagAndLookup)
{
    CRepository repository;
    // A new repository counts as modified before any value is set, so tests that look for a change
    // must reset the flag first.
    EXPECT_TRUE(repository.IsModified());
    repository.ResetModified();
    repository.SetValue(L"x", _variant_t(L"v"));
    EXPECT_TRUE(repository.IsModified());
    repository.ResetModified();
    repository.SetValue(L"x", _variant_t(L"v")); // unchanged value still marks it
    EXPECT_TRUE(repository.IsModified());
    EXPECT_EQ(std::wstring(L"v"), std::wstring(_bstr_t(repository.GetValue(L"x"))));

    try
    {
        repository.GetValue(L"missing");
        FAIL() << "no exception";
    }
    catch (std::runtime_error& e)
    {
        EXPECT_STREQ("CRepository: Item not found", e.what());
    }

    MemoryStream empty(Le32(0));
    CStreamWrapper reader(empty.p);
    // A block with no entries is still a successful load: it clears the flag and leaves the
    // existing entry in place.
    repository.Load(reader);
    EXPECT_FALSE(repository.IsModified());
    EXPECT_EQ(std::wstring(L"v"), std::wstring(_bstr_t(repository.GetValue(L"x"))));
}

TEST(Repository, LoadMergesIntoExistingEntries)
{
    CRepository source;
    source.SetValue(L"shared", _variant_t(L"new"));
    source.SetValue(L"added", _variant_t(3.5));
    Bytes block = Written([&](CStreamWrapper& w) { source.Save(w); });

    CRepository target;
    target.SetValue(L"shared", _variant_t(L"old"));
    target.SetValue(L"own", _variant_t(7L));
    MemoryStream stream(block);
    CStreamWrapper reader(stream.p);
    target.Load(reader);
    // The loaded value replaces the one of the same name, while the entry known only to the target
    // survives below.
    EXPECT_EQ(std::wstring(L"new"), std::wstring(_bstr_t(target.GetValue(L"shared"))));
    EXPECT_EQ(3.5, double(target.GetValue(L"added")));
    EXPECT_EQ(7L, long(target.GetValue(L"own")));
}

TEST(Repository, TruncatedOrCorruptedBlockIs522AndAppliesNothing)
{
    CRepository source;
    source.SetValue(L"alpha", _variant_t(L"text"));
    source.SetValue(L"beta", _variant_t(12L));
    source.SetValue(L"gamma", _variant_t(true));
    Bytes block = Written([&](CStreamWrapper& w) { source.Save(w); });

    // Tries each proper prefix of the block, from no bytes up to one byte short, so the cut falls
    // once at every position inside counts, names, types and values.
    for (size_t length = 0; length < block.size(); ++length)
    {
        SCOPED_TRACE(length);
        CRepository target;
        target.SetValue(L"alpha", _variant_t(L"before"));
        target.ResetModified();
        MemoryStream stream(Bytes(block.begin(), block.begin() + length));
        CStreamWrapper reader(stream.p);
        EXPECT_EQ(522, CodeOf([&] { target.Load(reader); }));
        // Longer prefixes contain the complete "alpha" and "beta" entries, yet neither may show
        // up: Load has to read the whole block before it applies the first entry.
        EXPECT_EQ(std::wstring(L"before"), std::wstring(_bstr_t(target.GetValue(L"alpha"))));
        EXPECT_FALSE(target.IsModified());
        EXPECT_THROW(target.GetValue(L"beta"), std::runtime_error);
    }

    // The last entry's type replaced by an object type.
    Bytes corrupted = block;
    // "gamma" sorts last, and its boolean record is two type bytes and two value bytes, so the
    // fourth byte from the end is the low type byte: 0x0B becomes 0x0D.
    corrupted[corrupted.size() - 4] = 0x0D;
    CRepository target;
    MemoryStream stream(corrupted);
    CStreamWrapper reader(stream.p);
    EXPECT_EQ(522, CodeOf([&] { target.Load(reader); }));
    EXPECT_THROW(target.GetValue(L"alpha"), std::runtime_error);
    // The new repository started out modified, and a failed load must not clear that flag.
    EXPECT_TRUE(target.IsModified());
}
