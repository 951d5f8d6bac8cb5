// The display and USB messages of the firmware roads (USB stick, DMX line, file
// copy), each posted on a message first filled with the latest stored one so that
// the fields a post does not set keep what the display last saw.
#pragma once

#include <cstdint>

#include "messages/OtherCtrlMsgs.h"

namespace FirmwarePosts {

UiInfoCtrlMsg LatestInfo();
// The latest info message with text, progress, shown flag and handle set.
void PostInfo(int32_t text, int32_t progress, uint32_t show, int32_t handle);
// The latest info message with only m_FwUploading changed.
void PostUploading(uint32_t uploading);
// The latest UsbStatMsg with the event set.
void PostUsbEvent(int32_t event);

}  // namespace FirmwarePosts
