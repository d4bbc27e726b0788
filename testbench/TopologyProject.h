// The bench's frame project as IFdtTopology shows it: DTM objects by system tag, the children below each channel
// of a DTM, and the counts of every hand-out and give-back of a DTM object. Plain C++ under one lock, read and
// changed by tests while the frame's interface answers from another apartment.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "comkit/ComPtr.h"

namespace bench {

class TopologyProject {
public:
    // The project's DTM object for the system tag (a reference is kept; null forgets it).
    void AddDtm(const std::wstring& systemTag, IUnknown* dtm);
    // A child node below the channel of a DTM, in the order added (the DTM object itself is AddDtm's).
    void AddChild(const std::wstring& parentSystemTag, const std::wstring& channelPath, const std::wstring& childTag);
    void RemoveChild(const std::wstring& parentSystemTag, const std::wstring& channelPath, const std::wstring& childTag);
    std::vector<std::wstring> Children(const std::wstring& parentSystemTag, const std::wstring& channelPath) const;

    // GetChildNodes: a DtmSystemTag element with the systemTag attribute for every child, in order.
    static std::wstring ChildNodesDocument(const std::vector<std::wstring>& systemTags);

    // Answers of the frame's IFdtTopology (the container calls these).
    HRESULT GetChildNodes(const std::wstring& systemTag, const std::wstring& channelPath, std::wstring& document);
    // The DTM with a new reference for the caller; S_OK and null for a tag the project does not know.
    HRESULT GetDtm(const std::wstring& systemTag, IUnknown** dtm);
    bool ReleaseDtm(const std::wstring& systemTag);
    // The new child's system tag (empty: refused); the child is added below the channel path's owner.
    std::wstring CreateChild(const std::wstring& deviceType, const std::wstring& channelPath);
    bool DeleteChild(const std::wstring& systemTag, const std::wstring& channelPath);

    // Counts: successful hand-outs of a DTM (GetDtmForSystemTag with an object), give-backs (every
    // ReleaseDtmForSystemTag call for the tag), and over all tags.
    int LoadCount(const std::wstring& systemTag) const;
    int ReleaseCount(const std::wstring& systemTag) const;
    int TotalLoads() const;
    int TotalReleases() const;
    // Hand-outs not given back yet, over all tags.
    int Outstanding() const;
    void ResetCounts();

    // Script ------------------------------------------------------------------------------------------------
    // A failure result for GetChildNodes (S_OK: answer the children).
    void SetChildNodesResult(HRESULT hr);
    // Answer of GetChildNodes in place of the document built from the children (empty: built).
    void SetChildNodesText(const std::wstring& text);
    // The answer of ReleaseDtmForSystemTag (counted either way).
    void SetReleaseAnswer(bool accept);
    // CreateChild: called with the device type and channel path, returns the new system tag or the empty text
    // to refuse. Without a hook every child is named "Child_<n>". Created tags are recorded in order.
    void SetCreateChild(std::function<std::wstring(const std::wstring&, const std::wstring&)> hook);
    std::vector<std::wstring> CreatedTags() const;
    // The answer of DeleteChild (recorded as "systemTag|channelPath").
    void SetDeleteAnswer(bool accept);
    std::vector<std::wstring> DeletedChildren() const;

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, comkit::ComPtr<IUnknown>> dtms_;
    std::map<std::pair<std::wstring, std::wstring>, std::vector<std::wstring>> children_;  // (tag, path)
    std::map<std::wstring, int> loads_;
    std::map<std::wstring, int> releases_;
    HRESULT childNodesResult_ = S_OK;
    std::wstring childNodesText_;
    bool releaseAnswer_ = true;
    bool deleteAnswer_ = true;
    std::function<std::wstring(const std::wstring&, const std::wstring&)> createChild_;
    std::vector<std::wstring> created_;
    std::vector<std::wstring> deleted_;
};

}  // namespace bench
