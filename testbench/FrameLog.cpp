/*
 * Keeps an ordered record of calls and, beside it, a queue of lines to print, plus the text
 * helpers that format both. A call passes through AddCall, which builds a whole and a shortened
 * form, into the two-argument Add, which stores the first and queues whichever form the echo mode
 * selects. Tests read the entries back; a printer drains the queue through TakeLines. One mutex
 * guards entries, queue and mode. AttributeValues reads values out of recorded XML documents, and
 * XmlEscaped goes the other way.
 */
#include "FrameLog.h"

#include <cwchar>
#include <cwctype>


namespace bench {

void FrameLog::SetEcho(Echo echo)
{
    // Affects later calls only: lines already queued under the former mode stay queued.
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = echo;
}

void FrameLog::Add(const std::wstring& entry)
{
    // Takes no lock here, because the overload locks the mutex itself and std::mutex is not
    // recursive.
    Add(entry, entry);
}

void FrameLog::AddCall(const wchar_t* method, std::initializer_list<std::wstring> args)
{
    std::vector<std::wstring> shortened;
    for (const std::wstring& arg : args) {
        // A quoted argument (Quote) longer than a reader's line takes is shown as its excerpt.
        const bool quoted = arg.size() >= 2 && arg.front() == L'"' && arg.back() == L'"';
        // The outer quotes come off first because Excerpt adds its own. Unquoted arguments such as
        // flags, numbers or null pass unchanged.
        shortened.push_back(quoted ? Excerpt(arg.substr(1, arg.size() - 2).c_str()) : arg);
    }
    std::wstring readable(method);
    readable += L"(";
    for (size_t i = 0; i < shortened.size(); ++i) readable += (i ? L", " : L"") + shortened[i];
    Add(FormatCall(method, args), readable + L")");
}

void FrameLog::Add(const std::wstring& entry, const std::wstring& readable)
{
    // Entry and line are pushed under one lock, so both lists keep the same order when threads log
    // at once.
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
    if (echo_ == Echo::Raw)
        lines_.push_back(L"frame <- " + entry);
    else if (echo_ == Echo::Readable && !readable.empty())
        lines_.push_back(L"frame <- " + readable);
}

void FrameLog::Note(const std::wstring& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Never reaches entries_, so a note cannot disturb a check on the recorded calls.
    if (echo_ != Echo::Off) lines_.push_back(line);
}

std::vector<std::wstring> FrameLog::TakeLines()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> lines;
    // The swap empties the queue under the lock, so each line is handed out once.
    lines.swap(lines_);
    return lines;
}

std::vector<std::wstring> FrameLog::Entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::wstring> FrameLog::EntriesStartingWith(const std::wstring& prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> found;
    // An entry shorter than the prefix does not match; an empty prefix matches every entry.
    for (const auto& e : entries_)
        if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
    return found;
}

void FrameLog::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    lines_.clear();
}

std::wstring Quote(const wchar_t* text)
{
    // Unquoted, so a null pointer stays distinct from an empty string, which gives a pair of
    // quotes.
    if (!text) return L"null";
    return L"\"" + std::wstring(text) + L"\"";
}

std::wstring Excerpt(const wchar_t* text)
{
    if (!text) return L"null";
    std::wstring s(text);
    const size_t limit = 120;
    // 120 characters stay whole; 121 become the first 120 and three dots.
    if (s.size() > limit) s = s.substr(0, limit) + L"...";
    return L"\"" + s + L"\"";
}

std::wstring Flag(short variantBool)
{
    // VARIANT_TRUE is -1. Another value is shown as its number, so a caller that passes 1 stands
    // out in the log.
    return variantBool == -1 ? L"TRUE" : variantBool == 0 ? L"FALSE" : std::to_wstring(variantBool);
}

std::wstring FormatCall(const wchar_t* method, std::initializer_list<std::wstring> args)
{
    std::wstring s(method);
    s += L"(";
    bool first = true;
    for (const auto& a : args) {
        if (!first) s += L", ";
        s += a;
        first = false;
    }
    s += L")";
    return s;
}

std::wstring XmlEscaped(const std::wstring& text)
{
    std::wstring out;
    // Each source character is visited once, so the ampersand of an inserted escape is not escaped
    // again.
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'\'': out += L"&apos;"; break;
        case L'"': out += L"&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::wstring> AttributeValues(const std::wstring& document, const std::wstring& name)
{
    std::vector<std::wstring> values;
    const std::wstring opening = name + L"=";
    for (size_t at = document.find(opening); at != std::wstring::npos; at = document.find(opening, at + 1)) {
        // The name itself, not the end of a longer one: at the start of the text or after white space.
        if (at > 0 && !std::iswspace(document[at - 1])) continue;
        const size_t quote = at + opening.size();
        // The quote must follow the equals sign directly; an attribute written with a space there
        // is skipped.
        if (quote >= document.size() || (document[quote] != L'"' && document[quote] != L'\'')) continue;
        const size_t close = document.find(document[quote], quote + 1);
        // With no closing quote the search ends, and the values found so far are returned.
        if (close == std::wstring::npos) break;
        const std::wstring raw = document.substr(quote + 1, close - quote - 1);
        std::wstring value;
        // One pass from left to right, never rescanning output: "&amp;lt;" gives "&lt;", not "<".
        for (size_t i = 0; i < raw.size(); ++i) {
            static const struct {
                const wchar_t* escape;
                wchar_t character;
            } escapes[] = {{L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}};
            bool replaced = false;
            for (const auto& e : escapes) {
                const std::wstring escape(e.escape);
                if (raw.compare(i, escape.size(), escape) == 0) {
                    value += e.character;
                    // One less than the escape's length, as the loop's own increment adds the last
                    // step.
                    i += escape.size() - 1;
                    replaced = true;
                    break;
                }
            }
            // A character reference: "&#10;", "&#x0A;".
            if (!replaced && raw.compare(i, 2, L"&#") == 0) {
                const size_t end = raw.find(L';', i);
                if (end != std::wstring::npos) {
                    const bool hex = i + 2 < end && (raw[i + 2] == L'x' || raw[i + 2] == L'X');
                    // For "&#x0A;" at i = 0, end is 5 and the digits are the two characters from
                    // index 3, "0A", giving code 10.
                    const std::wstring digits = raw.substr(i + (hex ? 3 : 2), end - i - (hex ? 3 : 2));
                    wchar_t* stop = nullptr;
                    const unsigned long code = std::wcstoul(digits.c_str(), &stop, hex ? 16 : 10);
                    // The whole text up to the semicolon must parse as a number; otherwise the
                    // reference stays in the value as written.
                    if (!digits.empty() && stop != nullptr && *stop == L'\0') {
                        value += static_cast<wchar_t>(code);
                        i = end;
                        replaced = true;
                    }
                }
            }
            if (!replaced) value += raw[i];
        }
        values.push_back(value);
    }
    return values;
}

}  // namespace bench
