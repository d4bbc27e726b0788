#pragma once
// The process-wide XML loader: documents parsed as foundation/XMLParse.h says, parse reports, the
// schema cache of the FDT frame's schemas and the namespace managers that bind query prefixes.

#include "foundation/AutoLock.h"
#include "foundation/XMLParse.h"
#include "foundation/XMLTypes.h"

#include <vector>

// Binds namespace prefixes for XPath queries on a freshly loaded document.
class INamespaceManager
{
public:
    virtual ~INamespaceManager() {}
    virtual void ApplyTo(IXMLDOMDocument2Ptr document) const = 0;
    virtual void AddNamespace(_bstr_t prefix, _bstr_t uri) = 0;
};

// Sets no prefixes.
class CNullNamespaceManager : public INamespaceManager
{
public:
    void ApplyTo(IXMLDOMDocument2Ptr document) const override;
    void AddNamespace(_bstr_t prefix, _bstr_t uri) override;
};

// Prefixes added one by one by its owner before the load.
class CNamespaceManager : public INamespaceManager
{
public:
    CNamespaceManager();
    void ApplyTo(IXMLDOMDocument2Ptr document) const override;
    void AddNamespace(_bstr_t prefix, _bstr_t uri) override;
    const _bstr_t& GetNamespaces() const { return m_namespaces; }

private:
    _bstr_t m_namespaces;
};

// The prefixes of the FDT documents: fdt, dtmInfo, appId, func and ops.
class CFdtCommonNamespaceManager : public INamespaceManager
{
public:
    CFdtCommonNamespaceManager();
    void ApplyTo(IXMLDOMDocument2Ptr document) const override;
    void AddNamespace(_bstr_t prefix, _bstr_t uri) override;
    const _bstr_t& GetNamespaces() const { return m_namespaces; }

private:
    _bstr_t m_namespaces;
};

// The module-wide namespace managers.
const CNullNamespaceManager& GetNullNamespaceManager();
const CFdtCommonNamespaceManager& GetFdtCommonNamespaceManager();

// Namespace URI of the FDT data types schema (prefix fdt).
extern const wchar_t* const FDT_DATATYPES_NAMESPACE;

class CXMLLoader
{
public:
    // Parses the text; false (and a level-2 log entry) when it does not parse or validate.
    virtual bool IsValid(const _bstr_t& location, const _bstr_t& xml, bool validate) = 0;
    // As IsValid, but throws CBaseException 526 instead of logging.
    virtual void Validate(const _bstr_t& location, const _bstr_t& xml, bool validate) = 0;
    // Loads a document; a parse failure throws CBaseException 526 with the parse report as details.
    virtual IXMLDOMDocument2Ptr LoadFromFile(const _bstr_t& path, bool validate,
                                             const INamespaceManager& namespaces) = 0;
    virtual IXMLDOMDocument2Ptr LoadFromString(const _bstr_t& xml, bool validate,
                                               const INamespaceManager& namespaces) = 0;
    // The parse report of the last failed load.
    virtual _bstr_t GetLastError() = 0;
    virtual void ReleaseSchemaCache() = 0;
    virtual IXMLDOMSchemaCollectionPtr GetSchemaCache() = 0;
    virtual void SetSchemaCache(IXMLDOMSchemaCollectionPtr cache) = 0;
    // Adds folder + name for every name; true when at least one schema was added.
    virtual bool AddSchemas(const _bstr_t& folder, const std::vector<_bstr_t>& fileNames) = 0;
    // Adds every *.xml of the folder (which ends with a path separator); true when one was added.
    virtual bool AddSchemasFromDirectory(const _bstr_t& folder, bool recursive) = 0;
    // Throws CBaseException 526 unless the document declares the namespace URI.
    virtual void CheckNamespace(IXMLDOMDocument2Ptr document, const _bstr_t& namespaceUri) = 0;
    virtual void SetResolveExternals(bool resolve) = 0;
    virtual ~CXMLLoader() {}
};

class CLogger;

class CXMLLoaderImpl : public CXMLLoader
{
public:
    // Warnings and refused schemas go to the given logger, or to the module's logger (GetLogger).
    explicit CXMLLoaderImpl(CLogger* logger = nullptr);
    ~CXMLLoaderImpl() override;

    bool IsValid(const _bstr_t& location, const _bstr_t& xml, bool validate) override;
    void Validate(const _bstr_t& location, const _bstr_t& xml, bool validate) override;
    IXMLDOMDocument2Ptr LoadFromFile(const _bstr_t& path, bool validate,
                                     const INamespaceManager& namespaces) override;
    IXMLDOMDocument2Ptr LoadFromString(const _bstr_t& xml, bool validate,
                                       const INamespaceManager& namespaces) override;
    _bstr_t GetLastError() override;
    void ReleaseSchemaCache() override;
    IXMLDOMSchemaCollectionPtr GetSchemaCache() override;
    void SetSchemaCache(IXMLDOMSchemaCollectionPtr cache) override;
    bool AddSchemas(const _bstr_t& folder, const std::vector<_bstr_t>& fileNames) override;
    bool AddSchemasFromDirectory(const _bstr_t& folder, bool recursive) override;
    void CheckNamespace(IXMLDOMDocument2Ptr document, const _bstr_t& namespaceUri) override;
    void SetResolveExternals(bool resolve) override;

    IXMLDOMDocument2Ptr CreateDOMDocument(bool validate);
    bool AddSchema(const _bstr_t& path);
    void ReportParseError(IXMLDOMDocument2Ptr document);
    static void CollectSchemaFiles(const _bstr_t& folder, bool recursive, std::vector<_bstr_t>& files);
    void ClearLastError();
    static _bstr_t GetFileNameFromPath(const _bstr_t& path);

private:
    CXMLLoaderImpl(const CXMLLoaderImpl&) = delete;
    CXMLLoaderImpl& operator=(const CXMLLoaderImpl&) = delete;

    bool CreateSchemaCache();
    bool IsSchemaRegistered(const _bstr_t& uri);
    CLogger* Logger() const;
    void Refuse(const _bstr_t& report);
    void CheckValidity(IXMLDOMDocument2Ptr document, bool validate);
    IXMLDOMDocument2Ptr AfterParse(IXMLDOMDocument2Ptr document, XmlParseResult result, const wchar_t* function,
                                   bool validate, const INamespaceManager& namespaces);
    void ReportParseError(IXMLDOMParseErrorPtr parseError);

    _bstr_t m_lastError;
    IXMLDOMSchemaCollectionPtr m_schemaCache;
    Threading::CCriticalSection m_lock;
    bool m_resolveExternals;
    CLogger* m_logger;
};

// The one loader of the module. Never fails, takes no lock.
CXMLLoader* GetXMLLoader();
