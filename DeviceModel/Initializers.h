// Initializers: the device description is code that the device model runs once at start-up. Each piece is an
// object with one operation, Initialize, built with the collaborators it fills; it owns none of them.
#pragma once

class CCommandAssembler;
class CCommandSelector;
class ICommonServices;
class IDownloadService;
class IMenuBuilder;
class IMethodEnvironment;
class IOperations;
class IUploadService;
class IVirtualMemory;

class IInitializer {
public:
    virtual ~IInitializer() = default;
    virtual void Initialize() = 0;
};

// Declares parameters in one store. With common services the parameter factory registers the names.
class CParameterInitializerBase : public IInitializer {
public:
    CParameterInitializerBase(IVirtualMemory* store, ICommonServices* commonServices, IOperations* operations)
        : m_store(store), m_commonServices(commonServices), m_operations(operations)
    {
    }

protected:
    IVirtualMemory* m_store;
    ICommonServices* m_commonServices;
    IOperations* m_operations;
};

// Puts parameter ids on the upload and download services' lists.
class CCommunicationServiceInitializerBase : public IInitializer {
public:
    CCommunicationServiceInitializerBase(IUploadService* uploadService, IDownloadService* downloadService)
        : m_uploadService(uploadService), m_downloadService(downloadService)
    {
    }

protected:
    IUploadService* m_uploadService;
    IDownloadService* m_downloadService;
};

// Declares commands (through the assembler) and the commands of parameters (through the selector).
class CCommandInitializerBase : public IInitializer {
public:
    CCommandInitializerBase(CCommandAssembler* commandAssembler, CCommandSelector* commandSelector)
        : m_commandAssembler(commandAssembler), m_commandSelector(commandSelector)
    {
    }

protected:
    CCommandAssembler* m_commandAssembler;
    CCommandSelector* m_commandSelector;
};

// Creates device methods in the method environment.
class CMethodInitializerBase : public IInitializer {
public:
    explicit CMethodInitializerBase(IMethodEnvironment* methodEnvironment) : m_methodEnvironment(methodEnvironment) {}

protected:
    IMethodEnvironment* m_methodEnvironment;
};

// Declares menus through the menu builder's building face.
class CMenuInitializerBase : public IInitializer {
public:
    explicit CMenuInitializerBase(IMenuBuilder* menuBuilder) : m_menuBuilder(menuBuilder) {}

protected:
    IMenuBuilder* m_menuBuilder;
};
