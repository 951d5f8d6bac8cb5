// The firmware update from a USB stick as the display shows it: the stick's state,
// the version codes of the bank files found on it, the display's choice of one (which
// starts the update) and the update's progress. It writes the entries of its proxy.
#pragma once

#include <cstdint>

#include "messages/OtherCtrlMsgs.h"
#include "messages/StatMsgs.h"
#include "ui/UiProxyServices.h"

class UiProxy;

class UiStickUpdate {
public:
    explicit UiStickUpdate(UiProxy& proxy) : m_proxy(proxy) {}

    // At start-up, before the display's table is read: the stick as it stands, no
    // choice, and the progress of the last update message.
    void Start();
    // The running firmware's version code (after the display's table is read).
    void SetVersionParam();

    void OnUsbStatMsg(const UsbStatMsg& msg);
    void OnUiInfoCtrlMsg(const UiInfoCtrlMsg& msg);
    // The display chose bank file slot (negative: none).
    void OnBankChoice(int32_t slot);

    static uint32_t PackVersionCode(const UiBankVersion& version);
    static bool IsFixtureMatch(uint32_t code);
    // Progress of a firmware update, shared by every proxy.
    static void ResetProgressState();

private:
    void SetUsbAttachment(int32_t event);
    void SendFileSlot(uint32_t slot, int32_t value);
    // The stick's bank list into m_banks (the task's stack is small); how many it holds.
    uint32_t BankFiles();

    UiProxy& m_proxy;
    uint32_t m_stickFirmwareCode = 0;
    UiBankVersion m_banks[UiProxyServices::BankSlots] = {};
};
