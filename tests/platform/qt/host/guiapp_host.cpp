// A process whose Qt application object is a QGuiApplication: no widget can
// live in it and a second application object would take over the host's, so
// the GUI host refuses at once and says why.
#include "qt/gui_call.h"
#include "qt/qt_host.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

TEST(GuiAppHost, NonWidgetApplicationIsRefused) {
    std::string error;
    EXPECT_EQ(nyx::qt::acquireGuiHost(&error), nyx::qt::GuiHostKind::Refused);
    EXPECT_NE(error.find("QGuiApplication"), std::string::npos) << error;
    EXPECT_FALSE(nyx::qt::ownsGuiThread());
    EXPECT_EQ(QCoreApplication::instance()->metaObject()->className(), std::string("QGuiApplication"));
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
