// Included once per build of the controls (see velmora_controls.h and
// vq4dlg_controls.h), inside that build's namespace NYX_CTL_NS, with
// NYX_CTL_VQ4DLG set to 0 (the program) or 1 (the settings dialog library).
// Everything in which the two builds differ is decided here.

namespace NYX_CTL_NS {

struct Variant {
    static constexpr bool vq4Dlg = NYX_CTL_VQ4DLG != 0;

    // Auto-repeat buttons: the program's Create takes a background colour;
    // without themes the program drops the helper and the flat look, the
    // library keeps both and asks the helper again at every paint.
    static constexpr bool createTakesBackground = !vq4Dlg;
    static constexpr bool unthemedDropsHelper = !vq4Dlg;

    // Popup slider: the library's popup has a fixed 100-pixel track, no scale,
    // marker or marks, is not kept on the desktop, draws an outlined thumb and
    // chooses its pens by the theme.
    static constexpr int fixedPopupLength = vq4Dlg ? 100 : 0;
    static constexpr bool popupHasScale = !vq4Dlg;
    static constexpr bool popupKeptOnDesktop = !vq4Dlg;
    static constexpr bool popupFilledThumb = !vq4Dlg;
    static constexpr bool popupPensFollowTheme = vq4Dlg;
};

// The build's one theme helper, shared by all its windows.
extern nyx::controls::ThemeHelper g_ThemeHelper;

}  // namespace NYX_CTL_NS
