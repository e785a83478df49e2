#pragma once

#include "signal_view/button_recording.h"

#include <functional>

class QPushButton;

// Gives one of the main window's twelve buttons a context menu with
// "Show Signal...", which opens the view of the recording `recording` gives
// at that moment (the button's remote and set may change meanwhile).
// Clicking the button still plays it; the menu adds nothing else. A disabled
// button (the main window is disabled while a dialog is open) opens no menu.
void addShowSignalMenu(QPushButton *button, std::function<ButtonRecording()> recording);
