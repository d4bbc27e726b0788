// What a layout manager needs of a control to place it: its size and position, moving it, its group, new-row flag
// and column, and the width of the finished layout.
#pragma once

#include <windows.h>

class ILayoutItem {
public:
    virtual ~ILayoutItem() = default;
    virtual SIZE GetSize() = 0;
    virtual POINT GetPosition() = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual int GetGroup() { return groupType_; }
    // Called by the layout managers after each MoveTo.
    virtual void OnMoved() {}
    virtual bool IsNewRow() { return newRow_; }
    virtual void SetNewRow(bool newRow) { newRow_ = newRow; }
    virtual int GetColumn() { return column_; }
    virtual void SetColumn(int column) { column_ = column; }
    virtual void SetLayoutWidth(int width) = 0;

protected:
    int groupType_ = 0;
    bool newRow_ = true;
    int column_ = 0;
};
