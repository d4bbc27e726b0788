// The UI events: small objects that a control, a view or an area builds, hands to the controller's DispatchEvent
// and reads back afterwards (a message for the control, a decision). Each knows its own handler of
// IUIEventCallback. The abstract classes fix the accessors; the Impl classes hold the fields.
#pragma once

#include <comdef.h>

#include "controls/parameters/Choice.h"
#include "shell/UIInterfaces.h"

class CUIEventBase {
public:
    explicit CUIEventBase(long kind) : kind_(kind) {}
    virtual ~CUIEventBase() = default;
    virtual bool Accept(IUIEventCallback& callback) = 0;

    long GetKind() const { return kind_; }
    // The message the handler leaves for the raiser.
    void SetMessage(const _bstr_t& text)
    {
        hasMessage_ = 1;
        message_ = text;
    }
    bool HasMessage() const { return hasMessage_ != 0; }
    _bstr_t GetMessage() const { return message_; }

private:
    long kind_;
    long hasMessage_ = 0;
    _bstr_t message_;
};

// The kinds.
enum : long {
    kTextDataSetEvent = 2,
    kActionEvent = 3,
    kStatusAreaEvent = 4,
    kViewRequestEvent = 5,
    kComboBoxSetEvent = 7,
    kBitEnumSetEvent = 9,
    kViewActivatedEvent = 10,
    kGenericSetEvent = 11,
    kOptionSetEvent = 13,
    kViewChangingEvent = 14,
};

// --- The abstract events -------------------------------------------------------------------------------------

class CTextDataSetEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    virtual long GetControlId() const = 0;
    virtual _bstr_t GetTag() const = 0;
    virtual _bstr_t GetNewText() const = 0;
    virtual bool IsValid() const = 0;
    virtual bool ShowInstanceDatasetIcon() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnTextDataSetEvent(*this); }
};

class CActionEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetActionId() const = 0;
    virtual long GetState() const = 0;
    virtual void SetState(long state) = 0;
    virtual _bstr_t GetActionText() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnActionEvent(*this); }
};

class CStatusAreaEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetPane() const = 0;
    virtual long GetValue() const = 0;
    virtual void SetValue(long value) = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnStatusAreaEvent(*this); }
};

class CViewRequestEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnViewRequestEvent(*this); }
};

class CComboBoxSetEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    virtual long GetControlId() const = 0;
    virtual _bstr_t GetTag() const = 0;
    virtual CChoice GetChoice() const = 0;
    virtual long GetIndex() const = 0;
    virtual bool ShowInstanceDatasetIcon() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnComboBoxSetEvent(*this); }
};

class CBitEnumSetEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    virtual long GetControlId() const = 0;
    virtual _bstr_t GetTag() const = 0;
    virtual unsigned long GetValue() const = 0;
    virtual bool IsValid() const = 0;
    virtual bool ShowInstanceDatasetIcon() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnBitEnumSetEvent(*this); }
};

class CViewActivatedEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnViewActivatedEvent(*this); }
};

class CGenericSetEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    virtual long GetControlId() const = 0;
    virtual _bstr_t GetTag() const = 0;
    virtual _bstr_t GetNewText() const = 0;
    virtual bool IsValid() const = 0;
    virtual bool ShowInstanceDatasetIcon() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnGenericSetEvent(*this); }
};

class COptionSetEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetViewId() const = 0;
    virtual long GetControlId() const = 0;
    virtual _bstr_t GetTag() const = 0;
    virtual CChoice GetChoice() const = 0;
    virtual bool ShowInstanceDatasetIcon() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnOptionSetEvent(*this); }
};

class CViewChangingEvent : public CUIEventBase {
public:
    using CUIEventBase::CUIEventBase;
    virtual long GetNewViewId() const = 0;
    virtual long GetOldViewId() const = 0;
    virtual void SetAllowed(bool allowed) = 0;
    virtual bool IsAllowed() const = 0;
    bool Accept(IUIEventCallback& callback) override { return callback.OnViewChangingEvent(*this); }
};

// --- The implementations ---------------------------------------------------------------------------------------

// The fields that the text, generic and bit-enumerated events share.
template <class Base, long Kind, class Value>
class CValueEventImpl : public Base {
public:
    CValueEventImpl(long viewId, long controlId, const _bstr_t& tag, Value value, bool valid, bool showIcon)
        : Base(Kind), viewId_(viewId), controlId_(controlId), tag_(tag), value_(value), valid_(valid),
          showIcon_(showIcon)
    {
    }
    long GetViewId() const override { return viewId_; }
    long GetControlId() const override { return controlId_; }
    _bstr_t GetTag() const override { return tag_; }
    bool IsValid() const override { return valid_; }
    bool ShowInstanceDatasetIcon() const override { return showIcon_; }

protected:
    long viewId_;
    long controlId_;
    _bstr_t tag_;
    Value value_;
    bool valid_;
    bool showIcon_;
};

class CTextDataSetEventImpl : public CValueEventImpl<CTextDataSetEvent, kTextDataSetEvent, _bstr_t> {
public:
    using CValueEventImpl::CValueEventImpl;
    _bstr_t GetNewText() const override { return value_; }
};

class CGenericSetEventImpl : public CValueEventImpl<CGenericSetEvent, kGenericSetEvent, _bstr_t> {
public:
    using CValueEventImpl::CValueEventImpl;
    _bstr_t GetNewText() const override { return value_; }
};

class CBitEnumSetEventImpl : public CValueEventImpl<CBitEnumSetEvent, kBitEnumSetEvent, unsigned long> {
public:
    using CValueEventImpl::CValueEventImpl;
    unsigned long GetValue() const override { return value_; }
};

class CActionEventImpl : public CActionEvent {
public:
    explicit CActionEventImpl(long actionId, const _bstr_t& text = _bstr_t(L""))
        : CActionEvent(kActionEvent), actionId_(actionId), actionText_(text)
    {
    }
    long GetActionId() const override { return actionId_; }
    long GetState() const override { return state_; }
    void SetState(long state) override { state_ = state; }
    _bstr_t GetActionText() const override { return actionText_; }
    void SetActionText(const _bstr_t& text) { actionText_ = text; }

private:
    long actionId_;
    long state_ = 2;
    _bstr_t actionText_;
};

class CStatusAreaEventImpl : public CStatusAreaEvent {
public:
    explicit CStatusAreaEventImpl(long pane) : CStatusAreaEvent(kStatusAreaEvent), pane_(pane) {}
    long GetPane() const override { return pane_; }
    long GetValue() const override { return value_; }
    void SetValue(long value) override { value_ = value; }

private:
    long pane_;
    long value_ = 0;
};

class CViewRequestEventImpl : public CViewRequestEvent {
public:
    explicit CViewRequestEventImpl(long viewId) : CViewRequestEvent(kViewRequestEvent), viewId_(viewId) {}
    long GetViewId() const override { return viewId_; }

private:
    long viewId_;
};

class CViewActivatedEventImpl : public CViewActivatedEvent {
public:
    explicit CViewActivatedEventImpl(long viewId) : CViewActivatedEvent(kViewActivatedEvent), viewId_(viewId) {}
    long GetViewId() const override { return viewId_; }

private:
    long viewId_;
};

class CComboBoxSetEventImpl : public CComboBoxSetEvent {
public:
    CComboBoxSetEventImpl(long viewId, long controlId, long index, const _bstr_t& tag, const CChoice& choice,
                          bool showIcon)
        : CComboBoxSetEvent(kComboBoxSetEvent), viewId_(viewId), controlId_(controlId), index_(index), tag_(tag),
          choice_(choice), showIcon_(showIcon)
    {
    }
    long GetViewId() const override { return viewId_; }
    long GetControlId() const override { return controlId_; }
    _bstr_t GetTag() const override { return tag_; }
    CChoice GetChoice() const override { return choice_; }
    long GetIndex() const override { return index_; }
    bool ShowInstanceDatasetIcon() const override { return showIcon_; }

private:
    long viewId_;
    long controlId_;
    long index_;
    _bstr_t tag_;
    CChoice choice_;
    bool showIcon_;
};

class COptionSetEventImpl : public COptionSetEvent {
public:
    COptionSetEventImpl(long viewId, long controlId, const _bstr_t& tag, const CChoice& choice, bool showIcon)
        : COptionSetEvent(kOptionSetEvent), viewId_(viewId), controlId_(controlId), tag_(tag), choice_(choice),
          showIcon_(showIcon)
    {
    }
    long GetViewId() const override { return viewId_; }
    long GetControlId() const override { return controlId_; }
    _bstr_t GetTag() const override { return tag_; }
    CChoice GetChoice() const override { return choice_; }
    bool ShowInstanceDatasetIcon() const override { return showIcon_; }

private:
    long viewId_;
    long controlId_;
    _bstr_t tag_;
    CChoice choice_;
    bool showIcon_;
};

class CViewChangingEventImpl : public CViewChangingEvent {
public:
    CViewChangingEventImpl(long oldViewId, long newViewId)
        : CViewChangingEvent(kViewChangingEvent), oldViewId_(oldViewId), newViewId_(newViewId)
    {
    }
    long GetNewViewId() const override { return newViewId_; }
    long GetOldViewId() const override { return oldViewId_; }
    void SetAllowed(bool allowed) override { allowed_ = allowed; }
    bool IsAllowed() const override { return allowed_; }

private:
    long oldViewId_;
    long newViewId_;
    bool allowed_ = true;
};
