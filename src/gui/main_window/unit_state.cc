#include "gui/main_window/unit_state.h"

bool CaptureEnabled = false;
std::unique_ptr<quillmere::CaptureStream> CaptureStream;

TFrm_main* Frm_main = nullptr;
TFrm_SetPra* Frm_SetPra = nullptr;
TFrm_About* Frm_About = nullptr;
