#pragma once
// Process-wide serial numbers and invoke ids.

#include <cstdint>

#include <comutil.h>

class CIdGenerator {
public:
    CIdGenerator() {}
    virtual ~CIdGenerator() {}

    // The next serial number of the process (the first is 2; after 0xFFFFFFFF it starts again at 1, so
    // 0 is never returned). Safe to call from any thread.
    std::uint32_t GetId();

    // A new GUID as its 36-character text without braces, or an empty text when it cannot be made.
    _bstr_t NewGuidText();

    // Sets the shared counter; only for tests of the wrap-around.
    static void SetCounterForTesting(std::uint32_t value);
};
