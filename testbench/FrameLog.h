// The bench's record of every call the DTM makes into the frame, in the order they arrived, and the lines the demo
// prints of them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace bench {

class FrameLog {
public:
    // What is queued for printing: nothing (the tests), a readable line per call (the demo), or every call as
    // recorded, documents included (the demo's --verbose).
    enum class Echo { Off, Readable, Raw };
    void SetEcho(Echo echo);
    // An entry, printed as it is.
    void Add(const std::wstring& entry);
    // A call as an entry, "Interface::Method(arg, arg)" with its arguments whole; a reader's line shows each long
    // argument shortened (Excerpt), the raw echo (--verbose) shows them whole.
    void AddCall(const wchar_t* method, std::initializer_list<std::wstring> args);
    // An entry and the line that tells a reader what it is; an empty line prints nothing but under Raw.
    void Add(const std::wstring& entry, const std::wstring& readable);
    // A line to print in the order of the entries, not an entry itself (a device exchange, a notice at a control).
    void Note(const std::wstring& line);
    // The lines queued for printing since the last call, in order.
    std::vector<std::wstring> TakeLines();
    std::vector<std::wstring> Entries() const;
    // Entries that start with `prefix`, e.g. L"IDtmEvents::OnParameterChanged".
    std::vector<std::wstring> EntriesStartingWith(const std::wstring& prefix) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::wstring> entries_;
    std::vector<std::wstring> lines_;
    Echo echo_ = Echo::Off;
};

// "Interface::Method(arg, arg)".
std::wstring FormatCall(const wchar_t* method, std::initializer_list<std::wstring> args);
// The text whole in quotes; "null" for none.
std::wstring Quote(const wchar_t* text);
// The text in quotes, shortened to its first 120 characters and "..." for a reader's line.
std::wstring Excerpt(const wchar_t* text);
std::wstring Flag(short variantBool);
// The values of every attribute with the name (at the start of the text or after white space) in an XML text, in
// order, with the XML escapes resolved ("title", "fdt:string").
std::vector<std::wstring> AttributeValues(const std::wstring& document, const std::wstring& name);
// The text as an XML attribute value, in either quotes.
std::wstring XmlEscaped(const std::wstring& text);

}  // namespace bench
