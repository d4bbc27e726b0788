/*
 * Keeps a bench project's tree in maps and answers the frame's topology calls from it, with tests
 * scripting results and reading the counts. The setters and Add methods fill the state;
 * GetChildNodes, GetDtm, ReleaseDtm, CreateChild and DeleteChild read it and record what was
 * asked. Everything shared sits behind one std::mutex, which is not recursive. A method that calls
 * another locking method must therefore not hold the lock while doing so.
 */
#include "TopologyProject.h"

#include <algorithm>

#include "FrameLog.h"

namespace bench {

void TopologyProject::AddDtm(const std::wstring& systemTag, IUnknown* dtm)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dtm)
        dtms_[systemTag] = comkit::ComPtr<IUnknown>(dtm);
    else
        dtms_.erase(systemTag);
}

void TopologyProject::AddChild(const std::wstring& parentSystemTag, const std::wstring& channelPath,
                               const std::wstring& childTag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The first child of a channel creates its list. Duplicates are kept, so a tag added twice is
    // also listed twice.
    children_[{parentSystemTag, channelPath}].push_back(childTag);
}

void TopologyProject::RemoveChild(const std::wstring& parentSystemTag, const std::wstring& channelPath,
                                  const std::wstring& childTag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes out every copy of the tag. An emptied list stays in the map, so CreateChild still
    // finds this parent by the channel path.
    auto& list = children_[{parentSystemTag, channelPath}];
    list.erase(std::remove(list.begin(), list.end(), childTag), list.end());
}

std::vector<std::wstring> TopologyProject::Children(const std::wstring& parentSystemTag,
                                                    const std::wstring& channelPath) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> out;
    for (const auto& entry : children_) {
        if (entry.first.first != parentSystemTag) continue;
        // An empty path takes in all channels of the parent, in the map's order of paths.
        if (!channelPath.empty() && entry.first.second != channelPath) continue;
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    }
    return out;
}

std::wstring TopologyProject::ChildNodesDocument(const std::vector<std::wstring>& systemTags)
{
    std::wstring xml = L"<?xml version='1.0'?><FDT><DtmSystemTags>";
    for (const auto& tag : systemTags) xml += L"<DtmSystemTag systemTag='" + XmlEscaped(tag) + L"'/>";
    return xml + L"</DtmSystemTags></FDT>";
}

HRESULT TopologyProject::GetChildNodes(const std::wstring& systemTag, const std::wstring& channelPath,
                                       std::wstring& document)
{
    {
        // This scope must end before Children is called, because Children takes the same mutex. A
        // scripted failure wins over a scripted text and leaves document untouched.
        std::lock_guard<std::mutex> lock(mutex_);
        if (FAILED(childNodesResult_)) return childNodesResult_;
        if (!childNodesText_.empty()) {
            document = childNodesText_;
            return S_OK;
        }
    }
    document = ChildNodesDocument(Children(systemTag, channelPath));
    return S_OK;
}

HRESULT TopologyProject::GetDtm(const std::wstring& systemTag, IUnknown** dtm)
{
    if (!dtm) return E_POINTER;
    *dtm = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = dtms_.find(systemTag);
    // An unknown tag is not counted as a load.
    if (found == dtms_.end() || !found->second) return S_OK;
    *dtm = found->second.Get();
    (*dtm)->AddRef();
    ++loads_[systemTag];
    return S_OK;
}

bool TopologyProject::ReleaseDtm(const std::wstring& systemTag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when the answer is a refusal or the tag was never loaded.
    ++releases_[systemTag];
    return releaseAnswer_;
}

std::wstring TopologyProject::CreateChild(const std::wstring& deviceType, const std::wstring& channelPath)
{
    // The hook is copied under the lock and called without it, so it may itself call AddChild or
    // another locking method.
    std::function<std::wstring(const std::wstring&, const std::wstring&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = createChild_;
    }
    std::wstring tag;
    if (hook) {
        tag = hook(deviceType, channelPath);
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tags named by a hook count too: after two creations the next default name is Child_3.
        tag = L"Child_" + std::to_wstring(created_.size() + 1);
    }
    if (tag.empty()) return tag;
    std::lock_guard<std::mutex> lock(mutex_);
    created_.push_back(tag);
    // Below the DTM whose channel the path names, else under the path alone.
    std::pair<std::wstring, std::wstring> key{L"", channelPath};
    // The loop runs to the end, so if two parents have the same path, the one later in map order
    // gets the child.
    for (const auto& entry : children_)
        if (entry.first.second == channelPath) key = entry.first;
    children_[key].push_back(tag);
    return tag;
}

bool TopologyProject::DeleteChild(const std::wstring& systemTag, const std::wstring& channelPath)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer is looked at, so refused deletions show up as well. An accepted
    // one removes the tag under each parent with this path and returns true even if none had it.
    deleted_.push_back(systemTag + L"|" + channelPath);
    if (!deleteAnswer_) return false;
    for (auto& entry : children_) {
        if (entry.first.second != channelPath) continue;
        auto& list = entry.second;
        list.erase(std::remove(list.begin(), list.end(), systemTag), list.end());
    }
    return true;
}

int TopologyProject::LoadCount(const std::wstring& systemTag) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = loads_.find(systemTag);
    return found == loads_.end() ? 0 : found->second;
}

int TopologyProject::ReleaseCount(const std::wstring& systemTag) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = releases_.find(systemTag);
    return found == releases_.end() ? 0 : found->second;
}

int TopologyProject::TotalLoads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& entry : loads_) total += entry.second;
    return total;
}

int TopologyProject::TotalReleases() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& entry : releases_) total += entry.second;
    return total;
}

// Takes no lock here because both totals do. One load and two give-backs yield -1.
int TopologyProject::Outstanding() const { return TotalLoads() - TotalReleases(); }

void TopologyProject::ResetCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Objects still handed out are forgotten too; giving them back later makes Outstanding
    // negative.
    loads_.clear();
    releases_.clear();
}

void TopologyProject::SetChildNodesResult(HRESULT hr)
{
    std::lock_guard<std::mutex> lock(mutex_);
    childNodesResult_ = hr;
}

void TopologyProject::SetChildNodesText(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    childNodesText_ = text;
}

void TopologyProject::SetReleaseAnswer(bool accept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    releaseAnswer_ = accept;
}

void TopologyProject::SetCreateChild(std::function<std::wstring(const std::wstring&, const std::wstring&)> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty function brings back the default names.
    createChild_ = std::move(hook);
}

std::vector<std::wstring> TopologyProject::CreatedTags() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
}

void TopologyProject::SetDeleteAnswer(bool accept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deleteAnswer_ = accept;
}

std::vector<std::wstring> TopologyProject::DeletedChildren() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deleted_;
}

}  // namespace bench
