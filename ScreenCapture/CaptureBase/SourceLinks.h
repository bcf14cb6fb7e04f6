// Which of the library's filters takes its frames from which stream.
#pragma once

#include <cstddef>

#include "Interface/Com.h"

/// The streams that one filter takes its frames from, in a table that all filters share, so that no wiring closes a
/// loop: each call along a loop would come back to the filter that made it, and recurse or deadlock. A host's own
/// stream ends a chain, since what lies behind it is not known.
///
/// A filter has one of these for as long as it lives, inside its FilterInput, which links an input here in the same
/// step as it keeps it. Every operation may be called from any thread; none calls a component.
class SourceLinks {
public:
    /// `filter` is the identity of the owner. `tag` begins the log lines, as in "[CCursorAnimation]".
    SourceLinks(IUnknown* filter, const wchar_t* tag);
    ~SourceLinks();
    SourceLinks(const SourceLinks&) = delete;
    SourceLinks& operator=(const SourceLinks&) = delete;

    /// Links the stream whose identity (its IUnknown face) is `source` as input `slot`, in place of the one before;
    /// null unlinks it. False, with a log line that names `operation` and nothing changed, if `source` is the filter
    /// itself or takes its frames from it on some way.
    [[nodiscard]] bool Set(size_t slot, const IUnknown* source, const wchar_t* operation);
    void Clear();

    /// Whether the streams whose identities are `one` and `other` are one, or one takes its frames from the other, or
    /// both from a third, on some way: then a frame pulled through one is missed by the other.
    static bool Share(const IUnknown* one, const IUnknown* other);

    /// Logs, as the filter's line, that `operation` was given no stream.
    void RefuseNoStream(const wchar_t* operation) const;

private:
    IUnknown* const m_pFilter;
    const wchar_t* const m_tag;
};
