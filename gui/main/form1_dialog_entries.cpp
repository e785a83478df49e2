// Entries that open the recording and configuration dialogs. Placeholders
// until those dialogs exist; their folders then define these handlers and this
// file goes away.
#include "main/form1.h"

void Form1::record_Click() {}
void Form1::eremote_Click() {}
void Form1::ebutton_Click() {}
void Form1::Command4_Click() {}
