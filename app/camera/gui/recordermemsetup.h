// "Allocate # of images" for a camera that keeps its own recorder
// (template 187): the count, between 10 and the maximum the main frame sets.
#pragma once

#include "qt/dialog.h"

#include <cstdint>

class CRecorderMemSetup : public nyx::qt::Dialog {
public:
    explicit CRecorderMemSetup(QWidget* parent);

    std::uint32_t m_iImages = 0;
    std::uint32_t m_iMaxImages = 100;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;

private:
    void OnKillfocusImages();
};
