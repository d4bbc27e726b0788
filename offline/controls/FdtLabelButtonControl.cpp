#include "controls/FdtLabelButtonControl.h"

int GrownButtonWidth(int width, double needed)
{
    while (width < needed) width += 75;
    return width;
}
