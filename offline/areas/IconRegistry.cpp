/*
 * Keeps a use count, the resource library's handle and a table of icons by number, shared through
 * ModuleObjects(). The first AcquireIcons loads the library and fills the table; the last
 * ReleaseIcons empties it, so a handle got from GetIcon must not be used after that. Icons added
 * at run time go into the same table and are destroyed with it.
 */
#include "areas/IconRegistry.h"

#include "comkit/Object.h"
#include "foundation/PathUtilities.h"
#include "shell/ModuleObjects.h"

const wchar_t kResourceLibraryName[] = L"CorlaneResources_1.2.1.dll";

namespace {

auto& Icons()
{
    return offline::ModuleObjects().icons;
}

HICON LoadLibraryIcon(HMODULE library, int resource, int size)
{
    return static_cast<HICON>(::LoadImageW(library, MAKEINTRESOURCEW(resource), IMAGE_ICON, size, size,
                                           LR_DEFAULTCOLOR));
}

}  // namespace

bool LoadResourceLibrary()
{
    auto& icons = Icons();
    if (icons.library) return false;
    const DWORD flags = LOAD_LIBRARY_AS_DATAFILE;
    _bstr_t besideModule = GetModuleDirectory(comkit::ModuleInstance()) + kResourceLibraryName;
    icons.library = ::LoadLibraryExW(besideModule, nullptr, flags);
    if (!icons.library) icons.library = ::LoadLibraryExW(kResourceLibraryName, nullptr, flags);
    return icons.library != nullptr;
}

void AcquireIcons()
{
    auto& icons = Icons();
    if (++icons.useCount > 1) return;
    if (!LoadResourceLibrary()) return;
    // A load that fails still stores a null entry, so RegisterIcon treats that number as taken.
    for (int number = 1; number <= 45; ++number) icons.table[number] = LoadLibraryIcon(icons.library, number, 16);
    icons.table[46] = LoadLibraryIcon(icons.library, 43, 32);
}

void DestroyIcons()
{
    auto& icons = Icons();
    for (auto& entry : icons.table) {
        if (entry.second) ::DestroyIcon(entry.second);
    }
    icons.table.clear();
}

void ReleaseIcons()
{
    auto& icons = Icons();
    // The old count is tested: 2 becomes 1 and the icons stay, 1 becomes 0 and they go. A surplus
    // call would leave -1, which the next line sets back to 0.
    if (icons.useCount-- >= 2) return;
    if (icons.useCount < 0) icons.useCount = 0;
    DestroyIcons();
    if (icons.library) ::FreeLibrary(icons.library);
    icons.library = nullptr;
}

HICON GetIcon(int number)
{
    auto& table = Icons().table;
    auto it = table.find(number);
    return it == table.end() ? nullptr : it->second;
}

int RegisterIcon(HICON icon, int number)
{
    auto& table = Icons().table;
    if (number == 0) {
        // With entries 1 to 46 in the table the next number is 47.
        number = table.empty() ? 1 : table.rbegin()->first + 1;
    } else if (table.count(number)) {
        return 0;
    }
    table[number] = icon;
    return number;
}

int LoadIconFromFile(const wchar_t* path, int number)
{
    HICON icon = static_cast<HICON>(::LoadImageW(nullptr, path, IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    if (!icon) return -1;
    int stored = RegisterIcon(icon, number);
    if (stored == 0) ::DestroyIcon(icon);  // refused: nobody else holds it
    return stored;
}
