// The LCD controller of the platform's board support: the board reserves no video
// buffer, so there is nothing to start.
#pragma once

int AT91SAM926X_InitializeLCD();
