// The entry-point table of one Lorvanta driver name (process-wide; see
// kamlorva_driver.cpp), for the files of CKamLorva.
#pragma once

#include "drivers/board/kamlorva.h"
#include "lorvan.h"

struct CKamLorva::DriverTable {
    PFN_LORVAN_RUN_COC RUN_COC = nullptr;
    PFN_LORVAN_STOP_COC STOP_COC = nullptr;
    PFN_LORVAN_SET_COC SET_COC = nullptr;
    PFN_LORVAN_GET_CAM_PARAM GET_CAM_PARAM = nullptr;
    PFN_LORVAN_GET_CAM_VALUES GET_CAM_VALUES = nullptr;
    PFN_LORVAN_GET_CAM_SETTINGS GET_CAM_SETTINGS = nullptr;
    PFN_LORVAN_CLOSEBOARD CLOSEBOARD = nullptr;
    PFN_LORVAN_INITBOARD INITBOARD = nullptr;
    PFN_LORVAN_SETUP_CAMERA SETUP_CAMERA = nullptr;
    PFN_LORVAN_GETSIZES GETSIZES = nullptr;
    PFN_LORVAN_GET_COC_SETTING GET_COC_SETTING = nullptr;
    PFN_LORVAN_TEST_COC TEST_COC = nullptr;
    PFN_LORVAN_CLEAR_BOARD_BUFFER CLEAR_BOARD_BUFFER = nullptr;   // optional
    PFN_LORVAN_GET_DIALOG_DLLNAME GET_DIALOG_DLLNAME = nullptr;   // optional
    int users = 0;
    bool older = false;
};

namespace lorva {
// True while the older driver's table is bound.
bool olderTableHasInitBoard();
}  // namespace lorva
