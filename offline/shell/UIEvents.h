// The UI events: small objects that a control, a view or an area builds, hands to the controller's DispatchEvent
// and reads back afterwards (a message for the control, a decision). Each knows its own handler of
// IUIEventCallback. The events of one shape share one template; the Impl names are the same classes, kept for
// the code that builds an event under them.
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

// --- The shapes ---------------------------------------------------------------------------------------------------

// An event of one kind, handed to its own handler of IUIEventCallback.
template <class Event, long Kind, bool (IUIEventCallback::*Handler)(Event&)>
class CUIEvent : public CUIEventBase {
public:
    CUIEvent() : CUIEventBase(Kind) {}
    bool Accept(IUIEventCallback& callback) override { return (callback.*Handler)(static_cast<Event&>(*this)); }
};

// An event about one view.
template <class Event, long Kind, bool (IUIEventCallback::*Handler)(Event&)>
class CViewEvent : public CUIEvent<Event, Kind, Handler> {
public:
    explicit CViewEvent(long viewId) : viewId_(viewId) {}
    long GetViewId() const { return viewId_; }

private:
    long viewId_;
};

// A control's new value: the control and its view, the tag of its parameter, the value, and whether the control
// shows the instance data set icon.
template <class Event, long Kind, bool (IUIEventCallback::*Handler)(Event&), class Value>
class CControlSetEvent : public CUIEvent<Event, Kind, Handler> {
public:
    CControlSetEvent(long viewId, long controlId, const _bstr_t& tag, const Value& value, bool showIcon)
        : viewId_(viewId), controlId_(controlId), tag_(tag), value_(value), showIcon_(showIcon)
    {
    }
    long GetViewId() const { return viewId_; }
    long GetControlId() const { return controlId_; }
    _bstr_t GetTag() const { return tag_; }
    bool ShowInstanceDatasetIcon() const { return showIcon_; }

protected:
    const Value& StoredValue() const { return value_; }

private:
    long viewId_;
    long controlId_;
    _bstr_t tag_;
    Value value_;
    bool showIcon_;
};

// A control's new value together with whether the control found it valid.
template <class Event, long Kind, bool (IUIEventCallback::*Handler)(Event&), class Value>
class CCheckedSetEvent : public CControlSetEvent<Event, Kind, Handler, Value> {
public:
    CCheckedSetEvent(long viewId, long controlId, const _bstr_t& tag, const Value& value, bool valid, bool showIcon)
        : CControlSetEvent<Event, Kind, Handler, Value>(viewId, controlId, tag, value, showIcon), valid_(valid)
    {
    }
    bool IsValid() const { return valid_; }

private:
    bool valid_;
};

// --- The events ---------------------------------------------------------------------------------------------------

class CTextDataSetEvent
    : public CCheckedSetEvent<CTextDataSetEvent, kTextDataSetEvent, &IUIEventCallback::OnTextDataSetEvent, _bstr_t> {
public:
    using CCheckedSetEvent::CCheckedSetEvent;
    _bstr_t GetNewText() const { return StoredValue(); }
};

class CGenericSetEvent
    : public CCheckedSetEvent<CGenericSetEvent, kGenericSetEvent, &IUIEventCallback::OnGenericSetEvent, _bstr_t> {
public:
    using CCheckedSetEvent::CCheckedSetEvent;
    _bstr_t GetNewText() const { return StoredValue(); }
};

class CBitEnumSetEvent : public CCheckedSetEvent<CBitEnumSetEvent, kBitEnumSetEvent,
                                                 &IUIEventCallback::OnBitEnumSetEvent, unsigned long> {
public:
    using CCheckedSetEvent::CCheckedSetEvent;
    unsigned long GetValue() const { return StoredValue(); }
};

class CComboBoxSetEvent
    : public CControlSetEvent<CComboBoxSetEvent, kComboBoxSetEvent, &IUIEventCallback::OnComboBoxSetEvent, CChoice> {
public:
    CComboBoxSetEvent(long viewId, long controlId, long index, const _bstr_t& tag, const CChoice& choice,
                      bool showIcon)
        : CControlSetEvent(viewId, controlId, tag, choice, showIcon), index_(index)
    {
    }
    CChoice GetChoice() const { return StoredValue(); }
    long GetIndex() const { return index_; }

private:
    long index_;
};

class COptionSetEvent
    : public CControlSetEvent<COptionSetEvent, kOptionSetEvent, &IUIEventCallback::OnOptionSetEvent, CChoice> {
public:
    using CControlSetEvent::CControlSetEvent;
    CChoice GetChoice() const { return StoredValue(); }
};

class CViewRequestEvent
    : public CViewEvent<CViewRequestEvent, kViewRequestEvent, &IUIEventCallback::OnViewRequestEvent> {
public:
    using CViewEvent::CViewEvent;
};

class CViewActivatedEvent
    : public CViewEvent<CViewActivatedEvent, kViewActivatedEvent, &IUIEventCallback::OnViewActivatedEvent> {
public:
    using CViewEvent::CViewEvent;
};

class CActionEvent : public CUIEvent<CActionEvent, kActionEvent, &IUIEventCallback::OnActionEvent> {
public:
    explicit CActionEvent(long actionId, const _bstr_t& text = _bstr_t(L"")) : actionId_(actionId), actionText_(text)
    {
    }
    long GetActionId() const { return actionId_; }
    long GetState() const { return state_; }
    void SetState(long state) { state_ = state; }
    _bstr_t GetActionText() const { return actionText_; }
    void SetActionText(const _bstr_t& text) { actionText_ = text; }

private:
    long actionId_;
    long state_ = 2;
    _bstr_t actionText_;
};

class CStatusAreaEvent : public CUIEvent<CStatusAreaEvent, kStatusAreaEvent, &IUIEventCallback::OnStatusAreaEvent> {
public:
    explicit CStatusAreaEvent(long pane) : pane_(pane) {}
    long GetPane() const { return pane_; }
    long GetValue() const { return value_; }
    void SetValue(long value) { value_ = value; }

private:
    long pane_;
    long value_ = 0;
};

class CViewChangingEvent
    : public CUIEvent<CViewChangingEvent, kViewChangingEvent, &IUIEventCallback::OnViewChangingEvent> {
public:
    CViewChangingEvent(long oldViewId, long newViewId) : oldViewId_(oldViewId), newViewId_(newViewId) {}
    long GetNewViewId() const { return newViewId_; }
    long GetOldViewId() const { return oldViewId_; }
    void SetAllowed(bool allowed) { allowed_ = allowed; }
    bool IsAllowed() const { return allowed_; }

private:
    long oldViewId_;
    long newViewId_;
    bool allowed_ = true;
};

// The names the builders of events use.
using CTextDataSetEventImpl = CTextDataSetEvent;
using CGenericSetEventImpl = CGenericSetEvent;
using CBitEnumSetEventImpl = CBitEnumSetEvent;
using CComboBoxSetEventImpl = CComboBoxSetEvent;
using COptionSetEventImpl = COptionSetEvent;
using CViewRequestEventImpl = CViewRequestEvent;
using CViewActivatedEventImpl = CViewActivatedEvent;
using CActionEventImpl = CActionEvent;
using CStatusAreaEventImpl = CStatusAreaEvent;
using CViewChangingEventImpl = CViewChangingEvent;
