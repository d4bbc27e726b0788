#pragma once
// Another DTM of the frame project, reached by its system tag through the own DTM's container services: loaded
// from the frame once, its parameter document fetched and set through its IDtmParameter (parameter path "FDT"),
// and given back to the frame when the proxy ends. An automatic object of the method that uses it.

#include <comutil.h>
#include <unknwn.h>

#include "comkit/ComPtr.h"
#include "fdt100.h"

class IContainerServices;
class CBusInformation;
class CDTMParameterDocumentImpl;

class CDTMProxy {
public:
    // The container services are not owned and must outlive the proxy. Nothing is loaded yet.
    CDTMProxy(IContainerServices* containerServices, const _bstr_t& systemTag);
    virtual ~CDTMProxy();
    CDTMProxy(const CDTMProxy&) = delete;
    CDTMProxy& operator=(const CDTMProxy&) = delete;

    const _bstr_t& GetSystemTag() const { return m_systemTag; }

    // The other DTM with a new reference for the caller; the frame is asked only once. 539 when the frame
    // does not know the system tag.
    IUnknown* LoadDTM();
    // Gives a loaded DTM back to the frame (one ReleaseDTMForSystemTag per load); nothing when none is loaded.
    void ReleaseDTM();

    // The other DTM's whole parameter document as it answers it (the empty text when its call fails); 540 with
    // the details "IDtmParameter" for a DTM without that face.
    _bstr_t GetParameterText();
    // Hands the text to the other DTM as its parameter document; 541 unless it answers VARIANT_TRUE.
    void SetParameterText(const _bstr_t& text);

    // The other DTM's current parameter document into the given one, loaded as it is (untranslated: a text key
    // such as "{Tank1}" in it must go back to the other DTM unchanged).
    void GetBusInformation(CDTMParameterDocumentImpl& document);
    // The document's text as the other DTM's parameter document; 541 unless it accepts it.
    void SetParameterDocument(CDTMParameterDocumentImpl& document);
    // Writes the bus information into the other DTM's parameter document and checks it by reading the document
    // back; 541 when it is refused or reports another address afterwards.
    void SetBusInformation(CBusInformation& busInformation);

private:
    comkit::ComPtr<IDtmParameter> ParameterFace();

    _bstr_t m_systemTag;
    IContainerServices* m_containerServices;
    comkit::ComPtr<IUnknown> m_dtm;
};
