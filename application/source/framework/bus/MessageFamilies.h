// The four message families. The family decides what happens to a message beyond
// the bus: whether it is written to a settings file, whether a factory reset gives it
// its defaults again, and whether a stored change raises a change notice.
#pragma once

#include "framework/bus/GeneralMsg.h"

class StringList;

// Where the settings persistence takes the text of one message (database commands
// 1 and 2): the manager of the open file appends the lines.
using MsgTextWriter = void (*)(StringList& lines);

// Persistent user settings and calibration offsets: written to the configuration
// file, reset by a factory reset, with a default and an alternate default set.
class ConfMsg : public GeneralMsg {
public:
    static constexpr const char* familyName() { return "ConfMsg"; }

    void dbCommand(int32_t command) override;
    uint32_t GetSize() const override { return sizeof(ConfMsg); }
    // Raises the configuration change notice.
    void onChanged() const override;
    virtual void setDefault() = 0;
    virtual void setDefaultValues() { setDefault(); }
    virtual void setAlternateDefault()
    {
        setDefault();
        applyAlternateValues();
    }

    static void armChangeNotice();
    static bool changeNoticeArmed();
    // Whether a message of the family was stored since the last call, the notice
    // armed or not; clears the mark.
    static bool takeChanged();
    // The configuration manager's writer for command 1 (none: the text goes nowhere).
    static void setTextWriter(MsgTextWriter writer);

protected:
    // The alternate values of the class's definition (MessageDefinition.h).
    virtual void applyAlternateValues() {}
};

// Commands between tasks: not written anywhere, reset by a factory reset.
class CtrlMsg : public GeneralMsg {
public:
    static constexpr const char* familyName() { return "CtrlMsg"; }

    void dbCommand(int32_t command) override;
    uint32_t GetSize() const override { return sizeof(CtrlMsg); }
    virtual void setDefault() = 0;
};

// Status reports: not written anywhere, reset by a factory reset.
class StatMsg : public GeneralMsg {
public:
    static constexpr const char* familyName() { return "StatMsg"; }

    void dbCommand(int32_t command) override;
    uint32_t GetSize() const override { return sizeof(StatMsg); }
    virtual void setDefault() = 0;
};

// Stored production and lifetime records: written to the storage file, never reset
// by a factory reset; no defaults operation.
class StorMsg : public GeneralMsg {
public:
    static constexpr const char* familyName() { return "StorMsg"; }

    void dbCommand(int32_t command) override;
    uint32_t GetSize() const override { return sizeof(StorMsg); }
    // Raises the storage change notice.
    void onChanged() const override;

    static void armChangeNotice();
    static bool changeNoticeArmed();
    // As ConfMsg::takeChanged.
    static bool takeChanged();
    // The storage manager's writer for command 2.
    static void setTextWriter(MsgTextWriter writer);
};
