// A module EEPROM image: loaded once from the node's EEPROM into a list of small
// id-keyed entries, read and changed by the module drivers at any time, and written
// back whole when it has changed. Two identity children publish the module type
// (entry 1) and the part number (entry 2) so that a driver's requirement tree binds
// only to the module it expects.
//
// Image layout (big-endian): version 0x0100, length, checksum, entries (key id << 4 |
// data length, then the data), terminator 0xFFFF; the 16-bit sum of every byte but
// the checksum's, plus the checksum, is 0. At most EEPROM size / 2 - 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/errors/ErrorList.h"
#include "modules/can/EepromTransfer.h"
#include "modules/can/TResourceToken.h"
#include "modules/can/TResource_Base.h"
#include "platform/Kernel.h"

class TResource_CanNode_Base;
class TResource_EepromToken_Module;
class TResource_EepromToken_PartNumber;

struct EepromEntry {
    int32_t id;
    int32_t length;
    uint8_t data[16];
};

class TResource_Eeprom : public TResource_Base, public ErrorList {
public:
    static constexpr const char* ClassName = "TResource_Eeprom";
    static constexpr int32_t NoError = ErrorId::NoError;
    static constexpr uint16_t ImageVersion = 0x0100;
    static constexpr int32_t FirstCalibrationId = 0x800;

    TResource_Eeprom(TResource_CanNode_Base* owner, uint32_t identifier, bool external, uint32_t eepromBytes);
    ~TResource_Eeprom() override;

    void Release(int flag) override;
    bool Poll() override;

    bool ReadEntry(int32_t id, uint8_t* buffer, int32_t* length, int32_t bufferSize, bool reverse);
    int32_t WriteEntry(int32_t id, const uint8_t* data, int32_t length, bool reverse);
    bool GetEntries(std::vector<EepromEntry>* list);
    void Clear();
    void DiscardCalibration();
    void SetErrorId(int32_t id);
    // One step of the image state machine; true while work is pending.
    bool Service();

    bool IsValid() const { return m_valid != 0; }
    bool IsExternal() const { return m_external != 0; }
    bool FirstLoadPending() const { return m_firstLoad != 0; }
    bool ErrorRaised() const { return m_errorRaised != 0; }
    int32_t State() const { return m_state; }
    TResource_EepromToken_Module* ModuleType() const { return m_moduleType; }
    TResource_EepromToken_PartNumber* PartNumber() const { return m_partNumber; }

    // Set by a driver to have the image written back (only when it changed).
    volatile uint8_t writeRequested = 0;

private:
    void TakeLock();
    void GiveLock();
    void Parse();
    bool Build();
    void Merge();
    void UpdateIdentity(int32_t id, const uint8_t* data);
    void DropIdentity();
    void RaiseError();
    bool DeadlinePassed() const;
    static EepromEntry* FindEntry(std::vector<EepromEntry>& list, int32_t id);

    EepromTransfer m_transfer;
    uint8_t m_valid = 0;
    int32_t m_headerVersion = 0;
    int32_t m_headerLength = 0;
    int32_t m_headerChecksum = 0;
    rtos::Semaphore m_mutex = nullptr;
    std::vector<EepromEntry> m_changes;
    std::vector<EepromEntry> m_image;
    volatile uint8_t m_dirty = 0;
    volatile int32_t m_state = 1;
    uint64_t m_deadline = 0;  // 2^-32 s
    int32_t m_stepCounter = 0;
    uint8_t m_external;
    uint32_t m_nodeIdentifier;
    int32_t m_errorId = NoError;
    uint8_t m_firstLoad = 1;
    uint8_t m_errorRaised = 0;
    TResource_EepromToken_Module* m_moduleType = nullptr;
    TResource_EepromToken_PartNumber* m_partNumber = nullptr;
};

// Identity children of an image.
class TResource_EepromToken_Module : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_EepromToken_Module";
    TResource_EepromToken_Module(uint32_t identifier, uint32_t value);
    void SetValue(uint32_t value);
    uint32_t Value() const { return m_value; }

private:
    uint32_t m_value = 0;
};

class TResource_EepromToken_PartNumber : public TResource_Base {
public:
    static constexpr const char* ClassName = "TResource_EepromToken_PartNumber";
    TResource_EepromToken_PartNumber(uint32_t identifier, uint32_t value);
    void SetValue(uint32_t value);
    uint32_t Value() const { return m_value; }

private:
    uint32_t m_value = 0;
};

// Tokens that ask for an image and its identity.
class TResourceTokenEeprom_Internal : public TResourceToken {
public:
    TResourceTokenEeprom_Internal();
    bool Matches(TResource_Base* resource) override;
};

class TResourceTokenEeprom_External : public TResourceToken {
public:
    bool Matches(TResource_Base* resource) override;
};

class TResourceToken_EepromToken_Module : public TResourceToken {
public:
    explicit TResourceToken_EepromToken_Module(uint32_t value);
    bool Matches(TResource_Base* resource) override;

private:
    uint32_t m_value;
};

class TResourceToken_EepromToken_PartNumber : public TResourceToken {
public:
    explicit TResourceToken_EepromToken_PartNumber(uint32_t value);
    bool Matches(TResource_Base* resource) override;

private:
    uint32_t m_value;
};
