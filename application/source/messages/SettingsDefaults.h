// The settings-default routines: restore the user settings to their factory or
// alternate defaults, compare them with the factory defaults, reset the usage
// counters and repair the fixture serial number. Each builds its messages on its own
// stack and publishes them through the bus, in the calling task.
#pragma once

// Gives every user setting its defaults and posts it, then posts the pan/tilt speed
// of the restored pan/tilt setting. Returns 0.
int restoreUserSettings();
// 1 when every user setting equals its defaults (a setting never stored counts as
// its defaults), else 0.
int isFactoryDefault();
// Gives the air-filter, lamp-on, lamp-strike and power-on counters their start values
// and posts them; the power-cycle counter keeps counting. Returns 0.
int resetCounters();
// restoreUserSettings, then the alternate defaults of the DMX settings, the dimmer
// curve and the zoom/focus link. Returns 0.
int restoreAlternateSettings();
// restoreUserSettings, then resetCounters.
void restoreUserSettingsAndCounters();
// Keeps a serial number of the form "(dd)dddddddddd", cuts one that has more after
// it, and replaces any other text by "(00)0000000000"; posts only what it changed.
void checkFixtureSerialNr();
