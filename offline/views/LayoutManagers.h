// The layout managers: they place a view's controls once all are made and tell the view how large its content is
// (which sets its scroll range). One column, two columns (with an optional etched divider), or the positions the
// controls gave themselves.
#pragma once

#include <windows.h>

#include <list>
#include <vector>

#include <comdef.h>

class ILayoutItem;
class ILayoutManager;

// The face of a generic view and of a tab page that the parser and the managers use.
class IApplicationViewLayout {
public:
    virtual ~IApplicationViewLayout() = default;
    virtual ILayoutManager* GetLayoutManager() = 0;
    // The view takes ownership.
    virtual void SetLayoutManager(ILayoutManager* manager) = 0;
    virtual void SetContentSize(const SIZE* size) = 0;
    // The view's window (the divider of two columns is its child).
    virtual HWND GetLayoutWindow() = 0;
};

class ILayoutManager {
public:
    virtual ~ILayoutManager() = default;
    // Appends an item; null is ignored. The manager never deletes its items.
    virtual void AddItem(ILayoutItem* item) = 0;
    // Places the items (the origin is the scroll offset) and reports the content size to the target.
    virtual void Arrange(const POINT* origin) = 0;
    virtual void SetTarget(IApplicationViewLayout* target) = 0;
};

class CSingleColumnLayout : public ILayoutManager {
public:
    void AddItem(ILayoutItem* item) override;
    void Arrange(const POINT* origin) override;
    void SetTarget(IApplicationViewLayout* target) override { target_ = target; }

private:
    std::list<ILayoutItem*> items_;
    IApplicationViewLayout* target_ = nullptr;
};

class CDoubleColumnLayout : public ILayoutManager {
public:
    ~CDoubleColumnLayout() override;
    void AddItem(ILayoutItem* item) override;
    void Arrange(const POINT* origin) override;
    void SetTarget(IApplicationViewLayout* target) override { target_ = target; }
    virtual void SetVerticalDivider(bool divider) { divider_ = divider; }
    virtual bool HasVerticalDivider() { return divider_; }
    HWND DividerWindow() const { return dividerWindow_; }

private:
    IApplicationViewLayout* target_ = nullptr;
    std::vector<ILayoutItem*> items_;
    HWND dividerWindow_ = nullptr;
    bool divider_ = false;
};

class CDummyLayout : public ILayoutManager {
public:
    void AddItem(ILayoutItem* item) override;
    void Arrange(const POINT* origin) override;
    void SetTarget(IApplicationViewLayout* target) override { target_ = target; }

private:
    std::list<ILayoutItem*> items_;
    int right_ = 0;
    int bottom_ = 0;
    IApplicationViewLayout* target_ = nullptr;
};

// Makes the manager a layout description names: "SingleColumnLayout", "DoubleColumnLayout" or "DummyLayout"
// (exactly so); null for any other name. The caller owns the result.
class CLayoutManagerFactory {
public:
    static CLayoutManagerFactory& GetInstance();
    ILayoutManager* CreateLayoutManager(const _bstr_t& name, IApplicationViewLayout* target, bool verticalDivider);
};
