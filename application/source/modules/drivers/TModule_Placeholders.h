// The drivers bound where a module's EEPROM does not yet name the expected module:
// each checks the identity for its bus position (programming a module that holds the
// placeholder part number, after which the controller restarts), and otherwise does
// nothing. TModule_TOrb_Projection_73916128 stands for the effect position of the
// fixtures whose bus ends with a termination node; it takes no resource.
#pragma once

#include <cstdint>

#include "modules/drivers/TModule_Base.h"

// What a placeholder expects of its position.
struct PlaceholderIdentity {
    const char* taskName;
    uint32_t partNumber;
    uint16_t moduleType;
    int32_t eepromErrorId;
    int32_t defaultedErrorId;
};

class TModule_Placeholder : public TModule_Base {
public:
    TModule_Placeholder(TResourceTokenNode* tree, const PlaceholderIdentity& identity);
    int ConfigureModule() override { return HandlerDone; }

protected:
    int OnOtherState(bool first) override { return Check(first); }
    int OnCommonInitialization(bool first) override { return Check(first); }
    int OnMainsAttachAndRun(bool first) override { return Check(first); }
    int OnErrorFailSafe(bool) override { return HandlerDone; }

private:
    int Check(bool first);

    const PlaceholderIdentity& m_identity;
};

class TModule_TOrb_PanTilt_Default : public TModule_Placeholder {
public:
    static const PlaceholderIdentity Identity;
    explicit TModule_TOrb_PanTilt_Default(TResourceTokenNode* tree) : TModule_Placeholder(tree, Identity) {}
};

class TModule_TOrb_CmyColor_Default : public TModule_Placeholder {
public:
    static const PlaceholderIdentity Identity;
    explicit TModule_TOrb_CmyColor_Default(TResourceTokenNode* tree) : TModule_Placeholder(tree, Identity) {}
};

class TModule_TOrb_Projection_Default : public TModule_Placeholder {
public:
    static const PlaceholderIdentity Identity;
    explicit TModule_TOrb_Projection_Default(TResourceTokenNode* tree) : TModule_Placeholder(tree, Identity) {}
};

class TModule_TOrb_ZoomFocus_Default : public TModule_Placeholder {
public:
    static const PlaceholderIdentity Identity;
    explicit TModule_TOrb_ZoomFocus_Default(TResourceTokenNode* tree) : TModule_Placeholder(tree, Identity) {}
};

class TModule_TOrb_Projection_73916128 : public TModule_Base {
public:
    static constexpr uint32_t PartNumber = 73916128;
    explicit TModule_TOrb_Projection_73916128(TResourceTokenNode* tree);
    int ConfigureModule() override { return HandlerDone; }

protected:
    int OnOtherState(bool) override { return HandlerDone; }
    int OnCommonInitialization(bool) override { return HandlerDone; }
    int OnMainsInitialization(bool) override { return HandlerDone; }
    int OnMainsAttachAndRun(bool) override { return HandlerDone; }
    int OnErrorFailSafe(bool) override { return HandlerDone; }
};
