// Device-specific logic attached to a primitive parameter that recomputes what depends on its value. The
// parameter owns its updaters and runs them after edits (OnValuesChanged) and receptions (OnValuesReceived).
#pragma once

class IMenuBuilder;

class CUpdaterBase {
public:
    virtual ~CUpdaterBase() = default;
    virtual void OnValuesChanged() = 0;
    virtual void OnValuesReceived() = 0;
    void SetMenuBuilder(IMenuBuilder* menuBuilder) { m_menuBuilder = menuBuilder; }
    IMenuBuilder* GetMenuBuilder() const { return m_menuBuilder; }

private:
    IMenuBuilder* m_menuBuilder = nullptr;
};

// An updater whose work comes in two steps.
class CExtendedUpdater : public CUpdaterBase {
public:
    virtual void RunSteps()
    {
        FirstStep();
        SecondStep();
    }
    virtual void FirstStep() = 0;
    virtual void SecondStep() = 0;
};

// Starting point for a device-specific updater: both steps do nothing; the two notifications stay to be written.
class CUpdaterExample : public CExtendedUpdater {
public:
    void FirstStep() override {}
    void SecondStep() override {}
};
