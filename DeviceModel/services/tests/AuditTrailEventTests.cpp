// Audit-trail event documents, compared structurally with the expected documents.
#include "ModelTestSupport.h"

#include "DeviceModel/services/AuditTrailEvent.h"

#include "foundation/BaseException.h"
#include "foundation/Conversions.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"

namespace {

IXMLDOMDocument2Ptr Parse(const std::wstring& text)
{
    return GetXMLLoader()->LoadFromString(_bstr_t(text.c_str()), false, GetNullNamespaceManager());
}

// Leaves FDT and AuditTrailEvent open; each expected document appends its event element and both
// closing tags.
const wchar_t kHead[] = L"<FDT xmlns='x-schema:DTMAuditTrailSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
                        L"<AuditTrailEvent>";

TEST(AuditTrailEvent, BuildsFunctionAndVariableEventsFromAFreshDocumentEachTime)
{
    CTestApartment apartment;
    CAuditTrailEvent event;
    try {
        // Asking for the document before an Init call must throw error 528. The failure on the
        // next line is recorded only when no exception came.
        event.GetXML();
        ADD_FAILURE() << "no document yet";
    } catch (const CBaseException& e) {
        EXPECT_EQ(528, e.GetErrorCode());
    }

    CXMLComparer comparer;
    event.InitVariableEvent(L"Tag", L"OLD", L"NEW");
    EXPECT_EQ(CAuditTrailEvent::VariableEvent, event.GetEventType());
    EXPECT_TRUE(comparer.IsEqual(
        Parse(event.GetXML()),
        Parse(std::wstring(kHead) + L"<AuditTrailVariableEvent fdt:name='Tag'><ChangedFrom><AuditTrailVariable "
                                    L"fdt:display='OLD'/></ChangedFrom><ChangedTo><AuditTrailVariable fdt:display='NEW'/>"
                                    L"</ChangedTo></AuditTrailVariableEvent></AuditTrailEvent></FDT>")));

    // The padded row passes its length, 5, because the constructor from a plain literal would stop
    // at the first NUL; the event must then show only "TAG". In the control character row the
    // escapes end before "y", which is no hex digit, so U+0001 becomes U+FFFD between "x" and "y".
    const struct {
        const char* name;
        std::wstring text, shown;
    } cases[] = {
        {"plain", L"Upload started.", L"Upload started."},
        {"empty", L"", L""},
        {"markup characters", L"a<b & \"c\"", L"a<b & \"c\""},
        {"padded device text", std::wstring(L"TAG\0\0", 5), L"TAG"},
        {"control character", L"x\x01y", L"x\xFFFDy"},
    };
    for (const auto& c : cases) {
        // The same event object is reused on purpose: it last held a variable event, and every
        // Init must start from a new document.
        event.InitFunctionEvent(c.text);
        EXPECT_EQ(CAuditTrailEvent::FunctionEvent, event.GetEventType()) << c.name;
        IXMLDOMDocument2Ptr document = Parse(event.GetXML());
        // Finds leftovers of the earlier variable event, which the display check below would not
        // notice.
        EXPECT_EQ(0u, CXMLUtilities::SelectNodes(document, L"//AuditTrailVariableEvent").size()) << c.name;
        EXPECT_EQ(c.shown, ToWString(CXMLUtilities::GetAttributeValue(document, L"//AuditTrailFunctionEvent",
                                                                      L"fdt:display", true)))
            << c.name;
    }
    // After several function events the whole document is compared, so a second, accumulated event
    // element would show up as a difference.
    event.InitFunctionEvent(L"Download finished.");
    EXPECT_TRUE(comparer.IsEqual(Parse(event.GetXML()),
                                 Parse(std::wstring(kHead) + L"<AuditTrailFunctionEvent fdt:display='Download finished.'/>"
                                                             L"</AuditTrailEvent></FDT>")));
}

} // namespace
