// Costs of the foundation's hot paths: log calls below and at the configured level, and the binary
// stream format (a repository of 100 named values, a 1 MiB string) over a memory stream.
//   wine foundation_bench.exe

#include "foundation/Repository.h"
#include "foundation/RingLogger.h"
#include "foundation/StreamWrapper.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace
{
// Returns the wall time of one call of body. Callers put their own loop inside body and pass the
// loop count to Print, so the cost of the std::function call falls once on the whole measurement,
// not on each round.
double Seconds(const std::function<void()>& body)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    body();
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes the total time of count operations and prints the mean. scale turns seconds into unit, so
// the two must agree: 0.05 s over 1000000 calls with scale 1e9 prints as 50.000 ns. count must not
// be zero.
void Print(const char* what, double seconds, long count, const char* unit, double scale)
{
    std::printf("%-52s %10.3f %s\n", what, seconds / count * scale, unit);
}

// Writing leaves the stream's seek position behind the last byte, and reading uses the same
// position; without this step a read would start at the end of the data.
void Rewind(IStream* stream)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

void BenchLogger()
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    std::wstring file = std::wstring(folder) + L"kavor_bench.log";
    CRingLogger logger;
    std::wstring configuration = L"<Configuration outFile='" + file + L"' truncate='1' logLevel='2'/>";
    if (!logger.Configure(configuration.c_str()))
    {
        std::printf("logger could not be configured\n");
        return;
    }
    // Built before the timing starts, so the string allocations are not counted as logging cost.
    const _bstr_t context(L"Tag"), location(L"CFoo::Bar (foo.cpp:12)"), message(L"a message"), details(L"");
    const long below = 1000000;
    double seconds = Seconds([&] {
        for (long i = 0; i < below; ++i)
            logger.Log(LOG_LEVEL_TRACE, context, location, message, details);
    });
    Print("log call below the configured level", seconds, below, "ns", 1e9);
    const long written = 20000;
    seconds = Seconds([&] {
        for (long i = 0; i < written; ++i)
            logger.Log(LOG_LEVEL_ERROR, context, location, message, details);
    });
    Print("written log entry (file, flushed)", seconds, written, "us", 1e6);
    DeleteFileW(file.c_str());
}

void BenchRepository()
{
    CRepository repository;
    for (int i = 0; i < 100; ++i)
    {
        // The index keeps the 100 names distinct, and i % 4 picks the value's type, giving 25 each
        // of strings, longs, doubles and booleans.
        std::wstring name = L"ChannelProperty::" + std::to_wstring(i) + L"::Name";
        switch (i % 4)
        {
        case 0:
            repository.SetValue(name.c_str(), _variant_t(L"a value of moderate length"));
            break;
        case 1:
            repository.SetValue(name.c_str(), _variant_t(static_cast<long>(i)));
            break;
        case 2:
            repository.SetValue(name.c_str(), _variant_t(i * 0.5));
            break;
        default:
            repository.SetValue(name.c_str(), _variant_t(i % 2 == 0));
            break;
        }
    }
    const long rounds = 2000;
    // Each round also pays for creating and releasing the stream and for building and destroying
    // the loaded repository. The printed figure is per round of 100 values, not per value.
    double seconds = Seconds([&] {
        for (long r = 0; r < rounds; ++r)
        {
            IStream* stream = CStreamWrapper::CreateMemoryStream();
            {
                // The inner block ends the wrapper's life before the stream reference is released
                // below.
                CStreamWrapper wrapper(stream);
                repository.Save(wrapper);
                Rewind(stream);
                CRepository loaded;
                loaded.Load(wrapper);
            }
            stream->Release();
        }
    });
    Print("repository of 100 values, write + read", seconds, rounds, "us", 1e6);
}

void BenchLargeString()
{
    std::wstring text(512 * 1024, L'x'); // 1 MiB of UTF-16
    _bstr_t value(text.c_str());
    const long rounds = 50;
    double seconds = Seconds([&] {
        for (long r = 0; r < rounds; ++r)
        {
            IStream* stream = CStreamWrapper::CreateMemoryStream();
            {
                CStreamWrapper wrapper(stream);
                wrapper.WriteString(value);
                Rewind(stream);
                _bstr_t back = wrapper.ReadString();
            }
            stream->Release();
        }
    });
    Print("1 MiB string, write + read", seconds, rounds, "ms", 1e3);
}
} // namespace

// An exception from one benchmark skips the later ones and gives exit code 1. A logger that cannot
// be configured only prints a message, so the other benchmarks still run.
int main()
{
    ::CoInitialize(nullptr);
    try
    {
        BenchLogger();
        BenchRepository();
        BenchLargeString();
    }
    catch (...)
    {
        std::printf("benchmark failed\n");
        return 1;
    }
    ::CoUninitialize();
    return 0;
}
