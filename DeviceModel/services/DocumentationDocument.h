#pragma once
// The documentation service's document: the DTM's documentation document class behind the service's face.

#include "DeviceModel/services/DocumentationService.h"

// A factory of documentation documents written by CDocumentation.
DocumentationDocumentFactory MakeDocumentationDocumentFactory();
