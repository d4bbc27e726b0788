#include "controls/FdtOptionControl.h"

namespace {

// Buttons per row (column); 0 stands for no wrapping.
size_t PerLine(unsigned int itemsEachLine)
{
    return itemsEachLine == 0 ? static_cast<size_t>(-1) : static_cast<size_t>(itemsEachLine);
}

}  // namespace

std::vector<POINT> OptionButtonPositions(size_t count, bool horizontal, unsigned int itemsEachLine, int x0,
                                         int width, int height, int spacing)
{
    const size_t perLine = PerLine(itemsEachLine);
    std::vector<POINT> positions;
    POINT at{x0, 0};
    for (size_t i = 0; i < count; ++i) {
        positions.push_back(at);
        const bool wrap = (i + 1) % perLine == 0;
        if (horizontal) {
            if (wrap) {
                at.x = x0;
                at.y += spacing + height;
            } else {
                at.x += spacing + width;
            }
        } else {
            if (wrap) {
                at.y = 0;
                at.x += spacing + width;
            } else {
                at.y += spacing + height;
            }
        }
    }
    return positions;
}

std::vector<size_t> OptionBoundingButtons(size_t count, unsigned int itemsEachLine)
{
    std::vector<size_t> indices;
    if (count == 0) return indices;
    const size_t perLine = PerLine(itemsEachLine);
    indices.push_back((count < perLine ? count : perLine) - 1);
    const size_t lines = (count - 1) / perLine + 1;
    if (lines > 1) indices.push_back((lines - 1) * perLine);
    return indices;
}
