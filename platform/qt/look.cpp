/*
 * Pins the look in two stages: desktop settings are switched off before the application object
 * exists, then style, palette and font are set on it.
 */
#include "qt/look.h"

#include "qt/caption_width.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QStyleFactory>

namespace nyx::qt {

void prepareDesktopSettings() { QGuiApplication::setDesktopSettingsAware(false); }

QFont dialogFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    f.setPixelSize(11);
    return f;
}

void applyPinnedLook() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Read back from the style just set, so setStyle has to come first.
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(dialogFont());
    installCaptionFit();  // no dialog narrower than its title
}

}  // namespace nyx::qt
