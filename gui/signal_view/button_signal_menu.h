#pragma once

class QPushButton;

// Gives one of the main window's twelve buttons a context menu with
// "Show Signal...", which opens the view of that button's recording.
// Clicking the button still plays it; the menu adds nothing else. A disabled
// button (the main window is disabled while a dialog is open) opens no menu.
void addShowSignalMenu(QPushButton *button, int buttonSlot);
