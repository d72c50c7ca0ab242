/*
 * Keeps the custom shape library in memory as fixed-size records with one selection flag per
 * record, and carries changes to and from the library file. ReadLibrary loads records and a zeroed
 * selection from disk; Sort, DeleteSelected and RenameSelected change only memory, and Close
 * writes memory back. m_unreadable is set when the file holds a library that memory does not, and
 * Close, AddShape and appending a set refuse to write while it is set. m_first is the record in
 * the first cell and is kept below the record count after reloads, scrolls and deletions. Errors
 * go through Report to the optional message sink.
 */
#include "plugin/windows/presets_model.h"

#include "plugin/main/main_commands.h"  // made from skin/accelerators.skin
#include "plugin/windows/shape_library.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

using namespace shape_library;

// Messages are dropped when no sink was given.
void CPresetsManagerModel::Report(const char* text) const
{
    if (m_messages)
        m_messages->ShowError(text);
}

// ---------------------------------------------------------------------------------------------
// Library file

void CPresetsManagerModel::LoadDefaultSet(const uint8_t* defaultSet, size_t defaultSetSize)
{
    // The library is read only to learn whether it exists, and the block is thrown away; only when
    // it is missing and a set was given does the set become the library file.
    CQWF_Mem block;
    size_t count = 0;
    // Only a missing library falls back to the built-in set: an unreadable one is the user's.
    if (ReadCustomShapes(m_path, block, count) != LibraryRead::kMissing || !defaultSet)
        return;
    ReadShapeSet(defaultSet, defaultSetSize, true);
}

void CPresetsManagerModel::Open(const uint8_t* defaultSet, size_t defaultSetSize)
{
    // The default set must be written before ReadLibrary, so a first opening loads the built-in
    // shapes.
    LoadDefaultSet(defaultSet, defaultSetSize);
    ReadLibrary();
}

bool CPresetsManagerModel::ReadLibrary()
{
    CQWF_Mem block;
    size_t count = 0;
    const LibraryRead read = ReadCustomShapes(m_path, block, count);
    // Flags exist only after a good read; an empty library still gets one flag byte so the
    // allocation is never zero-sized.
    const bool selection = read == LibraryRead::kOk && m_selected.AllocZeroed(count ? count : 1);
    // A library that is in the file but not in memory must not be written over on closing.
    m_unreadable = read == LibraryRead::kUnreadable || (read == LibraryRead::kOk && !selection);
    // On failure memory is emptied; a missing file stays quiet, while an unreadable file or a
    // failed flag allocation is reported.
    if (!selection) {
        m_records.Free();
        m_count = 0;
        m_first = 0;
        if (m_unreadable)
            Report(read == LibraryRead::kOk ? shape_text::kMemory : shape_text::kReadError);
        return false;
    }
    // The read block is swapped in without copying, and m_first is pulled back to the last record,
    // e.g. 10 with 4 records becomes 3.
    m_records.Swap(block);
    m_count = count;
    m_first = std::min(m_first, m_count ? m_count - 1 : 0);
    return true;
}

bool CPresetsManagerModel::WriteLibrary(const uint8_t* records, size_t count)
{
    if (!WriteCustomShapes(m_path, records, count)) {
        Report(shape_text::kCannotUpdate);
        return false;
    }
    // After a good write file and memory agree, so writing is allowed again.
    m_unreadable = false;
    return true;
}

bool CPresetsManagerModel::Close()
{
    // Nothing is written over a library that could not be read; the result is false.
    if (m_unreadable)
        return false;
    return WriteLibrary(m_records.GetData(), m_count);
}

// ---------------------------------------------------------------------------------------------
// Records and selection

const uint8_t* CPresetsManagerModel::GetRecord(size_t i) const
{
    // Records lie back to back, kRecordSize bytes each; an index past the count gives null, which
    // GetName turns into an empty name and GetShape into false.
    return i < m_count ? m_records.GetData() + i * kRecordSize : nullptr;
}

void CPresetsManagerModel::GetName(size_t i, CQWF_String& name) const
{
    if (const uint8_t* r = GetRecord(i))
        GetRecordName(r, name);
    else
        name = "";
}

bool CPresetsManagerModel::GetShape(size_t i, KnifeShape& shape) const
{
    const uint8_t* r = GetRecord(i);
    return r && RecordToShape(r, shape);
}

bool CPresetsManagerModel::IsSelected(size_t i) const
{
    // Flags are read only below m_count, which is 0 after a failed ReadLibrary.
    return i < m_count && m_selected.GetData()[i] != 0;
}

void CPresetsManagerModel::SetSelected(size_t i, bool selected)
{
    if (i < m_count)
        m_selected.GetData()[i] = selected ? 1 : 0;
}

size_t CPresetsManagerModel::GetSelectedCount() const
{
    const uint8_t* flags = m_selected.GetData();
    return static_cast<size_t>(std::count_if(flags, flags + m_count, [](uint8_t f) { return f != 0; }));
}

int64_t CPresetsManagerModel::GetFirstSelected() const
{
    const uint8_t* flags = m_selected.GetData();
    const uint8_t* first = std::find_if(flags, flags + m_count, [](uint8_t f) { return f != 0; });
    // -1 when no flag is set, otherwise the index of the first selected record.
    return first == flags + m_count ? -1 : first - flags;
}

void CPresetsManagerModel::SelectAll()
{
    std::fill_n(m_selected.GetData(), m_count, uint8_t{1});
}

void CPresetsManagerModel::SelectNone()
{
    std::fill_n(m_selected.GetData(), m_count, uint8_t{0});
}

// A plain click leaves the clicked record as the only selection; with ctrl it joins the others. A
// cell with no record returns false and changes nothing.
bool CPresetsManagerModel::ClickCell(int cell, bool ctrl)
{
    const int64_t record = GetCellRecord(cell);
    if (record == -1)
        return false;
    if (!ctrl)
        SelectNone();
    SetSelected(static_cast<size_t>(record), true);
    return true;
}

// Only select-all and deselect are handled; other ids return false so the caller can deal with
// them.
bool CPresetsManagerModel::RunAccelerator(int id)
{
    if (id == qwcmd::kSelectAll) {
        SelectAll();
    } else if (id == qwcmd::kDeselect) {
        SelectNone();
    } else {
        return false;
    }
    KeepSelectionInView();
    return true;
}

PresetsButtons CPresetsManagerModel::GetButtons() const
{
    const size_t s = GetSelectedCount();
    // The first two flags need one or more selected records, the last three exactly one.
    return PresetsButtons{s >= 1, s >= 1, s == 1, s == 1, s == 1};
}

// ---------------------------------------------------------------------------------------------
// Cells

void CPresetsManagerModel::SetBigIcons(bool big)
{
    m_big = big;
    KeepSelectionInView();
}

int64_t CPresetsManagerModel::GetCellRecord(int cell) const
{
    // A cell maps to m_first plus its number; e.g. m_first 8, 10 records and cell 3 give record
    // 11, past the end, so -1.
    if (cell < 0 || cell >= GetCellCount())
        return -1;
    const size_t record = m_first + static_cast<size_t>(cell);
    return record < m_count ? static_cast<int64_t>(record) : -1;
}

void CPresetsManagerModel::ScrollTo(int64_t value)
{
    // Negative values scroll to the top and values past the end stop at the last record.
    m_first = std::min(static_cast<size_t>(std::max<int64_t>(value, 0)), m_count ? m_count - 1 : 0);
}

void CPresetsManagerModel::KeepSelectionInView()
{
    const int64_t first = GetFirstSelected();
    if (first != -1) {
        const size_t f = static_cast<size_t>(first);
        // The view moves only when the first selected record is before m_first or after the last
        // visible cell, and then puts it in the first cell.
        if (f < m_first || f > m_first + static_cast<size_t>(GetCellCount()) - 1)
            m_first = f;
    }
    m_first = std::min(m_first, m_count ? m_count - 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Operations

bool CPresetsManagerModel::Sort()
{
    std::vector<size_t> order;
    CQWF_Mem sorted;
    CQWF_Mem flags;
    if (m_count == 0)
        return true;
    // Both scratch buffers are taken before anything moves, so on failure the order is untouched
    // and memory is reloaded from the file.
    if (!sorted.Alloc(m_count * kRecordSize) || !flags.Alloc(m_count)) {
        Report(shape_text::kMemory);
        ReadLibrary();
        return false;
    }
    order.resize(m_count);
    std::iota(order.begin(), order.end(), size_t{0});
    // Byte by byte as unsigned bytes, a name that begins another first.
    auto name = [&](size_t i) {
        const char* r = reinterpret_cast<const char*>(GetRecord(i));
        return std::string_view(r, strnlen(r, kNameMax));
    };
    // stable_sort keeps records with equal names in their old relative order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return name(a) < name(b); });
    for (size_t k = 0; k < m_count; ++k) {
        std::memcpy(sorted.GetData() + k * kRecordSize, GetRecord(order[k]), kRecordSize);
        // Selection flags move with their records.
        flags.GetData()[k] = m_selected.GetData()[order[k]];
    }
    std::memcpy(m_records.GetData(), sorted.GetData(), m_count * kRecordSize);
    std::memcpy(m_selected.GetData(), flags.GetData(), m_count);
    KeepSelectionInView();
    return true;
}

bool CPresetsManagerModel::DeleteSelected()
{
    size_t kept = 0;
    // Moves unselected records forward in one pass, keeping their order: with records 0..4 and 1,
    // 3 selected, 0, 2, 4 end up at 0, 1, 2.
    for (size_t i = 0; i < m_count; ++i) {
        if (IsSelected(i))
            continue;
        if (kept != i)
            std::memmove(m_records.GetData() + kept * kRecordSize, GetRecord(i), kRecordSize);
        ++kept;
    }
    // No record was selected, so nothing changed.
    if (kept == m_count)
        return true;
    m_count = kept;
    // A failed resize is ignored when nothing is kept; otherwise it is reported and memory is
    // reloaded from the file.
    if (!m_records.Resize(kept * kRecordSize) && kept > 0) {
        Report(shape_text::kMemory);
        ReadLibrary();
        return false;
    }
    // Flags are cleared because positions have moved.
    SelectNone();
    m_first = std::min(m_first, m_count ? m_count - 1 : 0);
    return true;
}

bool CPresetsManagerModel::RenameSelected(const char* name)
{
    const int64_t i = GetFirstSelected();
    if (i == -1)
        return false;
    // Only the first selected record is renamed, even when several are selected.
    SetRecordName(m_records.GetData() + static_cast<size_t>(i) * kRecordSize, name);
    return true;
}

bool CPresetsManagerModel::GetShapeForCutter(KnifeShape& shape) const
{
    const int64_t i = GetFirstSelected();
    if (i == -1)
        return false;
    // A damaged entry of the library file is told as the file's reading error; the Cutter keeps
    // its shape.
    if (!GetShape(static_cast<size_t>(i), shape)) {
        Report(shape_text::kReadError);
        return false;
    }
    return true;
}

bool CPresetsManagerModel::AddShape(const char* name, const KnifeShape& shape)
{
    if (m_unreadable) {
        Report(shape_text::kReadError);
        return false;
    }
    // Memory is written out first so edits made in memory are kept, then the shape is appended on
    // disk and memory reloaded, so memory matches the file even when the append fails.
    if (!WriteLibrary(m_records.GetData(), m_count))
        return false;
    const bool ok = AppendCustomShape(m_path, name, shape, m_messages);
    ReadLibrary();
    return ok;
}

bool CPresetsManagerModel::ReadShapeSet(const uint8_t* data, size_t size, bool replace)
{
    CQWF_Mem records;
    size_t count = 0;
    if (!ParseShapeSet(data, size, records, count, m_messages))
        return false;
    // An empty set changes nothing and still succeeds.
    if (count == 0)
        return true;
    // Replacing writes the set as the whole library; appending writes the records in memory
    // followed by the set's.
    if (replace) {
        if (!WriteLibrary(records.GetData(), count))
            return false;
    } else {
        // Appending to a library that could not be read would write over it.
        if (m_unreadable) {
            Report(shape_text::kReadError);
            return false;
        }
        CQWF_Mem whole;
        if (!whole.Alloc((m_count + count) * kRecordSize)) {
            Report(shape_text::kMemory);
            return false;
        }
        if (m_count)
            std::memcpy(whole.GetData(), m_records.GetData(), m_count * kRecordSize);
        std::memcpy(whole.GetData() + m_count * kRecordSize, records.GetData(), count * kRecordSize);
        if (!WriteLibrary(whole.GetData(), m_count + count))
            return false;
    }
    ReadLibrary();
    return true;
}

bool CPresetsManagerModel::WriteShapeSetFile(CQWF_StdFile& file)
{
    // Passes the selection flags, so only selected records go into the set.
    return ::WriteShapeSetFile(file, m_records.GetData(), m_count, m_selected.GetData(),
                               m_messages);
}
