/*
 * Keeps an undo history of knife shapes as entries on the heap, held in a pointer array that the
 * history owns and deletes. m_current is the entry shown now and m_last the newest one; Push
 * writes after the current entry and makes it the last, so entries past it can no longer be
 * redone. Entries are made when first needed and then reused, and once kMaxIndex is reached the
 * oldest entry is recycled as the newest.
 */
#include "plugin/windows/shape_history.h"

#include <algorithm>
#include <new>

CShapeHistory::~CShapeHistory()
{
    for (size_t i = 0; i < m_entries.GetCount(); ++i)
        delete static_cast<KnifeShape*>(m_entries.GetAt(i));
}

bool CShapeHistory::SameShape(const KnifeShape& a, const KnifeShape& b)
{
    // Compares the node count, then each node's H, U, S and selection, up to at most
    // kKnifeMaxNodes nodes.
    if (a.nodeCount != b.nodeCount)
        return false;
    const int n = std::min<int>(a.nodeCount, kKnifeMaxNodes);
    for (int i = 0; i < n; ++i) {
        if (a.H[i] != b.H[i] || a.U[i] != b.U[i] || a.S[i] != b.S[i] ||
            a.selected[i] != b.selected[i])
            return false;
    }
    return true;
}

void CShapeHistory::CopyShape(KnifeShape& to, const KnifeShape& from)
{
    // Copies at most kKnifeMaxNodes nodes; nodes in the target past the new count keep their old
    // values.
    const int n = std::min<int>(from.nodeCount, kKnifeMaxNodes);
    to.nodeCount = static_cast<uint8_t>(n);
    for (int i = 0; i < n; ++i) {
        to.H[i] = from.H[i];
        to.U[i] = from.U[i];
        to.S[i] = from.S[i];
        to.selected[i] = from.selected[i];
    }
}

KnifeShape* CShapeHistory::EntryAt(uint32_t index) const
{
    if (index >= m_entries.GetCount())
        return nullptr;
    return static_cast<KnifeShape*>(m_entries.GetAt(index));
}

KnifeShape* CShapeHistory::ProvideEntry(uint32_t index)
{
    // Returns the entry that exists, or makes one only at the index just past the end so the array
    // has no gaps; any other index gives null.
    if (KnifeShape* entry = EntryAt(index))
        return entry;
    if (index != m_entries.GetCount())
        return nullptr;
    KnifeShape* entry = new (std::nothrow) KnifeShape{};
    if (!entry)
        return nullptr;
    if (m_entries.Add(entry) < 0) {
        delete entry;
        return nullptr;
    }
    return entry;
}

bool CShapeHistory::Push(const KnifeShape& shape, bool compare)
{
    // With compare, a shape equal to the current entry is not pushed, so repeating the same step
    // adds no history.
    if (compare) {
        const KnifeShape* current = EntryAt(m_current);
        if (current && SameShape(*current, shape))
            return false;
    }
    KnifeShape* entry = nullptr;
    if (m_current < kMaxIndex) {
        entry = ProvideEntry(m_current + 1);
        if (!entry)
            return false;
        ++m_current;
    } else {
        // Full: the oldest entry leaves, and its record becomes the newest one.
        entry = EntryAt(0);
        if (!entry)
            return false;
        m_entries.RemoveAt(0);
        m_entries.Add(entry);  // into the room the removal left: the array keeps its capacity
        m_current = static_cast<uint32_t>(m_entries.GetCount() - 1);
    }
    CopyShape(*entry, shape);
    // Entries after the new current one can no longer be reached by redo.
    m_last = m_current;
    return true;
}

void CShapeHistory::Reset(const KnifeShape& shape)
{
    // Entries are kept; only entry 0 is rewritten and both indexes start over.
    m_current = 0;
    m_last = 0;
    if (KnifeShape* entry = ProvideEntry(0))
        CopyShape(*entry, shape);
}

bool CShapeHistory::Restore(KnifeShape& shape) const
{
    const KnifeShape* entry = EntryAt(m_current);
    if (!entry)
        return false;
    CopyShape(shape, *entry);
    return true;
}

bool CShapeHistory::Undo(KnifeShape& shape)
{
    if (!CanUndo())
        return false;
    // The index moves first, then that entry is copied out.
    --m_current;
    Restore(shape);
    return true;
}

bool CShapeHistory::Redo(KnifeShape& shape)
{
    if (!CanRedo())
        return false;
    ++m_current;
    Restore(shape);
    return true;
}
