// The comment dialog of image sets and recorder sequences (template 503):
// a multi-line edit that takes Return for new lines; a caption, when given,
// replaces the title "Comment for set".
#pragma once

#include "qt/dialog.h"

#include <string>

class CDiag : public nyx::qt::Dialog {
public:
    static constexpr int IDD = 503;
    explicit CDiag(QWidget* parent = nullptr);
    std::string comment;
    std::string caption;
    int DoModal();

protected:
    void doDataExchange(nyx::qt::DataExchange& dx) override;
};
