// A program whose Qt application object is a QGuiApplication: the dialog
// library cannot show widgets in it and must not make a second application
// object; the open is refused and the program ends normally.
#include "dlg_test_util.h"

#include <QGuiApplication>

TEST(GuiAppHost, OpenIsRefused) {
    HANDLE cam = nyx::test::openSimCamera();
    ASSERT_NE(cam, nullptr);
    HANDLE dlg = nullptr;
    EXPECT_EQ(NYX_OpenDialogCam(&dlg, cam, nullptr, 0, 0, 0, -1, -1, nullptr), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(QCoreApplication::instance()->metaObject()->className(), std::string("QGuiApplication"));
    EXPECT_EQ(NYX_CloseCamera(cam), 0u);
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
