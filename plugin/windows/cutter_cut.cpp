/*
 * Cuts the picture into pieces with the engine, then renders each piece, first applying the stored
 * effect record that belongs to its row and column. Records are used by position when they line up
 * with the pieces one for one; otherwise they are looked up through a row/column index. Progress
 * goes to 5, then 80 after the cut, then up to 100 across the pieces. Every return after the
 * engine's progress sink is replaced restores the caller's sink.
 */
#include "plugin/windows/cutter_cut.h"

bool RunCut(CJigcrafter& engine, CCutSite& site, CQWF_Progress& progress,
            const CutPicture& picture, const uint8_t* records, uint32_t recordCount,
            CutOutcome& outcome)
{
    // The outcome is reset first, so any false return leaves it at its defaults.
    outcome = CutOutcome{};
    site.PumpMessages();
    // This returns before the engine's progress sink is touched, so there is nothing to restore.
    if (!site.TransferKnives())
        return false;
    CQWF_Progress* before = engine.GetProgress();
    engine.SetProgressSink(&progress);
    progress.SetPercent(5);
    engine.FreePieces();
    const bool cut = engine.Cut(picture.width, picture.height, picture.mask, picture.maskStride,
                                picture.planes, picture.width, 3, 5, 80, false);
    if (!cut) {
        engine.SetProgressSink(before);
        return false;
    }
    progress.SetPercent(80);
    const int32_t n = engine.GetPieceCount();
    if (!records)
        recordCount = 0;

    // Records count as in order only when their count equals the piece count and every record's
    // row and column match piece i. The first mismatch ends the loop.
    bool inOrder = recordCount > 0 && recordCount == static_cast<uint32_t>(n);
    PieceEffectRecord rec;
    for (int32_t i = 0; inOrder && i < n; ++i) {
        qwpiece::Load(records + static_cast<size_t>(i) * qwpiece::kRecordSize, rec);
        const JigPiece* p = engine.GetPiece(i);
        inOrder = rec.row == p->row && rec.column == p->column;
    }
    // Without memory for the index the records are simply not matched by cell.
    qwpiece::CRecordIndex index;
    // The index is built only when the records are out of order; in-order records are read
    // directly by piece number.
    if (recordCount > 0 && !inOrder)
        index.Build(records, recordCount);

    // The last 20 percent is spread over the pieces, and a percent is sent only when its whole
    // part changes. For example, with 40 pieces the step is 0.5, so 81 is sent at the third piece.
    const double step = n > 0 ? 20.0 / n : 0.0;
    double percent = 80.0;
    int lastWhole = 80;
    for (int32_t i = 0; i < n; ++i) {
        if (static_cast<int>(percent) != lastWhole) {
            lastWhole = static_cast<int>(percent);
            progress.SetPercent(static_cast<uint8_t>(lastWhole));
        }
        site.PumpMessages();
        percent += step;
        int32_t match = -1;
        if (recordCount > 0) {
            if (inOrder) {
                match = i;
            } else {
                // The index holds only numbers of the records it was built from, or -1.
                const JigPiece* p = engine.GetPiece(i);
                match = index.Find(p->row, p->column);
            }
        }
        // A piece with no matching record keeps the effects the engine already gives it.
        if (match >= 0) {
            qwpiece::Load(records + static_cast<size_t>(match) * qwpiece::kRecordSize, rec);
            engine.RecordToPiece(rec, i);
        }
        if (!engine.RenderPiece(i)) {
            engine.SetProgressSink(before);
            return false;
        }
    }
    progress.SetPercent(100);
    engine.SetProgressSink(before);
    // This is true only when records were supplied but had to be matched by cell.
    outcome.layoutChanged = recordCount > 0 && !inOrder;
    return true;
}
