/*
 * Builds one complete branding document as a string, with smaller XML documents nested inside it.
 * BrandingFile supplies the frame and inserts the results of InformationTemplate and
 * DeviceTypeText as child elements, unescaped. The functions keep no state, so each call returns
 * the same text for the same arguments.
 */
#pragma once
// Branding files for the tests and the benchmark: device type names with an apostrophe and a double
// quote, relative, absolute, network and forward-slash paths, ident entries differing in letter case and
// one without protocolId, a device type without icon path.

#include <string>

namespace brandingtest {

// The name goes unescaped into an attribute in double quotes, so the caller has to pass a double
// quote as &quot; while an apostrophe can stay as it is.
inline std::string DeviceTypeText(const char* id, const char* name) {
    return std::string("<fdt:DtmDeviceType xmlns:fdt='x-schema:FDTDataTypesSchema.xml' dtmDevTypeID='") + id +
           "'><fdt:VersionInformation name=\"" + name +
           "\" vendor='V' version='1.0' date='2020-01-01'/><fdt:BusCategories><fdt:BusCategory "
           "busCategory='036D1498-387B-11D4-86E1-00E0987270B9'/></fdt:BusCategories></fdt:DtmDeviceType>";
}

// There is no XML declaration because the text is inserted in the middle of BrandingFile's
// document, where one is not allowed. The root declares its own namespaces, so the fragment also
// parses alone.
inline std::string InformationTemplate() {
    return "<FDT xmlns='x-schema:DTMInformationSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
           "<DtmInfo><FDTVersion major='1' minor='2'/>"
           "<fdt:VersionInformation name='Kavor DTM' vendor='V' version='1.2.3' date='2020-01-01'/>"
           "</DtmInfo></FDT>";
}

inline std::string BrandingFile() {
    // Starting with a std::string makes each + append to it; two literals could not be added. The
    // FDT ids differ between the ident entries, so a test can tell which was picked: "lower" and
    // "upper" belong to protocol ids that differ in letter case alone.
    return std::string("<?xml version='1.0' encoding='utf-8'?>\n<DTMBrandingData>"
                       "<CompanyLogo path='Images\\logo.bmp' homePage='www.example.invalid/home'/>"
                       "<AboutFile path='C:\\About\\about.htm'/>"
                       "<DTMInformationXML>") +
           InformationTemplate() +
           "</DTMInformationXML><SupportedDeviceTypes>"
           "<DeviceType name=\"Kavor O'Neil\">"
           "<DeviceIcon path='\\\\server\\share\\k.ico'/><DevicePicture path='C:/Pictures/k.bmp'/>"
           "<LargeDevicePicture path='large1.bmp'/>"
           "<DeviceTypeInfoXML>" +
           DeviceTypeText("KV1", "Kavor O'Neil") +
           "</DeviceTypeInfoXML>"
           "<DTMDeviceIdentInfoXML protocolId='036d1498-aaaa'><FDT id='lower'/></DTMDeviceIdentInfoXML>"
           "<DTMDeviceIdentInfoXML protocolId='036D1498-AAAA'><FDT id='upper'/></DTMDeviceIdentInfoXML>"
           "</DeviceType>"
           "<DeviceType name='Kavor \"Quote\"'>"
           "<DeviceIcon path='q.ico'/><LargeDevicePicture path=''/>"
           "<DeviceTypeInfoXML>" +
           DeviceTypeText("KV2", "Kavor &quot;Quote&quot;") +
           "</DeviceTypeInfoXML>"
           "<DTMDeviceIdentInfoXML><FDT id='noid'/></DTMDeviceIdentInfoXML>"
           "<DTMDeviceIdentInfoXML protocolId='P2'><FDT id='p2'/></DTMDeviceIdentInfoXML>"
           "</DeviceType>"
           "<DeviceType name='Plain'><DeviceIcon/><DeviceTypeInfoXML>" +
           DeviceTypeText("KV3", "Plain") +
           "</DeviceTypeInfoXML></DeviceType>"
           "</SupportedDeviceTypes></DTMBrandingData>";
}

}  // namespace brandingtest
