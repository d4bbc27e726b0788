// The DTM information document as a frame's GetInformation gets it (branding template loaded, device
// types attached, icons added, text taken) and the supported-device-type check, on the test branding
// file. Run by hand: wine devicemodel_branding_bench.exe
#include "DeviceModel/services/BrandingManager.h"
#include "DeviceModel/tests/BrandingFixture.h"
#include "dtm/documents/DTMInformationDocument.h"
#include "dtm/documents/DeviceType.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

// Loads the test branding text from a temporary file into a branding manager and prints the mean
// milliseconds per call of two bodies. Measure runs a body once untimed, then divides the time of
// the whole loop by the iteration count. The first body creates a new document in each iteration;
// the second reuses one document loaded beforehand, so that only the check is timed. The inner
// block of main destroys the documents and the manager before CoUninitialize runs.
void Measure(const char* name, long iterations, const std::function<void()>& body)
{
    body(); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) body();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / iterations;
    std::printf("%-44s %10.3f ms/op  (%ld ops, target < 10 ms)\n", name, ms, iterations);
}

// get_xml hands over a BSTR that the caller must free. The false makes the _bstr_t take ownership
// instead of copying, so the string is freed exactly once.
_bstr_t XmlOf(IXMLDOMNodePtr node)
{
    BSTR raw = nullptr;
    node->get_xml(&raw);
    return _bstr_t(raw, false);
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring path = std::wstring(temp) + L"kavor_branding_bench.xml";
        const std::string content = brandingtest::BrandingFile();
        // Share mode 0 keeps the file closed to other opens while this handle lives, so
        // CloseHandle has to come before Initialize reads the path. CREATE_ALWAYS replaces a file
        // left by an earlier run.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);

        CBrandingManager branding;
        if (!branding.Initialize(path.c_str())) {
            std::printf("branding file not loaded\n");
            return 1;
        }
        Measure("information document (GetInformation)", 200, [&] {
            CDTMInformationDocumentImpl document;
            document.LoadTemplate(XmlOf(branding.GetDTMInformation()));
            for (int index = 0; index < document.GetDeviceTypeCount(); ++index) {
                CDeviceType type;
                document.GetDeviceType(index, type);
                const _bstr_t icon = branding.GetDeviceIconPath(type.GetVerInfo_Name());
                // A device type for which the manager gives an empty path gets no icon.
                if (icon.length() > 0)
                    type.AddDeviceIcon(3, icon);
            }
            document.GetXML();
        });
        CDeviceType asked(_bstr_t(("<FDT xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>" +
                                   brandingtest::DeviceTypeText("KV3", "Plain") + "</FDT>").c_str()),
                          nullptr);
        std::unique_ptr<CDTMInformationDocument> check(CreateDTMInformationDocument());
        check->LoadTemplate(XmlOf(branding.GetDTMInformation()));
        Measure("IsDeviceTypeSupported (last of three)", 1000, [&] { check->IsDeviceTypeSupported(asked); });
        DeleteFileW(path.c_str());
    }
    CoUninitialize();
    return 0;
}
