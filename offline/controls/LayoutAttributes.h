// The layout attribute readers that both control factories share. Each reads one attribute (or a list of child
// elements) of a control element of the layout description, with its default and its conversion: "unsigned
// decimal" never fails (no digits give 0); CConversions::to_long / to_ulong and TextToBool raise their errors,
// which go on to the factory's caller. ReadLayoutEnableIconTooltip and ReadLayoutShowInstanceDatasetIcon are in
// controls/FdtControlFactory.h.
#pragma once

#include <windows.h>
#include <comdef.h>

#include "controls/parameters/BitEnumerator.h"
#include "controls/parameters/Choice.h"
#include "foundation/XMLTypes.h"

bool ReadLayoutEnabled(IXMLDOMNode* node);               // ./@enabled, "1" test, default "1"
int ReadLayoutControlId(IXMLDOMNode* node);              // ./@controlId; 0 or none: g_nextAutoControlId++
_bstr_t ReadLayoutLabel(IXMLDOMNode* node);
_bstr_t ReadLayoutUnit(IXMLDOMNode* node);
_bstr_t ReadLayoutTag(IXMLDOMNode* node);
CChoiceCollection ReadLayoutChoices(IXMLDOMNode* node);  // .//Choice: caption, tag, value 0
POINT ReadLayoutLocation(IXMLDOMNode* node);             // .//Location/@x, @y
bool ReadLayoutNewRow(IXMLDOMNode* node);                // .//Location/@newRow: false only for "0"
int ReadLayoutColumn(IXMLDOMNode* node);                 // .//Location/@column; any error gives 1
_bstr_t ReadLayoutImagePath(IXMLDOMNode* node);
int ReadLayoutResourceId(IXMLDOMNode* node);
SIZE ReadLayoutImageSize(IXMLDOMNode* node);             // ./@width, ./@height
int ReadLayoutActionId(IXMLDOMNode* node);               // default -1
int ReadLayoutControlWidth(IXMLDOMNode* node);           // ./OverwriteSize/@controlWidth, default -1
int ReadLayoutControlHeight(IXMLDOMNode* node);          // ./OverwriteSize/@controlHeight, default -1
int ReadLayoutLabelLines(IXMLDOMNode* node);             // ./OverwriteLabelLines/@labelLines, default 1
unsigned int ReadLayoutHelpContextId(IXMLDOMNode* node);
int ReadLayoutStringLength(IXMLDOMNode* node);           // default -1
int ReadLayoutGroupType(IXMLDOMNode* node);
bool ReadLayoutAutoSize(IXMLDOMNode* node);
bool ReadLayoutHorizontal(IXMLDOMNode* node);
unsigned int ReadLayoutItemsEachLine(IXMLDOMNode* node);  // default 4294967295
bool ReadLayoutIsPassword(IXMLDOMNode* node);
CBitEnumeratorList ReadLayoutBitEnumerators(IXMLDOMNode* node);  // .//BitEnumerator: label, tooltip, value
unsigned int ReadLayoutBitMask(IXMLDOMNode* node);

// A copy of the bitmap with every pixel of one colour (COLORREF) set to another, as a new 32 bits per pixel DIB
// section owned by the caller; null for a null bitmap or when no memory context can be made.
HBITMAP ReplaceBitmapColour(HBITMAP bitmap, COLORREF from, COLORREF to);
