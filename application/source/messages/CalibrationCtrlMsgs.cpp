#include "messages/CalibrationCtrlMsgs.h"
