/*
 * Holds an image's size, up to five pixel planes and an optional progress object; readers load a
 * whole file into an owned buffer and then parse info or pixels from it, while writers attach an
 * open, writable file and write bytes at chosen positions. ReadInfo() and ReadImage() without
 * arguments reuse the buffer a file overload filled, so the file overload must be called first.
 */
#include "framework/imaging/qwf_imagefile.h"

#include "framework/core/qwf_file.h"
#include "framework/core/qwf_progress.h"

bool CQWF_ImageFormat::GetSize(uint16_t& width, uint16_t& height) const
{
    width = m_width;
    height = m_height;
    return true;
}

CQWF_Mem* CQWF_ImageFormat::GetPlane(int plane)
{
    int slot;
    // Alpha maps to slot 0 and colour planes 0 to 3 to slots 1 to 4, so plane 2 uses slot 3; a
    // slot of size zero counts as absent.
    if (plane == QWF_PLANE_ALPHA) slot = 0;
    else if (plane >= 0 && plane <= 3) slot = plane + 1;
    else return nullptr;
    return m_planes[slot].GetSize() ? &m_planes[slot] : nullptr;
}

uint8_t* CQWF_ImageFormat::GetPlaneData(int plane)
{
    CQWF_Mem* m = GetPlane(plane);
    return m ? m->GetData() : nullptr;
}

bool CQWF_ImageFormat::IsCancelled() const
{
    // Without a progress object nothing is ever cancelled.
    return m_progress && m_progress->IsCancelled();
}

void CQWF_ImageFormat::ReportPercent(int percent) const
{
    // The value is cut to a byte, so 300 would arrive as 44.
    if (m_progress) m_progress->SetPercent(static_cast<uint8_t>(percent));
}

void CQWF_ImageFormat::FreePlanes()
{
    for (CQWF_Mem& m : m_planes) m.Free();
}

// ---------------------------------------------------------------------------------------------

bool CQWF_ImageReader::ReadInfo(const CQWF_Mem& block)
{
    return ReadInfo(block.GetData(), block.GetSize());
}

bool CQWF_ImageReader::ReadInfo(CQWF_StdFile& file)
{
    if (!LoadFile(file)) return false;
    return ReadInfo();
}

bool CQWF_ImageReader::ReadInfo() { return ReadInfo(m_buffer); }

bool CQWF_ImageReader::ReadImage(const CQWF_Mem& block)
{
    return ReadImage(block.GetData(), block.GetSize());
}

bool CQWF_ImageReader::ReadImage(CQWF_StdFile& file)
{
    if (!LoadFile(file)) return false;
    return ReadImage();
}

bool CQWF_ImageReader::ReadImage() { return ReadImage(m_buffer); }

bool CQWF_ImageReader::LoadFile(CQWF_StdFile& file)
{
    m_buffer.Free();
    int64_t size = file.GetSize();
    if (size <= 0) {
        // An empty file fails too, with the file's own error or else the generic read error.
        SetError(file.GetError() ? file.GetError() : static_cast<int16_t>(QWF_ERR_FILE_READ));
        return false;
    }
    if (!m_buffer.Alloc(static_cast<size_t>(size))) {
        SetError(m_buffer.GetError());
        return false;
    }
    // Reading starts at offset 0 whatever position earlier use left the file at.
    if (file.Seek(0) == -1) {
        SetError(file.GetError());
        m_buffer.Free();
        return false;
    }
    int64_t got = file.Read(m_buffer.GetData(), static_cast<size_t>(size));
    if (got < 0) {
        SetError(file.GetError());
        m_buffer.Free();
        return false;
    }
    // A file that shrank under us: keep what was read (the same size keeps the block).
    m_buffer.Resize(static_cast<size_t>(got));
    return true;
}

// ---------------------------------------------------------------------------------------------

bool CQWF_ImageWriter::AttachFile(CQWF_StdFile* file)
{
    if (!file || !file->IsOpen() || !file->IsWritable()) {
        // Clearing the old file makes later writes fail instead of going to a previously attached
        // file.
        m_file = nullptr;
        SetError(QWF_ERR_ARGUMENT);
        return false;
    }
    m_file = file;
    return true;
}

int64_t CQWF_ImageWriter::Tell(int64_t position)
{
    if (!m_file) return -1;
    // A position of -1 only reports where the file is now.
    if (position != -1 && m_file->Seek(position) == -1) {
        SetError(m_file->GetError());
        return -1;
    }
    return m_file->Tell();
}

bool CQWF_ImageWriter::WriteBytes(const void* bytes, size_t length, int64_t position)
{
    if (!m_file) return false;
    // A positioned write remembers the current offset and returns to it, so sequential writing
    // continues where it was.
    int64_t back = -1;
    if (position != -1) {
        back = m_file->Tell();
        if (back == -1 || m_file->Seek(position) == -1) {
            SetError(m_file->GetError());
            return false;
        }
    }
    bool ok = true;
    if (length) {
        int64_t n = m_file->Write(bytes, length);
        // A short write counts as a failure.
        if (n < 0 || static_cast<size_t>(n) < length) {
            SetError(m_file->GetError() ? m_file->GetError()
                                        : static_cast<int16_t>(QWF_ERR_FILE_WRITE));
            ok = false;
        }
    }
    if (back != -1 && m_file->Seek(back) == -1) {
        // A failed return seek keeps any earlier write error rather than replacing it.
        if (ok) SetError(m_file->GetError());
        ok = false;
    }
    return ok;
}

bool CQWF_ImageWriter::Flush()
{
    if (!m_file) return false;
    if (!m_file->Flush()) {
        SetError(m_file->GetError() ? m_file->GetError()
                                    : static_cast<int16_t>(QWF_ERR_FILE_WRITE));
        return false;
    }
    return true;
}
