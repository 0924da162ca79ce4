// Binding of the window-manager library (modules/libwm.so): init slot 1 and
// exit slot 1. A missing library or entry point ends the program through
// subsys_fatal; a windowing system that does not start stops it with the
// exit slots.
#pragma once

void wm_open();
void wm_close();
// Registers slot 1's init and exit procedures.
void wm_register();
