// The option control: an enumerated parameter as a group of option (radio) buttons, one per choice of the layout,
// in rows or columns.
#pragma once

#include <windows.h>

#include <vector>

// Where the buttons of an option group go: `count` buttons of width x height, `spacing` apart, from (x0, 0), in
// rows (horizontal) or columns of `itemsEachLine` buttons; the last row (column) holds the rest. An items-each-line
// count of 0 means no wrapping, as the default 4294967295 does.
std::vector<POINT> OptionButtonPositions(size_t count, bool horizontal, unsigned int itemsEachLine, int x0,
                                         int width, int height, int spacing);
// The indices of the buttons that span the group with the label and the state icon: the last button of the first
// row (column) and, when there is more than one row (column), the first button of the last one. None without
// buttons.
std::vector<size_t> OptionBoundingButtons(size_t count, unsigned int itemsEachLine);
