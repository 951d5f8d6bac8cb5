#include "messages/OtherCtrlMsgs.h"
