// State shared by the main window's handlers, and the program's references to
// its windows.
#pragma once

#include <memory>

#include "core/capture_stream.h"

class TFrm_main;
class TFrm_SetPra;
class TFrm_About;

// The batch-capture switch: on only after a batch search, until the open
// command or a side-panel link switches it off.
extern bool CaptureEnabled;

// Everything captured since the main window was created; created empty by
// TFrm_main::FormCreate and never released while the program runs.
extern std::unique_ptr<quillmere::CaptureStream> CaptureStream;

// The main window, set as soon as its construction begins and cleared when it
// is destroyed.
extern TFrm_main* Frm_main;
// The parameter-settings dialog, created hidden at start-up.
extern TFrm_SetPra* Frm_SetPra;
// The About dialog, created on the first click on "About".
extern TFrm_About* Frm_About;
