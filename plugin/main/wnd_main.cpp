/*
 * The plugin's main window, with two modes. In Layout mode a separate Cutter window edits the grid
 * and knives, and the layout model draws over the source picture. In Puzzle mode the cut pieces
 * are composited and shown with effect buttons. OnCreate builds everything in a fixed order and
 * ends in Relayout, which opens a new Cutter and enters Layout mode. LeaveLayoutMode builds the
 * pieces image and switches to Puzzle mode. CloseWindow commits the layout and gives the host its
 * result. CLayoutSink forwards the model's callbacks to the window, its drawing and the Cutter,
 * which may be null, so the sink checks for it.
 */
#include "plugin/main/wnd_main.h"

#include "framework/imaging/qwf_font.h"
#include "framework/imaging/qwf_imagefx.h"
#include "framework/ui/qwf_app.h"
#include "framework/ui/qwf_control.h"
#include "framework/ui/qwf_editline.h"
#include "framework/ui/qwf_popupmenu.h"
#include "framework/ui/qwf_ruler.h"
#include "framework/ui/qwf_scrollbar.h"
#include "framework/ui/qwf_slider.h"
#include "framework/ui/qwf_static.h"
#include "plugin/core/qw_pluginmain.h"
#include "plugin/main/export_files.h"
#include "plugin/main/layout_transfer.h"
#include "plugin/main/message_box.h"
#include "plugin/main/preview_source.h"

#include <algorithm>
#include <cstring>

namespace {
// Find matches on name and kind together, so a check box and a button can share one name and still
// be found apart.
constexpr uint8_t kSlider = QWF_CTRL_SLIDER, kStaticImage = QWF_CTRL_STATIC_IMAGE,
                  kStaticText = QWF_CTRL_STATIC_TEXT, kButton = QWF_CTRL_BUTTON,
                  kCheck = QWF_CTRL_CHECKBOX, kEdit = QWF_CTRL_EDIT, kScrollBar = QWF_CTRL_SCROLLBAR,
                  kRuler = QWF_CTRL_RULER;
// The timer id passed to SetTimer in OnCreate.
constexpr uint32_t kStatusTimer = 1;
constexpr const char* kMemoryMessage = "Memory allocation problem...";

// The controls of the window, in the order of creation.
struct ControlItem {
    const char* name;
    uint8_t kind;
};
// The order here is the order in which AddControl creates the controls, and so the order Find
// scans. Entries with the same name differ only in their kind.
const ControlItem kControls[] = {
    {"Main_Info", kStaticText},          {"Main_Status", kStaticText},
    {"Main_RulerTop", kRuler},           {"Main_RulerLeft", kRuler},
    {"Main_RulerCover_Top", kStaticImage}, {"Main_RulerCover_Left", kStaticImage},
    {"Main_ModeL", kStaticImage},        {"Main_ModeP", kStaticImage},
    {"Main_Show", kButton},              {"Main_Hide", kButton},
    {"Main_RevShowHide", kButton},       {"Main_ShowExtras", kButton},
    {"Main_HideExtras", kButton},        {"Main_Apply", kButton},
    {"Main_ApplyLM", kButton},           {"Main_Cancel", kButton},
    {"Main_Export", kButton},            {"Main_Relayout", kButton},
    {"Main_Help", kButton},              {"Main_CloseX", kButton},
    {"Main_Main", kButton},              {"Main_Select", kButton},
    {"Main_Adjust", kButton},            {"Main_Ruler", kButton},
    {"Main_AddKnives", kButton},         {"Main_DelKnives", kButton},
    {"Main_ResetKnots", kButton},        {"Main_RndKnots", kButton},
    {"Main_FXBevel", kCheck},            {"Main_FXBevel", kButton},
    {"Main_FXHSL", kCheck},              {"Main_FXHSL", kButton},
    {"Main_FXBC", kCheck},               {"Main_FXBC", kButton},
    {"Main_FXBlur", kCheck},             {"Main_FXBlur", kButton},
    {"Main_FXMBlur", kCheck},            {"Main_FXMBlur", kButton},
    {"Main_FXOpacity", kCheck},          {"Main_FXOpacity", kButton},
    {"Main_FXCOver", kCheck},            {"Main_FXCOver", kButton},
    {"Main_FXIOver", kCheck},            {"Main_FXIOver", kButton},
    {"Main_FXStroke", kCheck},           {"Main_FXStroke", kButton},
    {"Main_Zoom", kSlider},              {"Main_RndKnots", kSlider},
    {"Main_RndKnots", kEdit},            {"Main_ScrollV_Bottom", kButton},
    {"Main_ScrollV_TopNR", kButton},     {"Main_ScrollV_NR", kScrollBar},
    {"Main_ScrollH_Right", kButton},     {"Main_ScrollH_LeftNR", kButton},
    {"Main_ScrollH_NR", kScrollBar},     {"Main_Navigator", kStaticImage},
    {"Main_RndKnotsCover", kStaticImage}, {"Main_PiecesCover", kStaticImage},
};

// Shown only in Puzzle mode. There they are also disabled while an effect window is open.
const char* const kPuzzleControls[] = {"Main_Show", "Main_Hide", "Main_RevShowHide",
                                       "Main_Apply", "Main_Relayout"};
// Buttons of both modes that an open effect window locks: they would open a window or end the
// run behind it.
const char* const kLockedControls[] = {"Main_Export", "Main_Cancel", "Main_CloseX",
                                       "Main_Main",   "Main_Select", "Main_Adjust"};
// Each name here stands for both a check box and a button. UpdateControls treats both kinds alike,
// except that Main_FXIOver also depends on ImageOverlayOffered.
const char* const kEffectNames[] = {"Main_FXBevel", "Main_FXHSL",     "Main_FXBC",
                                    "Main_FXBlur",  "Main_FXMBlur",   "Main_FXOpacity",
                                    "Main_FXCOver", "Main_FXIOver",   "Main_FXStroke"};
// Shown only in Layout mode. Main_AddKnives and the randomness controls are handled one by one in
// UpdateControls.
const char* const kLayoutControls[] = {"Main_ApplyLM", "Main_DelKnives", "Main_ResetKnots"};
}  // namespace

// The layout model's surroundings in the window.
class CWnd_Main::CLayoutSink : public CLayoutPluginSink {
public:
    explicit CLayoutSink(CWnd_Main& w) : m_w(w) {}
    void EnableControl(const char* name, bool enabled) override { m_w.EnableControl(name, enabled); }
    // m_cutter is null between Relayout deleting the old Cutter and creating the new one, and
    // after destruction, so each Cutter call first checks it.
    void CutterShowTipsSize(int value, bool mixed) override
    {
        if (m_w.m_cutter)
            m_w.m_cutter->ShowTipsSize(value, mixed);
    }
    void CutterShowKnifeThickness(int value, bool mixed, bool razor) override
    {
        if (m_w.m_cutter)
            m_w.m_cutter->ShowKnifeThickness(value, mixed, razor);
    }
    void CutterSetShape(const KnifeShape& shape) override
    {
        if (m_w.m_cutter)
            m_w.m_cutter->SetShape(shape);
    }
    void ShowMessage(const char* text, const char* caption) override
    {
        if (CQWF_App* app = CQWF_App::GetApp())
            app->MessageBox(text, caption, &m_w);
    }
    void RedrawLayout() override { m_w.RedrawLayout(); }
    void CloseWindow() override { m_w.CloseWindow(); }
    // Clears the overlay so the DrawKnifeCurve calls that follow draw the knives onto an empty
    // one.
    void BeginLayoutDrawing(bool, bool) override { m_w.m_drawing.Clear(); }
    void DrawKnifeCurve(const KnifeRecord& knife, double, double, double, double) override
    {
        m_w.m_drawing.DrawKnifeOutline(m_w.m_layout, knife);
    }
    void SetProgressText(const char* text, int percent) override
    {
        // Clamped to fit a byte: -5 becomes 0 and 300 becomes 255.
        m_w.SetProgressText(text, static_cast<uint8_t>(std::clamp(percent, 0, 255)));
    }
    void FadeStatus() override { m_w.FadeStatus(); }
    void RepaintPreview() override
    {
        // The model draws into m_drawing's overlay, which reaches the screen only once it is
        // copied into the layout layer.
        m_w.m_layoutLayer.Blit(&m_w.m_drawing.GetOverlay(), 0, 0);
        m_w.RepaintPreview();
    }
    void DrawKnotMarker(const KnotHit& hit, double x, double y, bool picked) override
    {
        m_w.DrawKnotMarker(hit, x, y, picked);
    }
    void ShowRandomness(int percent) override { m_w.ShowRandomness(percent); }
    void CutterSetGridSize(int columns, int rows) override
    {
        if (!m_w.m_cutter)
            return;
        // SetGrid takes rows before columns, the reverse of this callback's parameters.
        // Anti-aliasing comes from the model's flag.
        m_w.m_cutter->SetGrid(rows, columns, m_w.m_layout.GetFlag(CLayoutModel::kFlagAntiAlias) != 0);
        m_w.m_cutter->RefreshControls();
    }
    void CutterShowLayout(int columns, int rows, int thickness, bool thicknessMixed, bool razor,
                          int tips, bool tipsMixed, bool antiAliasing) override
    {
        if (!m_w.m_cutter)
            return;
        // Shows every value at once, then refreshes the Cutter's controls a single time.
        m_w.m_cutter->SetGrid(rows, columns, antiAliasing);
        m_w.m_cutter->ShowKnifeThickness(thickness, thicknessMixed, razor);
        m_w.m_cutter->ShowTipsSize(tips, tipsMixed);
        m_w.m_cutter->RefreshControls();
    }

private:
    CWnd_Main& m_w;
};

// The grid size, the knives' common thickness and tips size (or that they differ), razor cut and
// anti-aliasing as the Cutter shows them.
void CWnd_Main::ShowLayoutInCutter()
{
    // The mixed flags come back true when the knives differ, so the Cutter can show a mixed value
    // instead of one number.
    bool mixedTips = false, mixedThick = false;
    const int tips = m_layout.GetKnivesCommonA(false, mixedTips);
    const int thick = m_layout.GetKnivesCommonB(false, mixedThick);
    // n grid lines make n + 1 cells: 3 X lines give 4 columns. The caller must have a Cutter, as
    // Relayout ensures.
    m_cutter->SetGrid(m_layout.GetYLineCount() + 1, m_layout.GetXLineCount() + 1,
                      m_layout.GetFlag(CLayoutModel::kFlagAntiAlias) != 0);
    m_cutter->ShowKnifeThickness(thick, mixedThick, m_layout.GetFlag(CLayoutModel::kFlagRazor) != 0);
    m_cutter->ShowTipsSize(tips, mixedTips);
}

CWnd_Main::CWnd_Main()
{
    // Allocated without throwing. If this fails, OnCreate returns false.
    m_layoutSink = new (std::nothrow) CLayoutSink(*this);
    m_layout.SetSink(m_layoutSink);
    m_layout.SetPieceSource(&m_pieceSource);
    CreateMouse();
}

CWnd_Main::~CWnd_Main()
{
    // An open effect window goes first, while the face it hands the activation back to is whole.
    m_effectWindow.reset();
    // After the effect window, the mouse handler and the Cutter go. The model is then cut loose
    // from the Cutter state and the sink before the sink is deleted, so it keeps no pointer into
    // freed objects.
    DestroyMouse();
    delete m_cutter;
    m_cutter = nullptr;
    m_layout.SetCutter(nullptr);
    m_layout.SetSink(nullptr);
    delete m_layoutSink;
    delete m_pieces;
}

// Must come before OnCreate, which fails without a plugin or a piece view.
void CWnd_Main::SetPlugin(CPluginMain* plugin)
{
    m_plugin = plugin;
    if (m_layoutSink)
        m_layoutSink->SetPlugin(plugin);
    // A null plugin clears the engine and leaves no piece view.
    m_pieceSource.SetEngine(plugin ? &plugin->GetEngine() : nullptr);
    delete m_pieces;
    m_pieces = plugin ? new (std::nothrow) CPieceView(plugin->GetEngine()) : nullptr;
    if (m_pieces)
        m_pieces->SetSink(this);
}

// A linear search for the first control whose kind and name both match. Returns -1 when there is
// none.
int32_t CWnd_Main::Find(const char* name, uint8_t kind) const
{
    for (int32_t i = 0; i < GetControlCount(); ++i) {
        CQWF_Control* c = GetControl(i);
        if (c->GetKind() == kind && std::strcmp(c->GetName(), name) == 0)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Creation.

bool CWnd_Main::OnCreate(CQWF_LayerSet* face, uint16_t width, uint16_t height)
{
    // SetPlugin and the constructor must have supplied the plugin, sink and piece view before the
    // base window is created.
    if (!m_plugin || !m_layoutSink || !m_pieces || !CQWF_Window::OnCreate(face, width, height))
        return false;
    // 1. Preferences.
    qwpref::ReadPreferences(m_plugin->GetPreferences(), m_prefs);
    m_drawing.SetHiddenKnifeOpacity(m_prefs.delKnifeOpacity);
    // Without an app, ReadLayoutColours gets a null store.
    m_drawing.SetColours(ReadLayoutColours(CQWF_App::GetApp() ? CQWF_App::GetApp()->GetStorage() : nullptr));
    // 2. Rectangles.
    if (!LoadRect("Main_Preview", m_previewRect) || !LoadRect("Main_HSplitRuler", m_hRulerRect) ||
        !LoadRect("Main_VSplitRuler", m_vRulerRect))
        return false;
    // 3. Units from the host's.
    const QWF_HostInfo& info = *m_plugin->GetHostInfo();
    // Host units 0–4 become window units 1–5, the range SetUnits accepts: host 2 gives 3. Any
    // other value keeps m_units as it was.
    if (info.rulerUnits <= 4)
        m_units = static_cast<uint8_t>(info.rulerUnits + 1);
    // 4. Fonts.
    for (const char* font : {"Small Font", "Info Font", "Edit Font"})
        if (LoadFont(font) == -1)  // -1: not loaded; else its index
            return false;
    // 5. Controls.
    for (const ControlItem& it : kControls)
        if (AddControl(it.name, it.kind) < 0)
            return false;
    // The controls are looked up only after all of them exist, and the indices are kept for the
    // window's lifetime.
    m_cInfo = Find("Main_Info", kStaticText);
    m_cStatus = Find("Main_Status", kStaticText);
    m_cNavigator = Find("Main_Navigator", kStaticImage);
    m_cModeL = Find("Main_ModeL", kStaticImage);
    m_cModeP = Find("Main_ModeP", kStaticImage);
    m_cApply = Find("Main_Apply", kButton);
    m_cCancel = Find("Main_Cancel", kButton);
    m_cCloseX = Find("Main_CloseX", kButton);
    m_cAdd = Find("Main_AddKnives", kButton);
    m_cDel = Find("Main_DelKnives", kButton);
    // The status line helper writes into the status text control from here on.
    m_statusLine.Attach(static_cast<CQWF_CtrlStaticText*>(GetControl(m_cStatus)));
    for (int32_t i : {m_cInfo, m_cStatus}) {
        auto* t = static_cast<CQWF_CtrlStaticText*>(GetControl(i));
        t->SetTextFont(GetFont(1));
    }
    for (const char* ruler : {"Main_RulerTop", "Main_RulerLeft"})
        static_cast<CQWF_CtrlRuler*>(GetControl(Find(ruler, kRuler)))->SetFont(GetFont(0));
    static_cast<CQWF_CtrlStaticText*>(GetControl(m_cStatus))->AddTabStop(265);
    auto* edit = static_cast<CQWF_CtrlEditLine*>(GetControl(Find("Main_RndKnots", kEdit)));
    edit->SetFont(GetFont(2));
    edit->SetNumeric(true, false, false, false, 0, true);
    edit->SetDrawParams(0xFF2C2724, 0xFF322C29, 0xFF2C2724, 0xFF288CF2, 0x782C2724, 0xFFEBE8E6,
                        0xFFEBE8E6, 0xFFFFFFFF, 0xFF221E1C, 0xFF7A716B);

    // 6. The splitter rulers.
    if (!m_hRuler.SetRect(m_hRulerRect.left, m_hRulerRect.top, m_hRulerRect.right,
                          m_hRulerRect.bottom, 2) ||
        !m_vRuler.SetRect(m_vRulerRect.left, m_vRulerRect.top, m_vRulerRect.right,
                          m_vRulerRect.bottom, 2))
        return false;
    // The splitter rulers are added as layers here; the layout and selection layers follow in step
    // 10.
    AddLayer(&m_hRuler);
    AddLayer(&m_vRuler);

    // 7. The picture.
    if (!LoadPreviewSource(*m_plugin, m_source))
        return false;
    // The model and the piece view both take their image size from the loaded source.
    m_layout.SetImageSize(m_source.GetWidth(), m_source.GetHeight());
    m_pieces->SetImageSize(m_source.GetWidth(), m_source.GetHeight());
    // Needs the loaded source and the navigator control, so it must come after steps 5 and 7.
    if (!BuildPreviewThumbnail())
        return false;
    // 8. The preview with its rulers, scroll bars and navigator.
    if (AttachControl(&m_preview) < 0)
        return false;
    uint32_t out1 = 0, out2 = 0, in1 = 0, in2 = 0;
    qwpref::OutsideColours(m_prefs, out1, out2);
    qwpref::TransparencyColours(m_prefs, in1, in2);
    // The transparency pair comes first and the outside pair second; each pair collapses to one
    // colour when its solid flag is set.
    m_preview.SetBackColours(in1, in2, out1, out2);
    // A host resolution of zero or less falls back to 72 in that direction.
    m_preview.SetResolution(info.hResolution > 0 ? info.hResolution : 72.0,
                            info.vResolution > 0 ? info.vResolution : 72.0);
    m_preview.SetUnits(m_units);
    // Needs the info control, font 1 and m_units, all of which are set by now.
    SetInfoTabStops();
    if (!m_preview.SetSource(
            m_previewRect.left, m_previewRect.top, m_previewRect.right, m_previewRect.bottom,
            &m_source, static_cast<CQWF_CtrlScrollBar*>(GetControl(Find("Main_ScrollV_NR", kScrollBar))),
            static_cast<CQWF_CtrlScrollBar*>(GetControl(Find("Main_ScrollH_NR", kScrollBar))),
            static_cast<CQWF_CtrlRuler*>(GetControl(Find("Main_RulerTop", kRuler))),
            static_cast<CQWF_CtrlRuler*>(GetControl(Find("Main_RulerLeft", kRuler))),
            static_cast<CQWF_CtrlStaticImage*>(GetControl(m_cNavigator))))
        return false;
    // 9. Zoom.
    m_zoom = m_prefs.onLoadZoom ? FitZoom() : 4;
    // 4 is also where FitZoom starts, so that preference sets the largest zoom, which it keeps.
    m_preview.SetZoom(static_cast<uint8_t>(m_zoom), -1, -1, false, true);
    static_cast<CQWF_CtrlSlider*>(GetControl(Find("Main_Zoom", kSlider)))
        ->SetValue(static_cast<uint32_t>(m_zoom), false);
    // The model must share the preview's zoom, or the knives would be drawn at a different scale
    // from the picture.
    m_layout.SetZoom(m_zoom);
    // 10. The layout's layer over the picture.
    if (!m_layoutLayer.SetRect(m_previewRect.left, m_previewRect.top, m_previewRect.right,
                               m_previewRect.bottom, 2) ||
        !m_drawing.SetSize(m_previewRect.right - m_previewRect.left,
                           m_previewRect.bottom - m_previewRect.top))
        return false;
    // Both layers start cleared to 0.
    m_layoutLayer.Fill(0);
    AddLayer(&m_layoutLayer);
    if (!m_selectionLayer.SetRect(m_previewRect.left, m_previewRect.top, m_previewRect.right,
                                  m_previewRect.bottom, 2))
        return false;
    m_selectionLayer.Fill(0);
    // Stays hidden until it is shown elsewhere. RepaintPreview copies the piece overlay into it
    // only while it is visible.
    m_selectionLayer.SetVisible(0);
    AddLayer(&m_selectionLayer);
    // 11. The last layout.
    m_layout.LoadLastData();
    // 12. The status line's timer.
    SetTimer(30, kStatusTimer);
    // 13. Randomness.
    ShowRandomness(0);
    // Randomness is shown as 0, and the knot amplitude is set to match.
    m_layout.SetKnotAmplitude(0.0f);
    m_created = 1;
    // 2147483647 tells UpdateInfoText that there is no new position, so the last one is kept; true
    // asks for the image-size form.
    UpdateInfoText(2147483647, 2147483647, true);
    // 14. Layout mode.
    return Relayout() == 0;
}

// Treats zoom z as scaling the picture by 1/2^(4-z) and takes the highest z at which both sides
// fit. A 3000×2000 picture in an 800×600 preview: z 4 and 3 are too big, and z 2 gives 750×500, so
// 2. It stops at 0 even when nothing fits.
int CWnd_Main::FitZoom() const
{
    const int32_t pw = m_previewRect.right - m_previewRect.left;
    const int32_t ph = m_previewRect.bottom - m_previewRect.top;
    int z = 4;
    while (z > 0 && (m_source.GetWidth() >> (4 - z) > pw || m_source.GetHeight() >> (4 - z) > ph))
        --z;
    return z;
}

bool CWnd_Main::BuildPreviewThumbnail()
{
    // Without a navigator control there is nothing to draw, and that is no failure.
    CQWF_Control* nav = GetControl(m_cNavigator);
    if (!nav)
        return true;
    const QWF_Rect r = nav->GetRect();
    // A navigator of five pixels or less has no room: an image of no width is not made.
    const int32_t w = std::max(r.right - r.left - 5, 0);
    const int32_t h = std::max(r.bottom - r.top - 5, 0);
    if (m_source.IsEmpty())
        return false;
    // a holds the scaled picture and b the sharpened copy that gets drawn.
    CQWF_Image a, b;
    if (!a.Create(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2) ||
        !b.Create(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2))
        return false;
    a.Fill(0);
    CQWF_ImageFX fx;
    // Four planes in a list that ends with null.
    uint8_t* src[5] = {m_source.GetPlane(0), m_source.GetPlane(1), m_source.GetPlane(2),
                       m_source.GetPlane(3), nullptr};
    uint8_t* dst[5] = {a.GetPlane(0), a.GetPlane(1), a.GetPlane(2), a.GetPlane(3), nullptr};
    uint8_t* sharp[5] = {b.GetPlane(0), b.GetPlane(1), b.GetPlane(2), b.GetPlane(3), nullptr};
    // Two passes: the source is scaled to fit into a, then a becomes the source and is sharpened
    // into b.
    if (!fx.SetSourcePlanes(src, m_source.GetWidth(), 4, 1, m_source.GetWidth(),
                            m_source.GetHeight()) ||
        !fx.SetTargetPlanes(dst, w, 4, 1, static_cast<uint16_t>(w), static_cast<uint16_t>(h)) ||
        !fx.ScaleToFit(1))
        return false;
    if (!fx.SetSourcePlanes(dst, w, 4, 1, static_cast<uint16_t>(w), static_cast<uint16_t>(h)) ||
        !fx.SetTargetPlanes(sharp, w, 4, 1, static_cast<uint16_t>(w), static_cast<uint16_t>(h)) ||
        !fx.Sharpen(1))
        return false;
    CQWF_Layer* background = GetLayer(0);
    if (!background)
        return false;
    // Drawn 3 pixels in from the navigator's top-left corner, inside the 5 pixels taken off its
    // size.
    return background->BlitAlpha(&b, 0, 0, QWF_Rect{r.left + 3, r.top + 3, r.left + 3 + w,
                                                     r.top + 3 + h});
}

// ---------------------------------------------------------------------------------------------
// The picture: the source (Layout mode) or the composited pieces at the fitting zoom, centred in
// the preview rectangle, with the layout drawn over it in Layout mode.

LayoutView CWnd_Main::View() const
{
    // Client x of image pixel X is X at the zoom less the preview's scroll.
    const CQWF_CtrlPreview::Point scroll = m_preview.GetScroll();
    // Example: a scroll of 100 and a zoomed width of 1500 give previewL -100 and previewR 1400.
    // The image rectangle is always the whole source.
    const CQWF_CtrlPreview::Point size = m_preview.GetZoomedSize();
    LayoutView v{};
    v.previewL = -scroll.x;
    v.previewT = -scroll.y;
    v.previewR = v.previewL + size.x;
    v.previewB = v.previewT + size.y;
    v.imageL = 0;
    v.imageT = 0;
    v.imageR = m_source.GetWidth();
    v.imageB = m_source.GetHeight();
    return v;
}

void CWnd_Main::ShowPicture()
{
    if (m_source.IsEmpty())
        return;
    // The pieces image is passed only in Puzzle mode and only once it has been built; in every
    // other case SetImage gets null.
    const bool pieces = m_mode == kPuzzleMode && !m_piecesImage.IsEmpty();
    m_preview.SetImage(m_previewRect.left, m_previewRect.top, m_previewRect.right,
                       m_previewRect.bottom, pieces ? &m_piecesImage : nullptr);
    m_preview.Render(true);
    RedrawLayout();
}

void CWnd_Main::RedrawLayout()
{
    // The layout layer is shown only in Layout mode. The ruler marks below are drawn in both
    // modes, with the mode passed along.
    m_layoutLayer.SetVisible(m_mode == kLayoutMode ? 1 : 0);
    // The zoom is read back from the preview, so any change made there reaches the model before
    // the recalculation.
    m_zoom = m_preview.GetZoom();
    const LayoutView view = View();
    if (m_mode == kLayoutMode) {
        m_layout.SetZoom(m_zoom);
        m_layout.RecalcLayout(view, true);
        m_layoutLayer.Blit(&m_drawing.GetOverlay(), 0, 0);
    }
    // The splitter rulers' wedges at the grid lines.
    const int32_t ox = m_previewRect.left + static_cast<int32_t>(view.previewL);
    const int32_t oy = m_previewRect.top + static_cast<int32_t>(view.previewT);
    const int32_t sw = static_cast<int32_t>(view.previewR - view.previewL);
    const int32_t sh = static_cast<int32_t>(view.previewB - view.previewT);
    RulerMarker top[kGridMaxLines];
    RulerMarker left[kGridMaxLines];
    size_t nt = 0, nl = 0;
    for (int i = 0; i < m_layout.GetXLineCount(); ++i)
        top[nt++] = {ox + static_cast<int32_t>(m_layout.GetXLines()[i] * sw), m_hRulerRect.top, i};
    for (int i = 0; i < m_layout.GetYLineCount(); ++i)
        left[nl++] = {m_vRulerRect.left, oy + static_cast<int32_t>(m_layout.GetYLines()[i] * sh), i};
    CLayoutDrawing::DrawRulerMarks(m_hRuler, m_hRulerRect, top, nt, m_vRuler, m_vRulerRect, left,
                                   nl, m_mode == kLayoutMode, m_drawing.GetColours());
    RepaintPreview();
}

void CWnd_Main::RenderPreview()
{
    ShowPicture();
}

void CWnd_Main::RepaintPreview()
{
    // The selection overlay follows the piece view only while the selection layer is visible.
    if (m_selectionLayer.IsVisible() && m_pieces && !m_pieces->GetOverlay().IsEmpty())
        m_selectionLayer.Blit(&m_pieces->GetOverlay(), 0, 0);
    if (!GetHWND())
        return;
    // The region runs from the vertical ruler's left and the horizontal ruler's top to the
    // preview's bottom-right corner, so both rulers and the preview are repainted.
    InvalidateRect(m_vRulerRect.left, m_hRulerRect.top, m_previewRect.right, m_previewRect.bottom);
    Redraw(m_vRulerRect.left, m_hRulerRect.top, m_previewRect.right, m_previewRect.bottom);
}

bool CWnd_Main::BuildPiecesImage()
{
    CJigcrafter& e = m_plugin->GetEngine();
    const int32_t w = m_plugin->GetWorkingWidth();
    const int32_t h = m_plugin->GetWorkingHeight();
    // The image is created again only when its size or type differs from the working size.
    // Otherwise it is reused and just cleared.
    if (m_piecesImage.GetWidth() != w || m_piecesImage.GetHeight() != h ||
        m_piecesImage.GetType() != 2) {
        if (!m_piecesImage.Create(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2))
            return false;
    }
    m_piecesImage.Fill(0);
    // The last argument is true when the engine reports colour layout 1.
    m_pieces->SetCompositeTarget(&m_piecesImage, m_plugin->GetMask(), m_plugin->GetMaskStride(),
                                 e.GetColourLayout() == 1);
    return m_pieces->CompositePieces(m_piecesImage, m_plugin->GetMask(), m_plugin->GetMaskStride(),
                                     QWF_WHOLE_RECT, false, 0, 100);
}

void CWnd_Main::ReleaseImages()
{
    m_source.Free();
    m_piecesImage.Free();
}

// ---------------------------------------------------------------------------------------------
// Modes.

int CWnd_Main::Relayout()
{
    // 1. A new Cutter.
    delete m_cutter;
    // The old Cutter is deleted and the model cut loose before the new one is made, so the model
    // never holds the old Cutter's state.
    m_cutter = nullptr;
    m_layout.SetCutter(nullptr);
    CutterFactory factory = GetCutterFactory();
    // No factory, or a failed factory, means no Layout mode: -1, and OnCreate fails.
    m_cutter = factory ? factory(this) : nullptr;
    if (!m_cutter)
        return -1;
    // 2. Grid and knives.
    ShowLayoutInCutter();
    // 3. The effects that must survive the next cut.
    CJigcrafter& e = m_plugin->GetEngine();
    const int32_t n = e.GetPieceCount();
    // With existing pieces, their current effect records are handed over, with selection cleared.
    // With none, the model's pending records go instead.
    if (n > 0) {
        CQWF_Mem block;
        // Any failure in handing over the records closes the whole window, not just the Cutter.
        if (!block.Alloc(static_cast<size_t>(n) * qwpiece::kRecordSize)) {
            CloseWindow();
            return -1;
        }
        for (int32_t i = 0; i < n; ++i) {
            PieceEffectRecord r;
            e.PieceToRecord(i, r);
            r.selected = 0;
            // Each record fills one kRecordSize slot of the block.
            std::memcpy(block.GetData() + static_cast<size_t>(i) * qwpiece::kRecordSize, &r,
                        sizeof r);
        }
        if (!m_cutter->SetHandedRecords(block.GetData(), static_cast<uint32_t>(n))) {
            CloseWindow();
            return -1;
        }
    } else if (!m_cutter->SetHandedRecords(
                   reinterpret_cast<const uint8_t*>(m_layout.GetPendingRecords()),
                   m_layout.GetPendingRecordCount())) {
        CloseWindow();
        return -1;
    }
    // 4. The Cutter beside the window.
    int32_t x = -32000, y = -32000;
    m_plugin->GetWindowPosition("Main", "Cutter", x, y);
    if (!m_cutter->Open(x, y))
        return -1;
    // The model gets the Cutter's state only once the Cutter is open.
    m_layout.SetCutter(m_cutter->GetCutterState());
    // 5. Layout mode.
    m_layout.SetKnotAmplitude(0.0f);
    m_cutter->GetWindow()->Show();
    m_mode = kLayoutMode;
    m_layout.SetLayoutMode(true);
    // The undo history starts anew for each Layout mode session.
    m_layout.ResetUndo();
    UpdateControls();
    m_pieces->ShowExtras(false, false);
    ShowPicture();
    RefreshInfoText();
    // 0 is the success value that OnCreate checks for.
    return 0;
}

void CWnd_Main::LeaveLayoutMode()
{
    if (!m_cutter)
        return;
    // The mode is switched first, so UpdateControls and the info text already show Puzzle mode.
    m_mode = kPuzzleMode;
    m_layout.SetLayoutMode(false);
    m_layout.SetCutter(nullptr);
    UpdateControls();
    RefreshInfoText();
    CJigcrafter& e = m_plugin->GetEngine();
    // No cut was made: go back to the pieces there were, if any exist along with an image of them.
    // With nothing to show, the run ends.
    if (!m_cutter->GetCutDone()) {
        if (e.GetPieceCount() > 0 && !m_piecesImage.IsEmpty()) {
            m_pieces->ShowExtras(true, false);
            ShowPicture();
        } else {
            CloseWindow();
        }
        return;
    }
    // After a cut, the pieces image must be built again; if that fails, the window closes with the
    // memory message.
    if (!BuildPiecesImage()) {
        ErrorMessage(kMemoryMessage);
        CloseWindow();
        return;
    }
    m_pieces->RebuildMarks();
    m_pieces->ShowExtras(true, false);
    ShowPicture();
    // The question is asked only when the Cutter reports a changed layout.
    if (m_cutter->GetLayoutChanged()) {
        const int32_t answer = CWnd_MessageBox::Ask(this, "Pieces Layout Has Changed", "Do you want to reset effects?",
                                                    CWnd_MessageBox::kYes, CWnd_MessageBox::kNo);
        // Yes is the Reset command: the defaults, and hidden pieces shown again.
        if (answer == 1)
            ResetEffects();
    }
    // The second argument tells the piece view whether an effect window is open.
    m_pieces->UpdateEffectButtons(false, m_effectOpen != 0);
}

void CWnd_Main::Vanish(int32_t index, bool hidden)
{
    // true for hidden hides the control; a missing control is skipped.
    if (CQWF_Control* c = GetControl(index))
        c->SetShown(!hidden);
}

void CWnd_Main::UpdateControls()
{
    const bool layout = m_mode == kLayoutMode;
    // free is false while an effect window is open; every lock below depends on it.
    const bool free = m_effectOpen == 0;
    // The other mode's controls vanish; the current mode's stay in sight, and while an effect
    // window is open those that would act behind it are disabled.
    auto lock = [this](int32_t index, bool enabled) {
        if (CQWF_Control* c = GetControl(index))
            c->SetEnabled(enabled);
    };
    // Puzzle buttons are hidden in Layout mode and locked only in Puzzle mode, where they are
    // shown.
    for (const char* name : kPuzzleControls) {
        Vanish(Find(name, kButton), layout);
        if (!layout)
            lock(Find(name, kButton), free);
    }
    for (const char* name : kEffectNames) {
        // Image overlay needs the host's document layers.
        const bool offered = std::strcmp(name, "Main_FXIOver") != 0 || ImageOverlayOffered();
        for (uint8_t kind : {kCheck, kButton}) {
            Vanish(Find(name, kind), layout);
            if (!layout)
                lock(Find(name, kind), free && offered);
        }
    }
    // These are locked in both modes, because they stay in sight in both.
    for (const char* name : kLockedControls)
        lock(Find(name, kButton), free);
    for (const char* name : kLayoutControls)
        Vanish(Find(name, kButton), !layout);
    Vanish(m_cAdd, !layout);
    Vanish(Find("Main_RndKnots", kButton), !layout);
    Vanish(Find("Main_RndKnots", kSlider), !layout);
    Vanish(Find("Main_RndKnots", kEdit), !layout);
    // Each cover is shown in the other mode: the randomness cover in Puzzle mode and the pieces
    // cover in Layout mode.
    Vanish(Find("Main_RndKnotsCover", kStaticImage), layout);
    Vanish(Find("Main_PiecesCover", kStaticImage), !layout);
    if (layout) {
        // Shown, but usable only with two knots picked and with some randomness.
        GetControl(m_cAdd)->SetEnabled(m_layout.GetPickedKnotCount() == 2);
        // The randomness button is usable only when the randomness is above 0.
        GetControl(Find("Main_RndKnots", kButton))->SetEnabled(m_randomness != 0);
        m_layout.UpdateSelectionState();
    } else if (m_pieces) {
        m_pieces->UpdateEffectButtons(false, !free);
    }
    // Needs m_mode to be up to date, as ShowExtrasButtons reads it.
    ShowExtrasButtons(m_pieces && m_pieces->GetShowExtras());
    // Each mode's image is shown only in its own mode: ModeL in Layout, ModeP in Puzzle.
    Vanish(m_cModeL, !layout);
    Vanish(m_cModeP, layout);
}

void CWnd_Main::ShowExtrasButtons(bool on)
{
    const bool puzzle = m_mode == kPuzzleMode;
    // In Layout mode both buttons are hidden. In Puzzle mode exactly one shows: Show while the
    // extras are off, Hide while they are on.
    Vanish(Find("Main_ShowExtras", kButton), !puzzle || on);
    Vanish(Find("Main_HideExtras", kButton), !puzzle || !on);
}

// ---------------------------------------------------------------------------------------------
// The end of the run.

void CWnd_Main::CloseWindow()
{
    // The Cutter's position is saved only while it is in use, in Layout mode.
    if (m_mode == kLayoutMode && m_cutter)
        m_cutter->SavePosition();
    // Only a window that is already m_ready commits. CommitLayout keeps m_ready set only if the
    // transfer succeeds, and Close reports that as the result.
    if (m_ready)
        CommitLayout();
    Close();
}

bool CWnd_Main::CommitLayout()
{
    // Cleared first, so that any failure below leaves the run not ready.
    m_ready = 0;
    // The result is applied all the same; the earlier "last.data" and last shape stay as they
    // were. One message for both (a store that cannot be written at all was told when it was
    // opened).
    bool saved = m_layout.SaveLastData();
    if (m_mode == kLayoutMode && m_cutter && !m_cutter->SaveLastShape()) {
        CQWF_Storage* prefs = m_plugin ? m_plugin->GetPreferences() : nullptr;
        // A failed shape save counts only when the preferences store can be written.
        if (prefs && !prefs->IsReadOnly()) saved = false;
    }
    if (!saved) {
        if (CQWF_App* app = CQWF_App::GetApp())
            app->MessageBox(qwexport::kCannotWrite, qwexport::kErrorCaption, this);
    }
    // The knives are handed to the engine whether or not the saves above succeeded.
    if (TransferKnives())
        m_ready = 1;
    return m_ready != 0;
}

bool CWnd_Main::TransferKnives()
{
    // False without a plugin; otherwise the free function's result.
    return m_plugin && ::TransferKnives(m_layout, m_plugin->GetEngine());
}

bool CWnd_Main::Close()
{
    // Refused while an effect window is open, so nothing closes behind it.
    if (m_effectOpen)
        return false;
    QWF_Rect r;
    if (m_plugin && GetHWND() && GetWindowRect(r))
        m_plugin->SaveWindowPosition("Main", "ROOT", r.left, r.top);
    // The host gets 0 only when m_ready is 1, and -128 otherwise.
    if (m_plugin)
        m_plugin->SetResult(m_ready == 1 ? 0 : -128);
    return CQWF_Window::Close();
}

// ---------------------------------------------------------------------------------------------
// Input.

bool CWnd_Main::OnChar(uint32_t character, uint32_t modifiers)
{
    // Keys work only in Layout mode. '+' or '=' adds knives and '-' or '_' deletes them.
    if (m_mode != kLayoutMode)
        return false;
    int32_t index = -1;
    if (character == '+' || character == '=')
        index = m_cAdd;
    else if (character == '-' || character == '_')
        index = m_cDel;
    CQWF_Control* c = GetControl(index);
    // Any other key, or a disabled button, goes unhandled.
    if (!c || !c->IsEnabled())
        return false;
    (void)modifiers;
    // Goes through OnNotify as a click on that button, the same path the mouse takes.
    return OnNotify(0, index, "", kButton, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Status and information.

void CWnd_Main::SetProgressText(const char* message, uint8_t percent)
{
    FormatProgressText(m_status, message, percent);
    m_statusLine.ShowNow(m_status.GetBuffer());
    auto* t = static_cast<CQWF_CtrlStaticText*>(GetControl(m_cStatus));
    // A redraw is forced only at multiples of 10 percent: 30 redraws at once, 35 waits for the
    // next paint.
    if (t && percent % 10 == 0 && GetHWND()) {
        const QWF_Rect r = t->GetRect();
        RedrawWindow(r.left, r.top, r.right, r.bottom);
    }
}

void CWnd_Main::PumpMessages()
{
    // Without a window handle there is nothing to pump.
    if (GetHWND())
        CQWF_Window::PumpMessages(this, true, true, false, false);
}

void CWnd_Main::PumpOwnerMessages()
{
    PumpMessages();
}

CQWF_Progress* CWnd_Main::BeginProgress(const char* text)
{
    // May return null. The caller owns the object and gives it back through EndProgress.
    return new (std::nothrow) CMainProgress(this, text);
}

void CWnd_Main::EndProgress(CQWF_Progress* progress)
{
    delete progress;
}

void CWnd_Main::SetUnits(uint8_t units)
{
    // Units outside 1–5 are ignored.
    if (units < 1 || units > 5)
        return;
    m_units = units;
    // The tab stops are worked out again first, since the widest texts depend on the unit.
    SetInfoTabStops();
    m_preview.SetUnits(units);
    m_preview.Render(true);
    UpdateInfoText(2147483647, 2147483647, true);
}

void CWnd_Main::SetInfoTabStops()
{
    auto* t = static_cast<CQWF_CtrlStaticText*>(GetControl(m_cInfo));
    CQWF_Font* font = GetFont(1);
    if (!t || !font || !m_plugin)
        return;
    // The X, Y and piece parts stay apart with the widest texts this picture gives in the unit.
    const QWF_HostInfo& in = *m_plugin->GetHostInfo();
    const InfoImage image{m_plugin->GetWorkingWidth(), m_plugin->GetWorkingHeight(), in.hResolution,
                          in.vResolution, m_units};
    int32_t stops[2];
    // A text that cannot be measured counts as 0 wide. The two stops that come back replace all
    // the old ones.
    InfoTabStops(
        image,
        [font](const char* text) {
            int32_t w = 0, h = 0;
            return font->MeasureText(text, 0, w, h) ? w : 0;
        },
        16, stops);
    t->ClearTabStops();
    for (int32_t stop : stops)
        t->AddTabStop(static_cast<uint32_t>(stop));
}

void CWnd_Main::UpdateInfoText(int32_t x, int32_t y, bool imageSize)
{
    auto* t = static_cast<CQWF_CtrlStaticText*>(GetControl(m_cInfo));
    if (!t || !m_plugin)
        return;
    const QWF_HostInfo& in = *m_plugin->GetHostInfo();
    InfoImage image{m_plugin->GetWorkingWidth(), m_plugin->GetWorkingHeight(), in.hResolution,
                    in.vResolution, m_units};
    // The sentinel pair keeps the last position, so a refresh can show it again.
    if (x != 2147483647 || y != 2147483647) {
        m_lastX = x;
        m_lastY = y;
    }
    const bool lineDrag = m_mode == kLayoutMode && m_mouse && m_mouse->IsLineDragging();
    // The form is remembered only when no line is being dragged, so once the drag ends
    // RefreshInfoText goes back to the earlier form.
    if (!lineDrag)
        m_infoSizeForm = imageSize;
    if (lineDrag) {
        // The dragged line's place and the cells on either side of it.
        const bool row = !m_mouse->IsColumnLineDragged();
        FormatGridLineInfo(m_info, image, row ? m_layout.GetYLines() : m_layout.GetXLines(),
                           row ? m_layout.GetYLineCount() : m_layout.GetXLineCount(),
                           m_mouse->GetDraggedLine(), row);
    } else if (imageSize) {
        FormatImageSizeInfo(m_info, image);
    } else {
        FormatPositionInfo(m_info, image, m_lastX, m_lastY);
        if (m_mode == kPuzzleMode && m_pieces) {
            const int32_t piece = m_pieces->PieceAtPoint(m_lastX, m_lastY);
            // When no piece lies under the point, column and row are given as 0.
            const JigPiece* p = piece >= 0 ? m_plugin->GetEngine().GetPiece(piece) : nullptr;
            AppendPieceInfo(m_info, piece, m_plugin->GetEngine().GetPieceCount(),
                            m_plugin->GetEngine().GetKnifeLinesFlag(), p ? p->column : 0,
                            p ? p->row : 0);
        }
    }
    t->SetText(m_info.GetBuffer());
}

void CWnd_Main::RefreshInfoText()
{
    // Keeps both the last position and the form last chosen.
    UpdateInfoText(2147483647, 2147483647, m_infoSizeForm);
}

void CWnd_Main::ErrorMessage(const char* text)
{
    if (CQWF_App* app = CQWF_App::GetApp())
        app->MessageBox(text, "Error!", this);
}

// ---------------------------------------------------------------------------------------------
// What the Cutter asks.

bool CWnd_Main::ResizeGrid(int rows, int columns)
{
    const bool ok = m_layout.ResizeGrid(rows, columns);
    // Redrawn even when the resize fails.
    RedrawLayout();
    return ok;
}

void CWnd_Main::PreviewGridSize(int rows, int columns)
{
    // A negative count keeps the current one, worked out as lines + 1.
    const int r = rows < 0 ? m_layout.GetYLineCount() + 1 : rows;
    const int c = columns < 0 ? m_layout.GetXLineCount() + 1 : columns;
    const CQWF_CtrlPreview::Point scroll = m_preview.GetScroll();
    const CQWF_CtrlPreview::Point size = m_preview.GetZoomedSize();
    // The part of the zoomed picture in sight, in preview coordinates. With a scroll of 200, a
    // zoomed width of 1500 and a preview 800 wide, it runs from 0 to min(800, 1300) = 800.
    const QWF_Rect clip = {std::max(0, -scroll.x), std::max(0, -scroll.y),
                           std::min(m_previewRect.right - m_previewRect.left, size.x - scroll.x),
                           std::min(m_previewRect.bottom - m_previewRect.top, size.y - scroll.y)};
    m_drawing.Clear();
    // Draws only a preview of the grid; the model keeps its own grid.
    m_drawing.DrawGrid(m_layout, c, r, clip, size.x, size.y, scroll.x + clip.left,
                       scroll.y + clip.top);
    m_layoutLayer.Blit(&m_drawing.GetOverlay(), 0, 0);
    RepaintPreview();
}

void CWnd_Main::SetKnifeThickness(int thickness, bool razor)
{
    m_layout.SetKnifeThickness(thickness, razor);
    RedrawLayout();
}

void CWnd_Main::SetTipsSize(int tips)
{
    m_layout.SetTipsSize(tips);
    RedrawLayout();
}

void CWnd_Main::SetAntiAliasing(bool on)
{
    m_layout.SetAntiAliasing(on);
    RedrawLayout();
}

bool CWnd_Main::GetCutPicture(int32_t& width, int32_t& height, const uint8_t*& mask,
                              int64_t& maskStride, const uint8_t* planes[3])
{
    // The planes point into m_source and the mask comes from the plugin; ReleaseImages frees the
    // source.
    if (m_source.IsEmpty() || !m_plugin)
        return false;
    width = m_source.GetWidth();
    height = m_source.GetHeight();
    mask = m_plugin->GetMask();
    maskStride = m_plugin->GetMaskStride();
    for (int i = 0; i < 3; ++i)
        planes[i] = m_source.GetPlane(i);
    return true;
}

void CWnd_Main::ForgetPiecesUndo()
{
    if (m_pieces)
        m_pieces->GetUndo().Invalidate();
}

void CWnd_Main::SetCheck(const char* name, bool checked)
{
    // Only controls of the check box kind are matched, not buttons of the same name.
    if (CQWF_Control* c = GetControl(Find(name, kCheck)))
        c->SetCheck(checked, false);
}

void CWnd_Main::EnableControl(const char* name, bool enabled)
{
    // Looks the control up by name alone through FindControl, unlike Find, which also needs the
    // kind.
    int32_t i = FindControl(name);
    if (CQWF_Control* c = GetControl(i))
        c->SetEnabled(enabled);
}
