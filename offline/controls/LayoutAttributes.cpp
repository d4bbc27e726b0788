/*
 * Turns the attributes and descendant elements of an XML layout element into typed values, and
 * makes recoloured copies of bitmaps. The readers pass an XPath and a default text to Value, then
 * convert the text they get back: by an exact comparison, by a lenient unsigned conversion, or by
 * a CConversions or TextToBool call that can raise. Lists go through ForEachNode, which applies
 * the same attribute reads to the elements it finds. The readers keep no state of their own, but
 * ReadLayoutControlId advances the shared counter g_nextAutoControlId, so its result can differ
 * from call to call.
 */
#include "controls/LayoutAttributes.h"

#include <cwchar>

#include "controls/parameters/TextConversions.h"
#include "foundation/Conversions.h"
#include "shell/ModuleObjects.h"
#include "views/UIHelpers.h"

namespace {

_bstr_t Value(IXMLDOMNode* node, const wchar_t* xpath, const wchar_t* defaultValue)
{
    return SelectNodeValue(node, xpath, defaultValue);
}

// The standard wide unsigned conversion in base 10 without errors.
unsigned long UnsignedDecimal(const _bstr_t& text)
{
    return TextToULongDecimal(text);
}

// The comparison is exact, so "true" or "01" does not count as one.
bool IsOne(const _bstr_t& text)
{
    return text == _bstr_t(L"1");
}

// Raises _com_error for a null node, a failed query or a failed item fetch; an empty result visits
// nothing. `visit` gets a raw pointer whose reference `item` gives up after the call, so a visitor
// that keeps it must add a reference of its own.
template <class Visit>
void ForEachNode(IXMLDOMNode* node, const wchar_t* xpath, Visit visit)
{
    if (!node) _com_issue_error(E_POINTER);
    IXMLDOMNodeListPtr nodes;
    HRESULT hr = node->selectNodes(_bstr_t(xpath), &nodes);
    if (FAILED(hr)) _com_issue_error(hr);
    if (!nodes) return;
    long count = 0;
    nodes->get_length(&count);
    for (long i = 0; i < count; ++i) {
        IXMLDOMNodePtr item;
        hr = nodes->get_item(i, &item);
        if (FAILED(hr)) _com_issue_error(hr);
        if (item) visit(item.GetInterfacePtr());
    }
}

}  // namespace

bool ReadLayoutEnabled(IXMLDOMNode* node)
{
    return IsOne(Value(node, L"./@enabled", L"1"));
}

int ReadLayoutControlId(IXMLDOMNode* node)
{
    int id = static_cast<int>(UnsignedDecimal(Value(node, L"./@controlId", L"0")));
    // Reading the same element without an id twice takes two numbers, so a caller must read once
    // and keep the result.
    if (id == 0) id = g_nextAutoControlId++;
    return id;
}

_bstr_t ReadLayoutLabel(IXMLDOMNode* node)
{
    return Value(node, L"./@label", L"");
}

_bstr_t ReadLayoutUnit(IXMLDOMNode* node)
{
    return Value(node, L"./@unit", L"");
}

_bstr_t ReadLayoutTag(IXMLDOMNode* node)
{
    return Value(node, L"./@tag", L"");
}

CChoiceCollection ReadLayoutChoices(IXMLDOMNode* node)
{
    CChoiceCollection choices;
    // The .// path reaches Choice elements at any depth, while the ./@ paths inside the visitor
    // read the Choice itself.
    ForEachNode(node, L".//Choice", [&choices](IXMLDOMNode* choice) {
        choices.Add(CChoice(Value(choice, L"./@caption", L""), Value(choice, L"./@tag", L""), 0));
    });
    return choices;
}

POINT ReadLayoutLocation(IXMLDOMNode* node)
{
    POINT point;
    point.x = static_cast<LONG>(UnsignedDecimal(Value(node, L".//Location/@x", L"0")));
    point.y = static_cast<LONG>(UnsignedDecimal(Value(node, L".//Location/@y", L"0")));
    return point;
}

bool ReadLayoutNewRow(IXMLDOMNode* node)
{
    // Compared with "0" rather than "1", so an unexpected text such as "false" gives true here,
    // unlike the IsOne attributes.
    return Value(node, L".//Location/@newRow", L"1") != _bstr_t(L"0");
}

int ReadLayoutColumn(IXMLDOMNode* node)
{
    // An absent column gives 0 through the default; a text that cannot be converted, or an error
    // while reading the node, gives 1.
    try {
        return static_cast<int>(CConversions::to_long(Value(node, L".//Location/@column", L"0"), 10));
    } catch (...) {
        return 1;
    }
}

_bstr_t ReadLayoutImagePath(IXMLDOMNode* node)
{
    return Value(node, L"./@imagePath", L"");
}

int ReadLayoutResourceId(IXMLDOMNode* node)
{
    return static_cast<int>(UnsignedDecimal(Value(node, L"./@resourceId", L"0")));
}

SIZE ReadLayoutImageSize(IXMLDOMNode* node)
{
    SIZE size;
    size.cx = static_cast<LONG>(UnsignedDecimal(Value(node, L"./@width", L"0")));
    size.cy = static_cast<LONG>(UnsignedDecimal(Value(node, L"./@height", L"0")));
    return size;
}

int ReadLayoutActionId(IXMLDOMNode* node)
{
    // The unsigned conversion wraps "-1" to 4294967295, and the cast to int brings it back to -1.
    return static_cast<int>(UnsignedDecimal(Value(node, L"./@actionId", L"-1")));
}

int ReadLayoutControlWidth(IXMLDOMNode* node)
{
    return static_cast<int>(CConversions::to_long(Value(node, L"./OverwriteSize/@controlWidth", L"-1"), 10));
}

int ReadLayoutControlHeight(IXMLDOMNode* node)
{
    return static_cast<int>(CConversions::to_long(Value(node, L"./OverwriteSize/@controlHeight", L"-1"), 10));
}

int ReadLayoutLabelLines(IXMLDOMNode* node)
{
    return static_cast<int>(CConversions::to_long(Value(node, L"./OverwriteLabelLines/@labelLines", L"1"), 10));
}

unsigned int ReadLayoutHelpContextId(IXMLDOMNode* node)
{
    return static_cast<unsigned int>(CConversions::to_ulong(Value(node, L"./@helpContextID", L"0"), 10));
}

int ReadLayoutStringLength(IXMLDOMNode* node)
{
    return static_cast<int>(CConversions::to_long(Value(node, L"./@stringLength", L"-1"), 10));
}

int ReadLayoutGroupType(IXMLDOMNode* node)
{
    return static_cast<int>(CConversions::to_long(Value(node, L"./@groupType", L"0"), 10));
}

bool ReadLayoutAutoSize(IXMLDOMNode* node)
{
    return IsOne(Value(node, L"./@autoSize", L"0"));
}

bool ReadLayoutHorizontal(IXMLDOMNode* node)
{
    return TextToBool(Value(node, L"./@horizontal", L"0"));
}

unsigned int ReadLayoutItemsEachLine(IXMLDOMNode* node)
{
    // The default is the largest 32-bit unsigned value, which to_long could not hold.
    return static_cast<unsigned int>(CConversions::to_ulong(Value(node, L"./@itemsEachLine", L"4294967295"), 10));
}

bool ReadLayoutIsPassword(IXMLDOMNode* node)
{
    return IsOne(Value(node, L"./@isPassword", L""));
}

CBitEnumeratorList ReadLayoutBitEnumerators(IXMLDOMNode* node)
{
    CBitEnumeratorList list;
    ForEachNode(node, L".//BitEnumerator", [&list](IXMLDOMNode* entry) {
        // Bit 31 survives the cast: "2147483648" becomes -2147483648 with the same 32 bits.
        const int value = static_cast<int>(UnsignedDecimal(Value(entry, L"./@value", L"")));
        list.Add(CBitEnumerator(Value(entry, L"./@label", L""), Value(entry, L"./@tooltip", L""), value));
    });
    return list;
}

unsigned int ReadLayoutBitMask(IXMLDOMNode* node)
{
    return static_cast<unsigned int>(CConversions::to_ulong(Value(node, L"./@bitMask", L"0"), 10));
}

// Copies the bitmap into a 32-bit DIB section first, so the colours can be compared directly in
// memory whatever the source's depth. The source must not be selected into another device context,
// because a bitmap can be in only one at a time.
HBITMAP ReplaceBitmapColour(HBITMAP bitmap, COLORREF from, COLORREF to)
{
    if (!bitmap) return nullptr;
    BITMAP info{};
    if (!::GetObjectW(bitmap, sizeof info, &info)) return nullptr;
    HDC source = ::CreateCompatibleDC(nullptr);
    if (!source) return nullptr;
    HDC target = ::CreateCompatibleDC(nullptr);
    if (!target) {
        ::DeleteDC(source);
        return nullptr;
    }
    HGDIOBJ oldSource = ::SelectObject(source, bitmap);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = info.bmWidth;
    // A positive height makes the rows run bottom-up, which does not matter here because every
    // pixel gets the same test.
    header.bmiHeader.biHeight = info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP copy = ::CreateDIBSection(target, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (copy && bits) {
        // The copy is deselected again after the loop, so the caller receives a bitmap that is
        // free to be selected elsewhere.
        HGDIOBJ oldTarget = ::SelectObject(target, copy);
        ::BitBlt(target, 0, 0, info.bmWidth, info.bmHeight, source, 0, 0, SRCCOPY);
        ::GdiFlush();
        // COLORREF holds red in the low byte; the DIB's pixels hold blue there.
        auto swap = [](COLORREF c) -> DWORD { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
        // RGB(255, 0, 0) is 0x000000FF as a COLORREF and becomes 0x00FF0000 here; the comparison
        // masks off the pixel's unused top byte.
        const DWORD fromPixel = swap(from);
        const DWORD toPixel = swap(to);
        auto* pixels = static_cast<DWORD*>(bits);
        // Rows of 32-bit pixels have no padding, so the image is one array: 100 x 50 pixels run
        // from index 4999 down to 0.
        for (long i = static_cast<long>(info.bmWidth) * info.bmHeight - 1; i >= 0; --i)
            if ((pixels[i] & 0x00FFFFFF) == fromPixel) pixels[i] = toPixel;
        ::SelectObject(target, oldTarget);
    }
    ::SelectObject(source, oldSource);
    ::DeleteDC(target);
    ::DeleteDC(source);
    // Null when the DIB section could not be created.
    return copy;
}
