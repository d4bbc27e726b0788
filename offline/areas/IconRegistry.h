// The icon registry: one module-wide table of icons by number, shared and counted by the controls of the process.
// Icons 1 to 45 are the resource library's icons of those numbers at 16 x 16, icon 46 its icon 43 at 32 x 32;
// other numbers hold icons registered at run time.
#pragma once

#include <windows.h>

extern const wchar_t kResourceLibraryName[];  // "CorlaneResources_1.2.1.dll"

// One more user; the first loads the resource library and its icons.
void AcquireIcons();
// One user less; the last destroys every icon and frees the library.
void ReleaseIcons();
// The icon of a number (the table keeps it), or null.
HICON GetIcon(int number);
// Stores the icon under the number (0: one above the highest number) and answers that number; 0 when the number
// is taken, and the icon then stays the caller's.
int RegisterIcon(HICON icon, int number);
// Loads a 16 x 16 icon file and registers it; -1 when the file does not load, 0 when the number is taken.
int LoadIconFromFile(const wchar_t* path, int number);
// Loads the resource library as a data file, from this module's folder or else by the system's search.
bool LoadResourceLibrary();
// Destroys every icon of the table and empties it.
void DestroyIcons();
