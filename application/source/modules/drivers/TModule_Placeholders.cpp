/*
 * Defines the constants for the four default drivers and the check they share. The state handlers
 * call Check, which finds the node of the bus position and passes its EEPROM, with the expected
 * part number and error ids, to CheckModuleIdentity. TModule_Placeholder holds its identity by
 * reference, so an identity must outlive its driver, as these static ones do.
 */
#include "modules/drivers/TModule_Placeholders.h"

#include "modules/can/TResource_CanNode_Base.h"

const PlaceholderIdentity TModule_TOrb_PanTilt_Default::Identity = {
    "TOrb_PanTilt", 86420370, 8, ErrorId::CalDataPanTiltError, ErrorId::PanTiltEepromDefError};
const PlaceholderIdentity TModule_TOrb_CmyColor_Default::Identity = {
    "TOrb_CmyColor", 73916107, 4, ErrorId::CalDataCmyError, ErrorId::CmyEepromDefError};
const PlaceholderIdentity TModule_TOrb_Projection_Default::Identity = {
    "TOrb_Projection", 73916118, 5, ErrorId::CalDataEffectError, ErrorId::EffectEepromDefError};
const PlaceholderIdentity TModule_TOrb_ZoomFocus_Default::Identity = {
    "TOrb_ZoomFocus", 73916119, 2, ErrorId::CalDataZoomFocusError, ErrorId::ZoomFocusEepromDefError};

TModule_Placeholder::TModule_Placeholder(TResourceTokenNode* tree, const PlaceholderIdentity& identity)
    : TModule_Base(tree, identity.taskName), m_identity(identity)
{
}

int TModule_Placeholder::Check(bool first)
{
    // Repeated calls within a state return at once; the EEPROM is examined only when first is set.
    if (!first) return HandlerDone;
    // The tree is the bus and, below it, the node of the position.
    auto* node = dynamic_cast<TResource_CanNode_Base*>(TResourceTokenNode::Find(Tree(), 1));
    // A missing node, or one of another type, still reaches the check, as a null EEPROM.
    CheckModuleIdentity(node != nullptr ? node->InternalEeprom() : nullptr, nullptr, m_identity.eepromErrorId,
                        m_identity.partNumber, m_identity.moduleType, m_identity.defaultedErrorId);
    return HandlerDone;
}

TModule_TOrb_Projection_73916128::TModule_TOrb_Projection_73916128(TResourceTokenNode* tree)
    : TModule_Base(tree, "TOrb_Projection_73916128")
{
    setPartNumber(PartNumber);
}
