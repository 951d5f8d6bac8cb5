/*
 * Read, change and post helpers: LatestInfo fetches the stored info message, PostInfo and
 * PostUploading each change their own part of that copy and post it, and PostUsbEvent does the
 * same for the USB status message.
 */
#include "storage/firmware/FirmwarePosts.h"

#include "framework/bus/MsgDatabase.h"
#include "messages/StatMsgs.h"

namespace FirmwarePosts {

UiInfoCtrlMsg LatestInfo()
{
    UiInfoCtrlMsg msg;
    TheDatabase.getLatest(msg);
    return msg;
}

void PostInfo(int32_t text, int32_t progress, uint32_t show, int32_t handle)
{
    UiInfoCtrlMsg msg = LatestInfo();
    msg.set(text, progress, show, handle);
    msg.post();
}

void PostUploading(uint32_t uploading)
{
    UiInfoCtrlMsg msg = LatestInfo();
    msg.m_FwUploading = uploading;
    msg.post();
}

void PostUsbEvent(int32_t event)
{
    UsbStatMsg msg;
    TheDatabase.getLatest(msg);
    msg.m_event = event;
    msg.post();
}

}  // namespace FirmwarePosts
