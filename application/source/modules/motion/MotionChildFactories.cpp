/*
 * Ties each of four node child kinds to a lambda that allocates the matching resource, so whoever
 * creates a node's children needs only the kind, an identifier and a number.
 */
#include "modules/motion/MotionChildFactories.h"

#include "modules/can/NodeChildFactory.h"
#include "modules/motion/TResource_Ballast.h"
#include "modules/motion/TResource_Fan.h"
#include "modules/motion/TResource_Motor.h"
#include "modules/motion/TResource_Temperature.h"

void InstallMotionChildFactories()
{
    SetNodeChildFactory(NodeChildKind::Motor,
                        [](uint32_t id, uint8_t number) -> TResource_Base* { return new TResource_Motor(id, number); });
    SetNodeChildFactory(NodeChildKind::Fan,
                        [](uint32_t id, uint8_t number) -> TResource_Base* { return new TResource_Fan(id, number); });
    SetNodeChildFactory(NodeChildKind::Temperature, [](uint32_t id, uint8_t number) -> TResource_Base* {
        return new TResource_Temperature(id, number);
    });
    // The child number is dropped here: a ballast takes only its identifier and gives its motor
    // base the fixed number 1.
    SetNodeChildFactory(NodeChildKind::Ballast,
                        [](uint32_t id, uint8_t) -> TResource_Base* { return new TResource_Ballast(id); });
}
