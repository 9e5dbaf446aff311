// The text-fit audit: builds a template as the program would and reports every
// text that is wider or taller than the room its control gives it (static
// texts wrapped at their width, button captions inside the bevel, check-box
// and radio captions right of the indicator, group-box titles).
//
// A rectangle that grew beyond the design's (orig= in the template) must have
// needed it: at the design's rectangle the text does not fit, and one dialog
// unit less than the rectangle used does not fit either. A dialog that grew
// must have grown for a control that reaches into its old margin. A template
// whose controls cannot be built (an unregistered class) is reported too.
//
// Deliberate cut-offs are listed in an allowance file:
//   # module dialog control   why
//   velmora  508    2008      the caption is hidden by the size
#pragma once

#include "qt/dialog_template.h"
#include "qt/export.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::qt {

struct NYXQT_API TextFitProblem {
    std::string module;
    int dialogId = 0;
    int controlId = 0;
    int line = 0;
    std::string source;
    std::string text;
    int needWidth = 0, needHeight = 0, haveWidth = 0, haveHeight = 0;
    std::string why;  // empty: the text does not fit; else what is wrong
    std::string describe() const;
};

struct TextFitAllowance {
    std::string module;
    int dialogId = 0;
    int controlId = 0;
};

// Parses an allowance file; on an error returns nothing and sets *error.
NYXQT_API std::vector<TextFitAllowance> parseTextFitAllowances(std::string_view text, std::string* error);

// A replacement text for a control (a language file's), or nullopt for the template's.
using TextFitSource = std::function<std::optional<std::string>(const DialogTemplate&, const ControlTemplate&)>;

// GUI thread; needs the pinned look (look.h) for results that mean anything.
NYXQT_API std::vector<TextFitProblem> checkTextFit(const DialogTemplate& tpl,
                                                   const std::vector<TextFitAllowance>& allowed = {},
                                                   const TextFitSource& texts = {});

}  // namespace nyx::qt
