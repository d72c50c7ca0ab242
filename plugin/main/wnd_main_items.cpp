// The main window's menu items: the table from each item id (qwmenu, main_menu_items.h) to the
// operation that runs it, and those operations. An item of one mode does nothing in the other;
// items that change pieces, open windows or end the run are refused while an effect window is
// open. Several items are forwarded: to a keyboard command, or as a press of the button that
// does the same, so that each action has one implementation.
#include "plugin/core/qw_pluginmain.h"
#include "plugin/main/main_commands.h"  // made from skin/accelerators.skin
#include "plugin/main/main_menu_items.h"
#include "plugin/main/wnd_main.h"

using namespace qwmenu;

namespace {
// The effect windows' items as the keyboard commands that open them.
int32_t CommandOfEffectItem(uint16_t id)
{
    // Any id without a window command gives -1. Through kMenuItems only the nine window items
    // reach this function, via ItemEffectWindow.
    switch (id) {
    case kBevel: return qwcmd::kBevel;
    case kGaussianBlur: return qwcmd::kGaussianBlur;
    case kMotionBlur: return qwcmd::kMotionBlur;
    case kOpacity: return qwcmd::kOpacity;
    case kHueSaturation: return qwcmd::kHueSaturation;
    case kBrightnessContrast: return qwcmd::kBrightnessContrast;
    case kColourOverlay: return qwcmd::kColourOverlay;
    case kStroke: return qwcmd::kStroke;
    case kImageOverlay: return qwcmd::kImageOverlay;
    default: return -1;
    }
}

// The effect-enabling check items (and Invert) as effect types.
int TypeOfEnableItem(uint16_t id)
{
    // Gives -1 for ids that are not enable items. In kMenuItems only the nine enable items and
    // kInvert lead to ItemEnableEffect.
    switch (id) {
    case kEnableBevel: return kEffectBevel;
    case kEnableGaussianBlur: return kEffectBlur;
    case kEnableMotionBlur: return kEffectMotionBlur;
    case kEnableOpacity: return kEffectOpacity;
    case kEnableHueSaturation: return kEffectHsl;
    case kEnableBrightnessContrast: return kEffectBrightContrast;
    case kEnableColourOverlay: return kEffectColourOverlay;
    case kEnableStroke: return kEffectStroke;
    case kEnableImageOverlay: return kEffectImageOverlay;
    case kInvert: return kEffectInvert;
    default: return -1;
    }
}
}  // namespace

// Searched in order by RunMenuItem, and the first entry with a matching id wins. Several ids share
// one handler, which tells them apart by the id it receives.
const CWnd_Main::MenuItemRoute CWnd_Main::kMenuItems[] = {
    {kPixels, &CWnd_Main::ItemUnits},
    {kInches, &CWnd_Main::ItemUnits},
    {kCentimetres, &CWnd_Main::ItemUnits},
    {kMillimetres, &CWnd_Main::ItemUnits},
    {kPercent, &CWnd_Main::ItemUnits},

    {kSelectAll, &CWnd_Main::ItemSelectAll},
    {kDeselect, &CWnd_Main::ItemSelectAll},
    {kInverseSelection, &CWnd_Main::ItemInverseSelection},
    {kSelectHidden, &CWnd_Main::ItemSelectShown},
    {kSelectShown, &CWnd_Main::ItemSelectShown},
    {kSelectColumnKnives, &CWnd_Main::ItemSelectKnifeFamily},
    {kSelectRowKnives, &CWnd_Main::ItemSelectKnifeFamily},
    {kSelectExtraKnives, &CWnd_Main::ItemSelectKnifeFamily},
    {kLoadSelection, &CWnd_Main::ItemLoadSelection},
    {kAddRandom, &CWnd_Main::ItemSelectRandom},
    {kDeselectRandom, &CWnd_Main::ItemSelectRandom},
    {kAddSplitter, &CWnd_Main::ItemSelectSplitter},
    {kDeselectSplitter, &CWnd_Main::ItemSelectSplitter},
    {kShowExtras, &CWnd_Main::ItemShowExtras},

    {kActualPixels, &CWnd_Main::ItemZoom},
    {kFitOnPreview, &CWnd_Main::ItemZoom},
    {kZoomIn, &CWnd_Main::ItemZoom},
    {kZoomOut, &CWnd_Main::ItemZoom},

    {kArrangeLines, &CWnd_Main::ItemArrangeLines},
    {kCenterLine, &CWnd_Main::ItemArrangeLines},
    {kInsertLine, &CWnd_Main::ItemInsertLine},
    {kDeleteLine, &CWnd_Main::ItemDeleteLine},
    {kSelectLine, &CWnd_Main::ItemSelectLine},
    {kDeselectLine, &CWnd_Main::ItemSelectLine},

    {kUndo, &CWnd_Main::ItemUndo},
    {kPreferences, &CWnd_Main::ItemPreferences},
    {kSave, &CWnd_Main::ItemSave},
    {kCancel, &CWnd_Main::ItemCancel},
    {kApplySplitter, &CWnd_Main::ItemApply},
    {kApply, &CWnd_Main::ItemApply},
    {kLoad, &CWnd_Main::ItemLoad},
    {kExport, &CWnd_Main::ItemExport},
    {kRelayout, &CWnd_Main::ItemRelayout},

    {kShow, &CWnd_Main::ItemPressShowHide},
    {kHide, &CWnd_Main::ItemPressShowHide},
    {kReverseShowHide, &CWnd_Main::ItemPressShowHide},
    {kFlipH, &CWnd_Main::ItemFlip},
    {kFlipU, &CWnd_Main::ItemFlip},
    {kFlipHU, &CWnd_Main::ItemFlip},
    {kFlipHRandom, &CWnd_Main::ItemFlip},
    {kFlipURandom, &CWnd_Main::ItemFlip},
    {kFlipHURandom, &CWnd_Main::ItemFlip},
    {kFlipHInterleaved, &CWnd_Main::ItemFlip},
    {kFlipUInterleaved, &CWnd_Main::ItemFlip},
    {kFlipHUInterleaved, &CWnd_Main::ItemFlip},
    {kFlipHNonInterleaved, &CWnd_Main::ItemFlip},
    {kFlipUNonInterleaved, &CWnd_Main::ItemFlip},
    {kFlipHUNonInterleaved, &CWnd_Main::ItemFlip},
    {kCopy, &CWnd_Main::ItemCopy},
    {kPaste, &CWnd_Main::ItemPaste},

    {kBevel, &CWnd_Main::ItemEffectWindow},
    {kGaussianBlur, &CWnd_Main::ItemEffectWindow},
    {kMotionBlur, &CWnd_Main::ItemEffectWindow},
    {kOpacity, &CWnd_Main::ItemEffectWindow},
    {kHueSaturation, &CWnd_Main::ItemEffectWindow},
    {kBrightnessContrast, &CWnd_Main::ItemEffectWindow},
    {kColourOverlay, &CWnd_Main::ItemEffectWindow},
    {kStroke, &CWnd_Main::ItemEffectWindow},
    {kImageOverlay, &CWnd_Main::ItemEffectWindow},
    {kEnableBevel, &CWnd_Main::ItemEnableEffect},
    {kEnableGaussianBlur, &CWnd_Main::ItemEnableEffect},
    {kEnableMotionBlur, &CWnd_Main::ItemEnableEffect},
    {kEnableOpacity, &CWnd_Main::ItemEnableEffect},
    {kEnableHueSaturation, &CWnd_Main::ItemEnableEffect},
    {kEnableBrightnessContrast, &CWnd_Main::ItemEnableEffect},
    {kEnableColourOverlay, &CWnd_Main::ItemEnableEffect},
    {kEnableStroke, &CWnd_Main::ItemEnableEffect},
    {kEnableImageOverlay, &CWnd_Main::ItemEnableEffect},
    {kInvert, &CWnd_Main::ItemEnableEffect},
    {kResetEffects, &CWnd_Main::ItemResetEffects},

    {kKnivesSelect, &CWnd_Main::ItemKnivesSelect},
    {kKnivesDeselect, &CWnd_Main::ItemKnivesSelect},
    {kKnivesFlipH, &CWnd_Main::ItemKnivesFlip},
    {kKnivesFlipU, &CWnd_Main::ItemKnivesFlip},
    {kKnivesFlipHU, &CWnd_Main::ItemKnivesFlip},
    {kKnivesOn, &CWnd_Main::ItemKnivesShow},
    {kKnivesOff, &CWnd_Main::ItemKnivesShow},
    {kResetKnot, &CWnd_Main::ItemResetKnot},
    {kKnifeCopy, &CWnd_Main::ItemKnifeCopy},
    {kKnifePaste, &CWnd_Main::ItemKnifePaste},
    {kKnivesDelete, &CWnd_Main::ItemKnivesDelete},

    {kPieceSelect, &CWnd_Main::ItemPiece},
    {kPieceDeselect, &CWnd_Main::ItemPiece},
    {kPieceShow, &CWnd_Main::ItemPiece},
    {kPieceHide, &CWnd_Main::ItemPiece},
    {kPieceCopyEffects, &CWnd_Main::ItemPiece},
    {kPiecePasteEffects, &CWnd_Main::ItemPiece},

    {kAddExtraKnife, &CWnd_Main::ItemPressKnifeButton},
    {kDeleteExtraKnife, &CWnd_Main::ItemPressKnifeButton},
    {kEqualizeKnobs, &CWnd_Main::ItemEqualizeKnobs},
};

bool CWnd_Main::RunMenuItem(uint16_t id)
{
    // Returns the handler's result; an id missing from the table returns false without doing
    // anything.
    for (const MenuItemRoute& item : kMenuItems)
        if (item.id == id)
            return (this->*item.run)(id);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Units, selection and zoom.

bool CWnd_Main::ItemUnits(uint16_t id)
{
    // The items lie in the order of the unit codes. Lengths need a resolution: a picture
    // without one keeps its unit (one the host's rulers chose is measured at 72 pixels per
    // inch).
    const uint8_t units = static_cast<uint8_t>(kUnitPixels + (id - kPixels));
    // Example: kInches lies one place after kPixels, so units = kUnitPixels + 1. This holds only
    // while the items and the unit codes keep the same order.
    const QWF_HostInfo* info = m_plugin ? m_plugin->GetHostInfo() : nullptr;
    // Units whose code falls between QWF_UNITS_INCHES and QWF_UNITS_MM, inclusive, count as
    // lengths.
    const bool length = units >= QWF_UNITS_INCHES && units <= QWF_UNITS_MM;
    // Returning false here leaves the current units unchanged.
    if (length && !(info && info->hResolution > 0 && info->vResolution > 0))
        return false;
    SetUnits(units);
    return true;
}

bool CWnd_Main::ItemSelectAll(uint16_t id)
{
    if (m_effectOpen)
        return false;
    const bool all = id == kSelectAll;
    if (m_mode == kLayoutMode) {
        // The same call serves both items: 1 selects and 0 deselects, with all four flags set.
        KnifeFlagsChange([&] { m_layout.SelectKnives(all ? 1 : 0, true, true, true, true); });
        RedrawLayout();
    } else {
        PiecesChange([&] {
            if (all)
                m_pieces->SelectAllPieces(false);
            else
                m_pieces->DeselectAllPieces(false);
            // Clearing the range anchor means the next range selection does not start from a piece
            // picked before this change.
            m_pieces->SetRangeAnchor(-1);
            m_pieces->ShowExtras(true, false);
            RenderPreview();
        });
    }
    return true;
}

bool CWnd_Main::ItemInverseSelection(uint16_t)
{
    if (m_effectOpen)
        return false;
    if (m_mode == kLayoutMode) {
        KnifeFlagsChange([&] { m_layout.InvertKnivesSelection(true); });
        RedrawLayout();
    } else {
        PiecesChange([&] { m_pieces->InvertSelection(true); });
    }
    return true;
}

bool CWnd_Main::ItemSelectShown(uint16_t id)
{
    if (m_effectOpen)
        return false;
    const bool hidden = id == kSelectHidden;
    if (m_mode == kLayoutMode) {
        KnifeFlagsChange([&] { m_layout.SelectShownKnives(hidden, true); });
        RedrawLayout();
    } else {
        PiecesChange([&] { m_pieces->SelectShownPieces(hidden, true); });
    }
    return true;
}

bool CWnd_Main::ItemSelectKnifeFamily(uint16_t id)
{
    if (m_effectOpen || m_mode != kLayoutMode)
        return false;
    // The first call clears every family; the second then selects only the family that the id
    // names. For example, kSelectRowKnives clears all, then selects with only the row flag set.
    KnifeFlagsChange([&] {
        m_layout.SelectKnives(0, false, true, true, true);
        m_layout.SelectKnives(1, true, id == kSelectRowKnives, id == kSelectColumnKnives,
                              id == kSelectExtraKnives);
    });
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemLoadSelection(uint16_t)
{
    if (m_effectOpen)
        return false;
    if (m_mode == kLayoutMode)
        SelectKnivesByChannel();
    else
        SelectPiecesByChannel();
    return true;
}

bool CWnd_Main::ItemSelectRandom(uint16_t id)
{
    if (m_effectOpen)
        return false;
    // 1 adds a random choice to the selection and 0 removes one; the same value goes to knives or
    // pieces.
    const int value = id == kAddRandom ? 1 : 0;
    if (m_mode == kLayoutMode) {
        KnifeFlagsChange([&] { m_layout.SelectKnivesRandom(value, true); });
        RedrawLayout();
    } else {
        PiecesChange([&] { m_pieces->SelectRandom(value, true); });
    }
    return true;
}

bool CWnd_Main::ItemSelectSplitter(uint16_t id)
{
    // Refused in Layout mode only; in Puzzle mode it acts on the first piece.
    if (m_effectOpen || m_mode == kLayoutMode)
        return false;
    PiecesChange([&] { m_pieces->SelectFirstPiece(id == kAddSplitter, true); });
    return true;
}

bool CWnd_Main::ItemShowExtras(uint16_t)
{
    // Has no mode or effect-window check and always reports success.
    ToggleExtras();
    return true;
}

bool CWnd_Main::ItemZoom(uint16_t id)
{
    // Forwarded to the keyboard commands. Any id other than the first three is taken as Zoom Out.
    switch (id) {
    case kActualPixels: return RunKeyCommand(qwcmd::kActualPixels);
    case kFitOnPreview: return RunKeyCommand(qwcmd::kFitOnPreview);
    case kZoomIn: return RunKeyCommand(qwcmd::kZoomIn);
    default: return RunKeyCommand(qwcmd::kZoomOut);
    }
}

// ---------------------------------------------------------------------------------------------
// The splitter rulers' grid lines.

bool CWnd_Main::ItemArrangeLines(uint16_t id)
{
    // Centring needs a line under the pointer (m_menuLine >= 0); distributing the lines does not.
    if (m_mode != kLayoutMode || (id == kCenterLine && m_menuLine < 0))
        return false;
    if (id == kArrangeLines)
        m_layout.DistributeGridLines(m_menuLineHorizontal, true);
    else
        m_layout.ArrangeGridLines(m_menuLineHorizontal, m_menuLine, true);
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemInsertLine(uint16_t)
{
    if (m_mode != kLayoutMode)
        return false;
    // The undo record comes before the change, so Undo restores the grid without the new line.
    m_layout.RecordUndo(0, CLayoutModel::kFullLine);
    // Placed at the pointer position saved as m_menuX and m_menuY, with the opposite of
    // m_menuLineHorizontal as its orientation.
    m_layout.InsertGridLine(!m_menuLineHorizontal, m_menuX, m_menuY);
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemDeleteLine(uint16_t)
{
    // Deleting needs the index of the line under the pointer; -1 refuses.
    if (m_mode != kLayoutMode || m_menuLine < 0)
        return false;
    m_layout.RecordUndo(0, CLayoutModel::kFullLine);
    m_layout.DeleteGridLine(!m_menuLineHorizontal, m_menuLine);
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemSelectLine(uint16_t id)
{
    if (m_mode != kLayoutMode || m_menuLine < 0)
        return false;
    KnifeFlagsChange([&] {
        // 1 selects and 0 deselects the knives along the line under the pointer.
        m_layout.SelectKnifeLine(m_menuLine, m_menuLineHorizontal, id == kSelectLine ? 1 : 0, true);
    });
    RedrawLayout();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Main: undo, documents, the end of the run.

bool CWnd_Main::ItemUndo(uint16_t)
{
    // Reached only through the Main pop-up, which an open effect window locks; the pieces
    // behind that window are its own until it closes.
    if (m_effectOpen)
        return false;
    UndoCommand();
    return true;
}

bool CWnd_Main::ItemPreferences(uint16_t)
{
    // ShowPreferences does its own checks, so this item reports success even when nothing is
    // shown.
    ShowPreferences();
    return true;
}

bool CWnd_Main::ItemSave(uint16_t)
{
    if (m_effectOpen)
        return false;
    // Reports success whether the save was written or cancelled.
    SaveDocument();
    return true;
}

bool CWnd_Main::ItemCancel(uint16_t)
{
    // The result is the button press's, so the button's own refusals apply.
    return Press(m_cCancel);
}

bool CWnd_Main::ItemApply(uint16_t)
{
    // "Main_ApplyLM" (Layout mode's button in the same place) acts the same.
    return Press(m_cApply);
}

bool CWnd_Main::ItemLoad(uint16_t)
{
    if (m_effectOpen)
        return false;
    LoadDocument();
    return true;
}

bool CWnd_Main::ItemExport(uint16_t)
{
    // In Layout mode the knife export runs without the effect-window check. Only the piece export
    // is refused while an effect window is open.
    if (m_mode == kLayoutMode) {
        ShowExportLMDialog();
        return true;
    }
    if (m_effectOpen)
        return false;
    ShowExportDialog();
    return true;
}

bool CWnd_Main::ItemRelayout(uint16_t)
{
    if (m_mode == kLayoutMode || m_effectOpen)
        return false;
    // Relayout's result is ignored here, and the item reports success.
    Relayout();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Adjust: visibility, flips, copy and paste, effects.

bool CWnd_Main::ItemPressShowHide(uint16_t id)
{
    if (m_effectOpen)
        return false;
    // The button is found by name on each call. Any id other than kShow or kHide presses the
    // reverse button.
    const char* button = id == kShow ? "Main_Show" : id == kHide ? "Main_Hide" : "Main_RevShowHide";
    return Press(Find(button, QWF_CTRL_BUTTON));
}

bool CWnd_Main::ItemFlip(uint16_t id)
{
    if (m_mode != kLayoutMode)
        return false;
    // Each family holds H, U and HU in that order.
    const int which = (id - kFlipH) % 3;
    const bool h = which != 1, u = which != 0;
    KnifeFlagsChange([&] {
        // The family is chosen by upper bounds, so the four families must keep ascending order:
        // toggle, random, interleaved, then non-interleaved, which clears.
        if (id <= kFlipHU)
            m_layout.ToggleKnivesFlip(h, u, true, true);
        else if (id <= kFlipHURandom)
            m_layout.FlipKnivesRandom(h, u, true, true);
        else if (id <= kFlipHUInterleaved)
            m_layout.FlipKnivesInterleaved(h, u, true, true);
        else
            m_layout.ClearKnivesFlip(h, u, true, true);
    });
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemCopy(uint16_t)
{
    if (m_effectOpen)
        return false;
    if (m_mode == kLayoutMode)
        m_layout.CopyKnife(-1, false, false);
    else
        m_pieces->CopyEffects(-1);
    return true;
}

bool CWnd_Main::ItemPaste(uint16_t)
{
    if (m_effectOpen)
        return false;
    if (m_mode == kLayoutMode) {
        // The undo is recorded first, so one Undo reverts the whole paste. A null list with count
        // 0 goes to PasteKnifeToKnives.
        m_layout.RecordUndo(0, CLayoutModel::kFullPaste);
        m_layout.PasteKnifeToKnives(nullptr, 0);
        RedrawLayout();
    } else {
        PiecesChange([&] {
            CQWF_DWordArray changed;
            // Only the pieces that PasteEffects reports as changed are rendered again, and only
            // when it reports success.
            if (m_pieces->PasteEffects(-1, changed))
                RenderPieces(changed, true, true);
        });
    }
    return true;
}

bool CWnd_Main::ItemEffectWindow(uint16_t id)
{
    // A -1 from an id outside the nine window items goes to RunKeyCommand unchanged.
    return RunKeyCommand(CommandOfEffectItem(id));
}

bool CWnd_Main::ItemEnableEffect(uint16_t id)
{
    const int type = TypeOfEnableItem(id);
    if (m_effectOpen || m_mode == kLayoutMode)
        return false;
    // The image-overlay item acts only when the overlay is offered.
    if (type == kEffectImageOverlay && !ImageOverlayOffered())
        return false;
    PiecesChange([&] { SetPiecesEffectEnabled(type, false, false); });
    // The context piece and the effect mask are cleared after the change, so a later pop-up starts
    // without them.
    m_contextPiece = -1;
    m_effectMask = -1;
    return true;
}

bool CWnd_Main::ItemResetEffects(uint16_t)
{
    if (m_effectOpen || m_mode == kLayoutMode)
        return false;
    ResetEffects();
    return true;
}

// Which button is pressed depends on the id: kAddExtraKnife presses m_cAdd, and any other id
// presses m_cDel.
bool CWnd_Main::ItemPressKnifeButton(uint16_t id)
{
    // The buttons refuse outside Layout mode and while an effect window is open.
    return Press(id == kAddExtraKnife ? m_cAdd : m_cDel);
}

bool CWnd_Main::ItemEqualizeKnobs(uint16_t)
{
    if (m_mode != kLayoutMode)
        return false;
    m_layout.EqualizeKnobs(true, true);
    RedrawLayout();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The preview pop-up: the knives and the knot under the pointer.

const uint32_t* CWnd_Main::MenuKnives(size_t& count) const
{
    // The count is always set. The pointer is null when the list is empty, so callers test only
    // the pointer.
    count = m_menuKnives.GetCount();
    return count ? static_cast<const uint32_t*>(m_menuKnives.GetPtr(0)) : nullptr;
}

bool CWnd_Main::ItemKnivesSelect(uint16_t id)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    if (m_mode != kLayoutMode || !ids)
        return false;
    KnifeFlagsChange([&] {
        // 1 selects and 0 deselects only the knives listed for the pop-up.
        m_layout.SelectKnivesById(true, false, false, ids, n, true, id == kKnivesSelect ? 1 : 0, true);
    });
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemKnivesFlip(uint16_t id)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    if (m_mode != kLayoutMode || !ids)
        return false;
    KnifeFlagsChange([&] {
        // The first call runs for H and HU, the second for U and HU, so HU makes both. The calls
        // differ only in their third flag.
        if (id != kKnivesFlipU)
            m_layout.SelectKnivesById(true, true, false, ids, n, true, 0, false);
        if (id != kKnivesFlipH)
            m_layout.SelectKnivesById(true, true, true, ids, n, true, 0, false);
    });
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemKnivesShow(uint16_t id)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    if (m_mode != kLayoutMode || !ids)
        return false;
    // True shows and false hides the listed knives.
    KnifeFlagsChange([&] { m_layout.ShowKnivesById(id == kKnivesOn, ids, n, true); });
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemResetKnot(uint16_t)
{
    // Needs a knot under the pointer; -1 refuses.
    if (m_mode != kLayoutMode || m_menuKnot < 0)
        return false;
    m_layout.ResetKnot(m_menuKnot);
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemKnifeCopy(uint16_t)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    // Copying needs exactly one knife under the pointer; zero or several refuse.
    if (m_mode != kLayoutMode || n != 1)
        return false;
    const uint32_t k = ids[0];
    // Extra ids are tested first, so an id at or above kKnifeIdExtra is not also read as a column.
    // For example, kKnifeIdColumn + 2 gives CopyKnife(2, false, false). Ids below kKnifeIdColumn
    // pass as they are, with the first flag set.
    if (k >= static_cast<uint32_t>(kKnifeIdExtra))
        m_layout.CopyKnife(static_cast<int32_t>(k - kKnifeIdExtra), false, true);
    else if (k >= static_cast<uint32_t>(kKnifeIdColumn))
        m_layout.CopyKnife(static_cast<int32_t>(k - kKnifeIdColumn), false, false);
    else
        m_layout.CopyKnife(static_cast<int32_t>(k), true, false);
    return true;
}

bool CWnd_Main::ItemKnifePaste(uint16_t)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    if (m_mode != kLayoutMode || !ids)
        return false;
    // The undo is recorded first, so one Undo reverts the paste into every listed knife.
    m_layout.RecordUndo(0, CLayoutModel::kFullPaste);
    m_layout.PasteKnifeToKnives(ids, n);
    RedrawLayout();
    return true;
}

bool CWnd_Main::ItemKnivesDelete(uint16_t)
{
    size_t n = 0;
    const uint32_t* ids = MenuKnives(n);
    // This is the only knife pop-up item that also refuses while an effect window is open.
    if (m_effectOpen || m_mode != kLayoutMode || !ids)
        return false;
    m_layout.RecordUndo(0, CLayoutModel::kFullDeleteExtra);
    m_layout.DeleteExtraKnives(false, ids, n, false, true);
    RedrawLayout();
    return true;
}

// ---------------------------------------------------------------------------------------------
// The preview pop-up: the piece under the pointer.

bool CWnd_Main::ItemPiece(uint16_t id)
{
    // The pop-up sets the context piece only in Puzzle mode without an effect window.
    if (m_contextPiece < 0)
        return false;
    // The piece is read once, before the switch; the lambdas use this copy, and m_contextPiece is
    // cleared afterwards.
    const int32_t piece = m_contextPiece;
    switch (id) {
    case kPieceCopyEffects: m_pieces->CopyEffects(piece); break;
    case kPiecePasteEffects:
        PiecesChange([&] {
            CQWF_DWordArray changed;
            if (m_pieces->PasteEffects(piece, changed))
                RenderPieces(changed, true, true);
        });
        break;
    case kPieceSelect:
    case kPieceDeselect:
        PiecesChange([&] {
            m_pieces->SelectPiece(piece, id == kPieceSelect ? 1 : 0, false);
            m_pieces->ShowExtras(true, false);
            RenderPreview();
        });
        break;
    // Covers kPieceShow and kPieceHide. ShowPiece's result goes straight to RecompositePieces.
    default: PiecesChange([&] { RecompositePieces(m_pieces->ShowPiece(piece, id == kPieceShow)); }); break;
    }
    // Cleared after each item, so another piece item needs a new pop-up.
    m_contextPiece = -1;
    return true;
}
