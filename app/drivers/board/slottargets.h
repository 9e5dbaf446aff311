// Calls of slot targets that a camera class may not have yet. A class that
// has the target gets the call unchanged; one that lacks it answers what an
// unfinished stage answers (the caller's `missing`, usually "not
// initialised"). Each entry goes once every camera class has its target and
// the slot calls it directly.
#pragma once

#include <utility>

#define NYX_SLOT_TARGET(name)                                                                                \
    template <class K, class Missing, class... A>                                                            \
    decltype(auto) name(K* camera, Missing missing, A&&... args) {                                           \
        if constexpr (requires { camera->name(std::forward<A>(args)...); })                                  \
            return camera->name(std::forward<A>(args)...);                                                   \
        else                                                                                                 \
            return missing();                                                                                \
    }

namespace slottarget {

// VQ4 camera: the restart and the dialog status.
NYX_SLOT_TARGET(RestartAndWait)
NYX_SLOT_TARGET(GetDialogStatus)

// Camera base: the conversion dialogs, the active channel and the circle finder.
NYX_SLOT_TARGET(SetActive)
NYX_SLOT_TARGET(OpenConvertDialogBW)
NYX_SLOT_TARGET(CloseConvertDialogBW)
NYX_SLOT_TARGET(OpenConvertDialogColor)
NYX_SLOT_TARGET(CloseConvertDialogColor)
NYX_SLOT_TARGET(GetConvertDialogBW)
NYX_SLOT_TARGET(GetConvertDialogColor)
NYX_SLOT_TARGET(GetConvertDialogValues)
NYX_SLOT_TARGET(FindCircles)

} // namespace slottarget

#undef NYX_SLOT_TARGET
