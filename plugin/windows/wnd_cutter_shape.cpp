// The Cutter's shape area and the buttons around it: the mouse, keys and node menu of the knife
// shape, its drawing, the shape files, the presets library, cloning and the auto layout.
#include "plugin/windows/wnd_cutter.h"

#include <cmath>
#include <cstring>

#include "framework/core/qwf_file.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_button.h"
#include "framework/ui/qwf_filedialog.h"
#include "framework/ui/qwf_popupmenu.h"
#include "framework/ui/qwf_static.h"
#include "plugin/core/qw_pluginmain.h"
#include "plugin/windows/auto_layout_model.h"
#include "plugin/windows/dialog_window.h"
#include "plugin/windows/knife_shape_files.h"
#include "plugin/windows/shape_library.h"
#include "plugin/windows/wnd_autolayout.h"
#include "plugin/windows/wnd_custommutations.h"
#include "plugin/windows/wnd_shapename.h"

namespace {
constexpr const char* kShapeFilter = "Quarrow. Jigcrafter Knife Shape (.qwjh)";
constexpr const char* kGroup = "Cutter";
constexpr uint32_t kNodeColour = 0xFFFFFFFFu;
constexpr uint32_t kBoxColour = 0x5A0C8706u;     // the box and handles
constexpr uint32_t kGuideColour = 0xC80000B4u;   // the two ends of the edge when zoomed
constexpr uint32_t kBandFill = 0x40F28C28u;
constexpr uint32_t kBandEdge = 0xFFF28C28u;
constexpr int kMenuSaveShape = 32, kMenuSaveEps = 33, kMenuSaveAi = 34;

// Everything the save callback needs: a copy of the shape taken when the menu item is chosen (the
// member is held by value), the sink that reports write problems, and the menu id that picks the
// format.
struct ShapeWrite {
    KnifeShape shape;
    CShapeMessageSink* messages;
    int kind;
};

// Callback for the save dialog, whose context is the ShapeWrite built in SaveShapeAs. It fails on
// a null context or file. Any kind other than the EPS or AI id writes the native shape format.
bool WriteShape(CQWF_StdFile* file, void* context)
{
    auto* w = static_cast<ShapeWrite*>(context);
    if (!w || !file)
        return false;
    if (w->kind == kMenuSaveEps)
        return WriteKnifeShapeEPS(*file, w->shape, w->messages);
    if (w->kind == kMenuSaveAi)
        return WriteKnifeShapeAI(*file, w->shape, w->messages);
    return SaveKnifeShapeFile(*file, w->shape, w->messages);
}

// A rectangle's outline, one pixel wide, clipped by the layer.
void Outline(CQWF_Layer& layer, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t colour)
{
    // An empty or inverted rectangle draws nothing. For example, l == r == 5 gives no pixels.
    if (r <= l || b <= t)
        return;
    // Four one-pixel strips: row t, row b-1, column l and column r-1, so r and b are exclusive.
    // For {2,3,6,8} the top strip covers x 2..5 at y 3 and the bottom strip covers y 7.
    layer.Fill(colour, 255, QWF_Rect{l, t, r, t + 1});
    layer.Fill(colour, 255, QWF_Rect{l, b - 1, r, b});
    layer.Fill(colour, 255, QWF_Rect{l, t, l + 1, b});
    layer.Fill(colour, 255, QWF_Rect{r - 1, t, r, b});
}

// Plots single-pixel dots around the circumference rather than drawing a filled disc. The step
// count is about 2π per pixel of radius, so neighbouring dots land roughly one pixel apart, with
// at least 16 dots. A radius of 4 gives 25 dots, and a radius of 2 gives 12, which is raised to
// 16.
void Circle(CQWF_Layer& layer, double cx, double cy, double radius, uint32_t colour)
{
    const int steps = std::max(16, static_cast<int>(radius * 6.3));
    for (int i = 0; i < steps; ++i) {
        const double a = 6.283185307179586 * i / steps;
        const int32_t x = static_cast<int32_t>(std::lround(cx + radius * std::cos(a)));
        const int32_t y = static_cast<int32_t>(std::lround(cy + radius * std::sin(a)));
        layer.Fill(colour, 255, QWF_Rect{x, y, x + 1, y + 1});
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Surroundings.

CQWF_Storage* CWnd_Cutter::Prefs() const
{
    // Null when there is no owner or the owner has no plugin. Callers pass the result straight on
    // to LoadSettings and ApplyCustomMutations.
    CPluginMain* plugin = m_owner ? m_owner->GetPlugin() : nullptr;
    return plugin ? plugin->GetPreferences() : nullptr;
}

CQWF_String CWnd_Cutter::GetLibraryPath() const
{
    CPluginMain* plugin = m_owner ? m_owner->GetPlugin() : nullptr;
    CQWF_String path;
    // Without a plugin the path is empty. With a plugin it is the data folder, plus a backslash if
    // the folder does not already end in one, plus "ckss.data". An empty data folder yields just
    // "ckss.data".
    if (!plugin)
        return path;
    path = plugin->GetDataFolder();
    if (path.GetLength() && path.GetBuffer()[path.GetLength() - 1] != '\\')
        path += '\\';
    path += "ckss.data";
    return path;
}

void CWnd_Cutter::ShowError(const char* text)
{
    m_host->ShowError(text, this);
}

void CWnd_Cutter::Beep()
{
    if (CQWF_App* app = CQWF_App::GetApp())
        app->Beep();
}

uint32_t CWnd_Cutter::PreviewMods(uint32_t flags) const
{
    // Shift and Ctrl come from the event's flags, while Alt and Space are read from the live key
    // state. All other bits of flags are dropped before the editor sees them.
    return (flags & (QWF_MOD_SHIFT | QWF_MOD_CTRL)) | (GetModifierKeys() & (QWF_MOD_ALT | QWF_MOD_SPACE));
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys of the shape.

bool CWnd_Cutter::OnMouseMove(int32_t x, int32_t y, uint32_t flags)
{
    // Called on every move, even while cutting; ShowZoneHint itself clears the zone in that case.
    ShowZoneHint(x, y);
    // The left and top bounds always apply, but while the editor is dragging, the right and bottom
    // bounds are waived, so a drag keeps tracking past those two edges. Points are made
    // preview-relative: with the preview at (10,20), the point (15,25) becomes (5,5).
    if (!m_cutting && x >= m_preview.left && y >= m_preview.top && (m_editor.IsDragging() ||
        (x < m_preview.right && y < m_preview.bottom)))
        m_editor.OnMouseMove(x - m_preview.left, y - m_preview.top, PreviewMods(flags));
    return CQWF_Window::OnMouseMove(x, y, flags);
}

bool CWnd_Cutter::OnLButtonDown(int32_t x, int32_t y, uint32_t flags)
{
    if (!m_cutting && QWF_RectHolds(m_preview, x, y)) {
        m_editor.OnLButtonDown(x - m_preview.left, y - m_preview.top, PreviewMods(flags));
        return true;
    }
    return CQWF_Window::OnLButtonDown(x, y, flags);
}

bool CWnd_Cutter::OnLButtonUp(int32_t x, int32_t y, uint32_t flags)
{
    // The release goes to the editor whenever a drag is running, even outside the preview, so the
    // drag ends wherever the button comes up. The relative coordinates may then be negative or
    // larger than the preview.
    if (!m_cutting && m_editor.IsDragging()) {
        m_editor.OnLButtonUp(x - m_preview.left, y - m_preview.top, PreviewMods(flags));
        return true;
    }
    return CQWF_Window::OnLButtonUp(x, y, flags);
}

bool CWnd_Cutter::OnRButtonDown(int32_t x, int32_t y, uint32_t flags)
{
    if (!m_cutting && QWF_RectHolds(m_preview, x, y)) {
        ShowNodeMenu(x, y);
        return true;
    }
    return CQWF_Window::OnRButtonDown(x, y, flags);
}

bool CWnd_Cutter::OnSetCursor(int32_t x, int32_t y)
{
    // The editor chooses the cursor inside the preview or during a drag, using the live modifier
    // keys. Everywhere else, and at any time while cutting, the window's default applies.
    if (m_cutting || !(m_editor.IsDragging() || QWF_RectHolds(m_preview, x, y)))
        return CQWF_Window::OnSetCursor(x, y);
    SetCursor(m_editor.GetCursor(x - m_preview.left, y - m_preview.top, GetModifierKeys()));
    return true;
}

bool CWnd_Cutter::OnHoverControl(int32_t index)
{
    // m_hoverIndex caches the last hovered control, so the hint is looked up only when the hover
    // target changes.
    if (m_cutting || index == m_hoverIndex)
        return CQWF_Window::OnHoverControl(index);
    m_hoverIndex = index;
    const CQWF_Control* c = GetControl(index);  // none for -1
    // The cover, abort and progress controls leave the status text as it was.
    if (c && (index == m_cCover || index == m_cAbort || index == m_cProgress))
        return CQWF_Window::OnHoverControl(index);
    // The hint is keyed by the control's name, the "Cutter" group, its enabled state and its kind.
    // With no control hovered, an empty name and zeros are passed.
    const CQWF_String hint = m_host->GetHintText(c ? c->GetName() : "", "Cutter",
                                                 c && c->IsEnabled() ? 1 : 0, c ? c->GetKind() : 0);
    SetStatus(hint.GetBuffer());
    return CQWF_Window::OnHoverControl(index);
}

void CWnd_Cutter::ShowZoneHint(int32_t x, int32_t y)
{
    // Where no control is, the shape's area has a hint of its own, the rest the window's.
    if (m_cutting || GetHoverIndex() != -1) {
        // Resetting to -1 means the next call always differs from both 0 and 1, so the zone hint
        // is sent again once the pointer leaves a control or cutting ends.
        m_hoverZone = -1;
        return;
    }
    const int8_t zone = QWF_RectHolds(m_preview, x, y);
    // The status is only rewritten when the pointer crosses the preview's border, not on every
    // move.
    if (zone == m_hoverZone)
        return;
    m_hoverZone = zone;
    SetStatus(m_host->GetHintText(zone ? "Zone_Preview" : "", "Cutter", 1, 0).GetBuffer());
}

void CWnd_Cutter::ShowNodeMenu(int32_t x, int32_t y)
{
    CQWF_PlatformPopupMenu menu;
    if (!menu.Create())
        return;
    // The editor fills a fixed-size array of kNodeMenuItems entries. An id of 0 marks a separator,
    // and enabled is passed inverted as the disabled flag.
    NodeMenuItem items[CKnifeShapeEditor::kNodeMenuItems];
    m_editor.GetNodeMenu(items);
    for (const NodeMenuItem& it : items) {
        if (it.id == 0)
            menu.AddSeparator();
        else if (it.key)
            menu.AddItemWithKey(it.text, static_cast<uint16_t>(it.id), it.checked, !it.enabled, true,
                                it.shift, false, it.key);
        else
            menu.AddItem(it.text, static_cast<uint16_t>(it.id), it.checked, !it.enabled);
    }
    // OnMenuCommand hands any id it does not otherwise recognise to m_editor.RunNodeCommand.
    menu.Track(this, x, y, false);
}

// ---------------------------------------------------------------------------------------------
// Drawing the shape.

void CWnd_Cutter::RedrawKnife()
{
    if (m_knifeLayer.IsEmpty())
        return;
    // Only plane 3 of the knife layer is cleared and redrawn, as anti-aliased coverage of value
    // 255; the other planes are left untouched.
    uint8_t* alpha = m_knifeLayer.GetPlane(3);
    const int32_t w = m_knifeLayer.GetWidth();
    const int32_t h = m_knifeLayer.GetHeight();
    // The byte count is computed in size_t, so w*h cannot overflow int.
    std::memset(alpha, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
    CQWF_ImageDrawing d;
    d.SetTarget(alpha, w, w, h);
    d.m_antiAlias = 1;
    d.m_value = 255;
    const int zoom = m_editor.GetZoom();
    // Zoom level 0 gives a 1.5 px line, level 1 gives 1.2 px, and any other level gives 1.0 px.
    // The polyline's last argument follows the same steps: 4, 2 and 1.
    const double width = zoom == 0 ? 1.5 : (zoom == 1 ? 1.2 : 1.0);
    const int64_t n = m_editor.GetCurvePointCount();
    // With two or more curve points a polyline is drawn; otherwise a straight segment joins the
    // edge's two ends. An invalid curve leaves the plane cleared and the overlay as it was.
    if (n >= 2 && m_editor.IsCurveValid()) {
        d.DrawPolyline(m_editor.GetCurvePoints(), n, width, 1, 1, 1, zoom == 0 ? 4.0 : (zoom == 1 ? 2.0 : 1.0));
    } else if (m_editor.IsCurveValid()) {
        const QWF_DPoint a = m_editor.GetEdgeStart();
        const QWF_DPoint b = m_editor.GetEdgeEnd();
        d.DrawSegment(a.x, a.y, b.x, b.y, width, 1, 1, 1);
    }
    if (m_editor.IsCurveValid())
        DrawOverlayLayer();
    // The preview is invalidated and repainted at once, so the new knife shows without waiting for
    // the next paint.
    InvalidateRect(m_preview.left, m_preview.top, m_preview.right, m_preview.bottom);
    Redraw(m_preview);
}

void CWnd_Cutter::DrawOverlayLayer()
{
    if (m_overlayLayer.IsEmpty())
        return;
    // The whole overlay is rebuilt from scratch each time, in drawing order: guides, nodes, then
    // either the rotation marks or the selection box, and finally the rubber band, which covers
    // everything beneath it.
    m_overlayLayer.Fill(0);
    m_overlayLayer.SetVisible(m_editor.GetShowExtras() ? 1 : 0);
    const int32_t w = m_overlayLayer.GetWidth();
    if (m_editor.GetZoom() != 0) {
        // At any zoom other than 0, full-width one-pixel lines mark the edge's top and bottom
        // rows.
        m_overlayLayer.Fill(kGuideColour, 255, QWF_Rect{0, m_editor.GetEdgeTop(), w, m_editor.GetEdgeTop() + 1});
        m_overlayLayer.Fill(kGuideColour, 255,
                            QWF_Rect{0, m_editor.GetEdgeBottom(), w, m_editor.GetEdgeBottom() + 1});
    }
    if (m_editor.GetShowAnchors()) {
        for (int i = 0; i < m_editor.GetNodeCount(); ++i) {
            const ShapeRect r = m_editor.GetNodeSquare(i);
            // Selected nodes are drawn filled and the others outlined.
            if (m_editor.GetShape().selected[i])
                m_overlayLayer.Fill(kNodeColour, 255, QWF_Rect{r.left, r.top, r.right, r.bottom});
            else
                Outline(m_overlayLayer, r.left, r.top, r.right, r.bottom, kNodeColour);
        }
    }
    // Rotation replaces the selection box. It draws an outer circle, a second circle 8 px inside
    // it in the plain box colour, a radius-4 circle, a 13 px cross at the centre (cx-6 to cx+6)
    // and a 7×7 square at the handle. The other marks OR 0xFF000000 into kBoxColour, setting its
    // top byte to all ones.
    if (m_editor.IsRotating()) {
        const QWF_DPoint c = m_editor.GetRotationCentre();
        const double radius = m_editor.GetRotationRadius();
        Circle(m_overlayLayer, c.x, c.y, radius, kBoxColour | 0xFF000000u);
        Circle(m_overlayLayer, c.x, c.y, radius - 8, kBoxColour);
        Circle(m_overlayLayer, c.x, c.y, 4, kBoxColour | 0xFF000000u);
        const int32_t cx = static_cast<int32_t>(std::lround(c.x));
        const int32_t cy = static_cast<int32_t>(std::lround(c.y));
        m_overlayLayer.Fill(kBoxColour | 0xFF000000u, 255, QWF_Rect{cx - 6, cy, cx + 7, cy + 1});
        m_overlayLayer.Fill(kBoxColour | 0xFF000000u, 255, QWF_Rect{cx, cy - 6, cx + 1, cy + 7});
        const QWF_DPoint hnd = m_editor.GetRotationHandle();
        const int32_t hx = static_cast<int32_t>(std::lround(hnd.x));
        const int32_t hy = static_cast<int32_t>(std::lround(hnd.y));
        m_overlayLayer.Fill(kBoxColour | 0xFF000000u, 255, QWF_Rect{hx - 3, hy - 3, hx + 4, hy + 4});
    } else if (m_editor.HasSelectionBox() && m_editor.GetSelectedCount() >= 2) {
        const ShapeRect b = m_editor.GetSelectionBox();
        Outline(m_overlayLayer, b.left, b.top, b.right, b.bottom, kBoxColour);
        for (int i = 0; i < CKnifeShapeEditor::kHandleCount; ++i) {
            if (!m_editor.IsHandleShown(i))
                continue;
            const ShapeRect r = m_editor.GetHandle(i);
            m_overlayLayer.Fill(kBoxColour, 255, QWF_Rect{r.left, r.top, r.right, r.bottom});
        }
    }
    if (m_editor.IsRubberBand()) {
        const ShapeRect r = m_editor.GetRubberBand();
        m_overlayLayer.Fill(kBandFill, 255, QWF_Rect{r.left, r.top, r.right, r.bottom});
        Outline(m_overlayLayer, r.left, r.top, r.right, r.bottom, kBandEdge);
    }
}

void CWnd_Cutter::RedrawOverlay(bool immediate)
{
    DrawOverlayLayer();
    // An immediate redraw forces the overlay visible, overriding the extras setting applied in
    // DrawOverlayLayer, and repaints now. Otherwise the area is only invalidated and the
    // visibility is left as set.
    if (immediate) {
        m_overlayLayer.SetVisible(1);
        InvalidateRect(m_preview.left, m_preview.top, m_preview.right, m_preview.bottom);
        Redraw(m_preview);
    } else {
        InvalidateRect(m_preview.left, m_preview.top, m_preview.right, m_preview.bottom);
    }
}

void CWnd_Cutter::ShowSmoothness(const SmoothnessDisplay& display)
{
    // Before the window is created the slider and edit do not exist, so the call is ignored.
    if (!m_created)
        return;
    m_updating = true;
    SetSlider(m_sSmooth, display.value);
    if (display.mixed)
        SetEdit(m_eSmooth, " ???");
    else
        SetEditNumber(m_eSmooth, display.value);
    Enable(m_sSmooth, display.enabled);
    Enable(m_eSmooth, display.enabled);
    m_updating = false;
}

void CWnd_Cutter::EnableUndoRedo(bool undo, bool redo)
{
    Enable(m_cUndo, undo);
    Enable(m_cRedo, redo);
}

void CWnd_Cutter::EnableReClone(bool enabled)
{
    Enable(m_cReClone, enabled);
}

void CWnd_Cutter::ShowCloningText(const char* text)
{
    // A null text clears the label.
    if (CQWF_Control* c = GetControl(m_tClone))
        static_cast<CQWF_CtrlStaticText*>(c)->SetText(text ? text : "");
}

// ---------------------------------------------------------------------------------------------
// Menus of the buttons.

void CWnd_Cutter::ShowHelpMenu()
{
    CQWF_PlatformPopupMenu menu;
    if (!menu.Create())
        return;
    m_host->BuildHelpMenu(menu);
    menu.Track(this, 328, 30, true);
}

void CWnd_Cutter::ShowSaveMenu()
{
    CQWF_PlatformPopupMenu menu;
    if (!menu.Create())
        return;
    menu.AddItem("Save as Quarrow. Knife Shape 2.0...", kMenuSaveShape, false, false);
    menu.AddSeparator();
    menu.AddItem("Export as Encapsulated PostScript (.eps)...", kMenuSaveEps, false, false);
    menu.AddItem("Export as Adobe Illustrator (.ai)...", kMenuSaveAi, false, false);
    menu.Track(this, 300, 109, true);
}

void CWnd_Cutter::ShowCloningMenu()
{
    CQWF_PlatformPopupMenu menu;
    if (!menu.Create())
        return;
    // The current mode gets the check mark. Each item's id is kMenuFirst plus its mode, which is
    // how OnMenuCommand and ChooseCloningMenu recognise it.
    const int32_t mode = m_editor.GetCloning().GetMode();
    auto item = [&](int32_t m) {
        menu.AddItem(CShapeCloning::GetMenuText(m), static_cast<uint16_t>(CShapeCloning::kMenuFirst + m),
                     mode == m, false);
    };
    item(CShapeCloning::kNoCloning);
    menu.AddSeparator();
    item(CShapeCloning::kWithoutMutation);
    menu.AddSeparator();
    // This loop assumes that the mode values from kLow to kExtreme are contiguous.
    for (int32_t m = CShapeCloning::kLow; m <= CShapeCloning::kExtreme; ++m)
        item(m);
    menu.AddSeparator();
    item(CShapeCloning::kCustom);
    menu.Track(this, 77, 384, true);
}

bool CWnd_Cutter::OnMenuCommand(int id)
{
    // Ids are tried in a fixed order: help, then custom cloning, then the other cloning modes,
    // then saving, with node commands last. An id claimed by an earlier step never reaches a later
    // one.
    if (m_host->OnHelpCommand(id, this))
        return true;
    // Custom cloning is caught before ChooseCloningMenu, so the mutations dialog opens instead of
    // the editor handling that id here.
    if (id == CShapeCloning::kMenuFirst + CShapeCloning::kCustom) {
        RunCustomMutations();
        return true;
    }
    if (m_editor.ChooseCloningMenu(id))
        return true;
    if (id == kMenuSaveShape || id == kMenuSaveEps || id == kMenuSaveAi) {
        SaveShapeAs(id);
        return true;
    }
    return m_editor.RunNodeCommand(id);
}

// ---------------------------------------------------------------------------------------------
// Shape files.

void CWnd_Cutter::SaveShapeAs(int id)
{
    // The shape is copied into write before the dialog opens, and this window serves as the
    // message sink for the writers.
    ShapeWrite write{m_editor.GetShape(), this, id};
    CQWF_PlatformFileDialog dialog;
    dialog.SetTitle("Save Knife Shape As...");
    uint32_t type = 0x51576A68;  // 'QWjh'
    if (id == kMenuSaveEps) {
        dialog.AddFilter("Encapsulated PostScript (.eps)", "eps");
        dialog.SetFileName("Untitled.eps");
        // Each export format passes its own type code to Save in place of the native one.
        type = 0x45505346;
    } else if (id == kMenuSaveAi) {
        dialog.AddFilter("Adobe Illustrator (.ai)", "ai");
        dialog.SetFileName("Untitled.ai");
        type = 0x41492020;
    } else {
        dialog.AddFilter(kShapeFilter, "qwjh");
        dialog.SetFileName("Untitled.qwjh");
        // Only the native format starts in the module's "shapes" folder; the two exports use the
        // dialog's default folder.
        dialog.SetInitialDirToModule("shapes");
    }
    dialog.Save(&WriteShape, &write, this, type);
}

void CWnd_Cutter::LoadShapeFile()
{
    CQWF_PlatformFileDialog dialog;
    dialog.SetTitle("Load Knife Shape...");
    dialog.AddFilter(kShapeFilter, "qwjh");
    dialog.SetInitialDirToModule("shapes");
    // When Open returns false, nothing is loaded and nothing changes.
    if (!dialog.Open(this, 0x51576A68))
        return;
    CQWF_StdFile file;
    if (!dialog.OpenChosenFile(file, CQWF_StdFile::kModeRead)) {
        ShowError(shape_text::kReadError);
        return;
    }
    // The shape starts zeroed, and the file is closed before the result is used. A failed load
    // leaves the editor's shape untouched; LoadKnifeShapeFile received this window as its message
    // sink.
    KnifeShape shape{};
    const bool loaded = LoadKnifeShapeFile(file, shape, this);
    file.Close();
    if (loaded)
        SetShape(shape, true);
}

// ---------------------------------------------------------------------------------------------
// The presets library.

void CWnd_Cutter::SetShape(const KnifeShape& shape, bool clone)
{
    // Refreshes the smoothness controls after the editor takes the new shape.
    m_editor.SetShape(shape, clone);
    m_editor.ShowSmoothness();
}

void CWnd_Cutter::RunPresetsManager()
{
    CWnd_PresetsManager manager(m_host, this);
    const CQWF_String path = GetLibraryPath();
    manager.SetLibraryPath(path.GetBuffer());
    // A negative result from Run is reported in the status line only.
    if (manager.Run(this) < 0)
        SetStatus("The presets manager could not be opened.");
}

void CWnd_Cutter::AddShapeToPresets()
{
    CWnd_ShapeName naming(m_host);
    naming.SetName("");
    naming.SetPositionGroup(kGroup);
    // The name field starts empty. Anything other than OK appends nothing.
    if (naming.Run(this) != CDialogWindow::kOk)
        return;
    // A failure is reported by the library.
    AppendCustomShape(GetLibraryPath(), naming.GetName(), m_editor.GetShape(), this);
}

// ---------------------------------------------------------------------------------------------
// Cloning and the auto layout.

void CWnd_Cutter::RunCustomMutations()
{
    CWnd_CustomMutations dialog(m_host);
    // prefs may be null. The same pointer seeds the dialog and is passed to ApplyCustomMutations.
    CQWF_Storage* prefs = Prefs();
    dialog.Model().LoadSettings(prefs);
    if (dialog.Run(this) != CDialogWindow::kOk)
        return;
    const CCustomMutationsModel& m = dialog.Model();
    // The three amounts are read from the model only after the dialog closed with OK.
    m_editor.ApplyCustomMutations(m.GetAmount(CCustomMutationsModel::kS), m.GetAmount(CCustomMutationsModel::kU),
                                  m.GetAmount(CCustomMutationsModel::kH), prefs);
}

void CWnd_Cutter::RunAutoLayout()
{
    // The layout belongs to the owner, so there is nothing to build without one.
    if (!m_owner)
        return;
    CWnd_AutoLayout dialog(m_host);
    CQWF_Storage* prefs = Prefs();
    dialog.Model().LoadSettings(prefs);
    if (dialog.Run(this) != CDialogWindow::kOk)
        return;
    // The builder works on the owner's layout, which Apply changes through it. On failure the row
    // and column displays are not refreshed.
    CLayoutAutoBuilder builder(m_owner->GetLayout());
    if (!dialog.Model().Apply(prefs, &builder)) {
        SetStatus("The layout could not be built.");
        return;
    }
    CLayoutModel& layout = m_owner->GetLayout();
    // Counts are the number of lines plus one: for example, 3 Y lines give 4 rows.
    ShowRows(layout.GetYLineCount() + 1);
    ShowColumns(layout.GetXLineCount() + 1);
}
