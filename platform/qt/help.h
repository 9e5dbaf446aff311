// Help texts by control id: a caller registers texts (or a source that looks
// them up, such as a string table) and a help request shows the text of a
// control id as a pop-up at a screen position. GUI thread only.
#pragma once

#include "qt/export.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nyx::qt {

using HelpTextSource = std::function<std::optional<std::string>(std::uint32_t id)>;

NYXQT_API void setHelpText(std::uint32_t id, const std::string& text);
// A source asked for ids without a registered text (empty = none).
NYXQT_API void setHelpTextSource(HelpTextSource source);
NYXQT_API void clearHelpTexts();
// The text of an id; nullopt when neither a registered text nor the source has one.
NYXQT_API std::optional<std::string> helpText(std::uint32_t id);
// Shows the text of an id as a pop-up at a global position; false when there is no text.
NYXQT_API bool showHelp(std::uint32_t id, const QPoint& globalPos);

}  // namespace nyx::qt
