#include "platform/Boot.h"

// The board brings up no drivers yet.
void BoardStartup() {}
