/*
 * Keeps one table, shared by the whole process, of which stream feeds which filter, and searches
 * it to refuse loops and to find common sources. Each SourceLinks writes only the entry of its own
 * filter, and removes it when destroyed. The table's public methods take the lock, and the private
 * searches rely on it being held. Streams are compared by address alone.
 */
#include "ScreenCapture/CaptureBase/SourceLinks.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Common/Threading/Locks.h"
#include "Interface/Companions.h"

namespace {

/// Identities only: the table never calls, holds or releases an object.
using Identity = const IUnknown*;

bool Holds(const std::vector<Identity>& streams, Identity stream) {
    return std::ranges::find(streams, stream) != streams.end();
}

class LinkTable {
public:
    /// False if `source` leads back to `filter`.
    bool Link(Identity filter, Identity source, size_t slot) {
        const CSingleLock lock(m_lock);
        // Checked under the same lock as the write, so two threads cannot each add one half of a
        // loop. As it comes before the write, a refusal changes nothing. With A fed by B, linking
        // A as a source of B fails, because A already leads back to B.
        if (source && Reaches(source, filter)) return false;
        auto& sources = m_sources[filter];
        // Slots may be filled in any order; those skipped hold null.
        if (slot >= sources.size()) sources.resize(slot + 1);
        sources[slot] = source;
        return true;
    }

    void Forget(Identity filter) {
        const CSingleLock lock(m_lock);
        m_sources.erase(filter);
    }

    /// Whether some stream gives its frames to both, or one takes them from the other.
    bool Share(Identity one, Identity other) const {
        const CSingleLock lock(m_lock);
        const std::vector<Identity> behindOne = Behind(one);
        // Each list includes its own start, so a stream shares with itself, and with one that it
        // feeds directly.
        return std::ranges::any_of(Behind(other), [&](Identity s) { return Holds(behindOne, s); });
    }

private:
    bool Reaches(Identity from, Identity target) const REQUIRES(m_lock) { return Holds(Behind(from), target); }

    /// `from` and every stream that it takes its frames from on some way.
    std::vector<Identity> Behind(Identity from) const REQUIRES(m_lock) {
        std::vector<Identity> pending{from};
        std::vector<Identity> seen;
        while (!pending.empty()) {
            const Identity stream = pending.back();
            pending.pop_back();
            // Two inputs may lead to the same stream, which is then walked only once.
            if (Holds(seen, stream)) continue;
            seen.push_back(stream);
            if (const auto found = m_sources.find(stream); found != m_sources.end()) {
                // Unlinked slots are null and must not count as a stream that two filters share.
                std::ranges::copy_if(found->second, std::back_inserter(pending), [](Identity s) { return s; });
            }
        }
        return seen;
    }

    mutable CCritical m_lock;
    std::unordered_map<Identity, std::vector<Identity>> m_sources GUARDED_BY(m_lock);
};

LinkTable& Table() {
    static LinkTable table;
    return table;
}

}  // namespace

SourceLinks::SourceLinks(IUnknown* filter, const wchar_t* tag) : m_pFilter(filter), m_tag(tag) {}

SourceLinks::~SourceLinks() {
    // A later object may get the same address, and would inherit the links left behind.
    Clear();
}

bool SourceLinks::Set(size_t slot, const IUnknown* source, const wchar_t* operation) {
    if (Table().Link(m_pFilter, source, slot)) return true;
    ZRLogEx(L"%ls Error: %ls Failed: the input would close a loop", m_tag, operation);
    return false;
}

void SourceLinks::Clear() {
    Table().Forget(m_pFilter);
}

bool SourceLinks::Share(const IUnknown* one, const IUnknown* other) {
    return Table().Share(one, other);
}

void SourceLinks::RefuseNoStream(const wchar_t* operation) const {
    ZRLogEx(L"%ls Error: %ls Failed: the input is not a stream", m_tag, operation);
}
